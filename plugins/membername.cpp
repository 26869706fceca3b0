#include "plugins/membername.h"

#include <archive.h>
#include <archive_entry.h>
#include <iconv.h>

#include <cerrno>
#include <string_view>

namespace spi {

namespace {

bool validutf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        int follow = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (at + static_cast<std::size_t>(follow) >= text.size())
            return false;
        for (int k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = value << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((follow == 2 && value < 0x800) || (follow == 3 && value < 0x10000) ||
            (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        at += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

// CP932 to UTF-8; a byte that starts no CP932 character becomes "?".
std::string fromcp932(std::string_view bytes) {
    iconv_t convert = ::iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return std::string(bytes);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(convert, &in, &left, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += '?';
            ++in;
            --left;
        }
    }
    ::iconv_close(convert);
    return out;
}

} // namespace

void keeprawnames(archive* reader) {
    // Latin-1 maps every byte to one character, so the name's bytes can be recovered exactly from
    // what the reader makes of them.
    archive_read_set_format_option(reader, "lha", "hdrcharset", "ISO-8859-1");
}

std::string utf8name(std::string_view bytes) {
    if (validutf8(bytes))
        return std::string(bytes);
    return fromcp932(bytes);
}

std::string membername(archive* reader, archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name)
        return {};
    const std::string_view text(name);
    if ((archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_LHA)
        return utf8name(text);
    // An LHA name came over as Latin-1 (see keeprawnames): its characters are its bytes. A name
    // with characters beyond Latin-1 was declared UTF-8 by its header and is taken as it is.
    std::string bytes;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            bytes += text[at++];
        } else if ((lead == 0xC2 || lead == 0xC3) && at + 1 < text.size()) {
            bytes += static_cast<char>((lead & 0x03) << 6 | (text[at + 1] & 0x3F));
            at += 2;
        } else {
            return utf8name(text);
        }
    }
    return utf8name(bytes);
}

} // namespace spi
