#pragma once

#include "platform/namedmapping.h"

#include <cstdint>
#include <string_view>

namespace platform {

// A window's handle published under "<name>HWnd": a named block of 256 bytes holding the handle
// as decimal text, zero-terminated. It exists while this object lives.
class twindowpublication {
public:
    twindowpublication() = default;
    twindowpublication(std::string_view name, std::int64_t window);

    bool valid() const { return mapping_.valid(); }

private:
    tnamedmapping mapping_;
};

inline constexpr std::size_t publicationsize = 256;

// Reads the decimal text of a named block (at most 255 characters, up to its first zero) as a
// number; -1 when the block does not exist or holds no number.
std::int64_t readhandletext(std::string_view mappingname);

// The handle published under "<name>HWnd", or -1 when nothing is published or the handle is
// no longer a window (a publication left behind by a crashed program).
std::int64_t readpublishedhandle(std::string_view name);

// Parses decimal text the way handle texts are read: optional blanks, an optional sign and
// digits, nothing else; `fallback` for anything else or a value that does not fit.
std::int64_t parsedecimal(std::string_view text, std::int64_t fallback);

} // namespace platform
