// Reads a Vexel Archive from outside bytes: the first entry's identifier is looked up, so that
// both the table walk and the byte-pair expansion see the input.
#include "surface/vexelarchive.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::string identifier = "picture";
    if (size >= 256 + 268)
        identifier.assign(reinterpret_cast<const char*>(data + 256 + 12),
                          strnlen(reinterpret_cast<const char*>(data + 256 + 12), 256));
    try {
        TVexelArchive::read(bytes, identifier);
    } catch (const EVexelArchiveError&) {
    }
    try {
        bytepairexpand(bytes, size * 8);
    } catch (const EVexelArchiveError&) {
    }
    return 0;
}
