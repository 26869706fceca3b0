#pragma once

// The reference for the faster ways of filling a record: the BMP stream reader, which reads
// everything through plain reads, and a comparison of two records.

#include "common/bitmaperror.h"
#include "common/internaldib.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

// The record the stream reader makes of a BMP file, or null when it refuses the file.
inline std::unique_ptr<tinternaldib> streamrecord(const std::vector<std::uint8_t>& file) {
    std::istringstream in(std::string(file.begin(), file.end()));
    auto record = std::make_unique<tinternaldib>();
    try {
        record->loadfromstream(in);
    } catch (const tbitmaperror&) {
        return nullptr;
    }
    return record;
}

// "" when both records are missing or hold the same header, colour table and pixel bytes;
// otherwise what differs.
inline std::string recorddifference(const tinternaldib* a, const tinternaldib* b) {
    if (!a || !b)
        return a == b ? "" : a ? "only the reference loads" : "only the reference fails";
    if (!(a->header() == b->header()))
        return "headers differ";
    if (!std::ranges::equal(a->colourtable(), b->colourtable()))
        return "colour tables differ";
    if (!std::ranges::equal(a->data(), b->data()))
        return "pixels differ";
    return "";
}

} // namespace fixtures
