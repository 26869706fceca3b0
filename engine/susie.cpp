#include "engine/susie.h"

#include "common/bitmaperror.h"
#include "common/bitmapex.h"
#include "engine/guardedcall.h"
#include "engine/pluginblock.h"

#include <cstring>
#include <string>

namespace {

std::uint32_t readu32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint16_t readu16(const std::uint8_t* bytes) {
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void appendu32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::optional<std::vector<std::uint8_t>> makebitmapfile(std::span<const std::uint8_t> info,
                                                        std::span<const std::uint8_t> bits) {
    constexpr std::size_t headersize = 40;
    if (info.size() < headersize)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(readu32(info.data() + 4));
    const auto height = static_cast<std::int32_t>(readu32(info.data() + 8));
    const std::uint16_t bitcount = readu16(info.data() + 14);
    const std::uint32_t compression = readu32(info.data() + 16);
    std::uint64_t imagesize = readu32(info.data() + 20);
    const std::uint64_t colours = bitcount == 1 ? 2 : bitcount == 4 ? 16 : bitcount == 8 ? 256 : 0;
    const std::uint64_t infosize = headersize + 4 * colours;
    if (info.size() < infosize)
        return std::nullopt;
    // An uncompressed picture may leave its image size 0; the rows then say how much there is.
    if (imagesize == 0 && compression == 0 && width > 0) {
        const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bitcount + 31) / 32) * 4;
        const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
        imagesize = stride * rows;
    }
    if (imagesize > bits.size())
        return std::nullopt;
    const std::uint64_t offset = 14 + infosize;
    const std::uint64_t filesize = offset + imagesize;
    if (filesize > 0x7FFFFFFF)
        return std::nullopt;
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(filesize));
    file.push_back('B');
    file.push_back('M');
    appendu32(file, static_cast<std::uint32_t>(filesize));
    appendu32(file, 0);
    appendu32(file, static_cast<std::uint32_t>(offset));
    file.insert(file.end(), info.begin(), info.begin() + static_cast<std::ptrdiff_t>(infosize));
    file.insert(file.end(), bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(imagesize));
    return file;
}

tsusie::tsusie() : tpluginhost(tpluginkind::image) {}

bool tsusie::decode(std::span<const std::uint8_t> memory, tbitmapex* bitmap) {
    if (!memory.data() || !bitmap)
        return false;
    trelayscope relay(*this);
    if (OnDecodeBegining)
        OnDecodeBegining(this);
    bool decoded = false;
    const std::string filename;
    for (const tpluginrecord& plugin : plugins()) {
        bool faulted = false;
        if (!supports(plugin, filename, memory, faulted)) {
            if (faulted)
                break;
            continue;
        }
        tpluginblock info;
        tpluginblock bits;
        int answer = -1;
        tguardfault fault;
        const bool completed = guardedcall(
            [&] {
                answer = plugin.getpicture(
                    reinterpret_cast<const char*>(memory.data()),
                    static_cast<std::intptr_t>(memory.size()), SUSIE_INPUTMEMORY, info.receiver(),
                    bits.receiver(), progresscallback(), reinterpret_cast<std::intptr_t>(this));
            },
            &fault);
        relay.rethrow();
        if (!completed) {
            reportfault(plugin, "GetPicture", fault.signal);
            break;
        }
        if (answer != SUSIE_SUCCESS)
            continue;
        if (OnAssignBegining)
            OnAssignBegining(this);
        std::optional<std::vector<std::uint8_t>> file =
            makebitmapfile(info.content(), bits.content());
        if (file) {
            try {
                auto record = std::make_unique<tinternaldib>();
                record->loadfrombytes(*file);
                bitmap->takerecord(std::move(record));
                decoded = true;
            } catch (const tbitmaperror&) {
                // Not a sound picture: the bitmap keeps what it had.
            }
        }
        break;
    }
    if (OnDecodeCompleted)
        OnDecodeCompleted(this);
    return decoded;
}
