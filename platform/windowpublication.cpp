/*
 * Publishes a window handle as decimal text in a named shared block and reads it back. The
 * constructor creates the block under the name plus "HWnd", zero-fills all 256 bytes and copies
 * the text in, so the text stays zero-terminated. Readers take at most 255 bytes up to the first
 * zero and parse them with parsedecimal.
 */
#include "platform/windowpublication.h"

#include "platform/messages.h"

#include <charconv>
#include <cstring>
#include <string>

namespace platform {

twindowpublication::twindowpublication(std::string_view name, std::int64_t window) {
    mapping_ = tnamedmapping::create(std::string(name) + "HWnd", publicationsize);
    tmappedview view = mapping_.map(true, publicationsize);
    if (!view)
        return;
    const std::string text = std::to_string(window);
    std::memset(view.data(), 0, publicationsize);
    std::memcpy(view.data(), text.data(), text.size());
}

std::int64_t parsedecimal(std::string_view text, std::int64_t fallback) {
    // Blanks are spaces and tabs only, trimmed at both ends.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // from_chars takes a minus but not a plus, so a plus is removed here: " +42 " gives 42, while
    // "", "42x" or "++1" give fallback.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return fallback;
    return value;
}

std::int64_t readhandletext(std::string_view mappingname) {
    tnamedmapping mapping = tnamedmapping::open(mappingname);
    if (!mapping)
        return -1;
    tmappedview view = mapping.map(false);
    if (!view)
        return -1;
    const std::size_t limit = std::min<std::size_t>(view.size(), publicationsize - 1);
    const char* text = reinterpret_cast<const char*>(view.data());
    return parsedecimal(std::string_view(text, ::strnlen(text, limit)), -1);
}

std::int64_t readpublishedhandle(std::string_view name) {
    std::int64_t handle = readhandletext(std::string(name) + "HWnd");
    // A handle is returned only when iswindow accepts it.
    return handle != -1 && iswindow(handle) ? handle : -1;
}

} // namespace platform
