#pragma once

#include <string>
#include <string_view>

struct archive;
struct archive_entry;

namespace spi {

// Member names of ZIP and LHA archives are bytes in whatever code page their writer used: UTF-8
// (flagged or not), or, for Japanese archives, Shift_JIS (CP932), which is the normal case for
// LZH files and for ZIP files written without the UTF-8 flag.
//
// Asks the reader to hand LHA names over byte for byte (libarchive otherwise refuses names it
// cannot convert); ZIP names without the UTF-8 flag come over as bytes already. Called before the
// archive is opened.
void keeprawnames(archive* reader);

// The name of the entry the reader stands at, as UTF-8: a name that is valid UTF-8 is taken as
// it is, any other is read as CP932; bytes that are not CP932 either become "?".
std::string membername(archive* reader, archive_entry* entry);

// The same rule for bytes: valid UTF-8 as it is, otherwise CP932 converted to UTF-8.
std::string utf8name(std::string_view bytes);

} // namespace spi
