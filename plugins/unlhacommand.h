#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lha {

// One word of a command line; quoted words may hold blanks.
struct tword {
    std::string text;
    bool quoted = false;
};

std::vector<tword> splitwords(std::string_view commandline);

// Runs one archiver command ("x" extract, "m" move in, "a" add) and answers an UNLHA_ code; the
// report gets what was done, a line per file.
int runcommand(std::string_view commandline, std::string& report);

} // namespace lha
