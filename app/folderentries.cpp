/*
 * Uses the error_code forms of opening and advancing, so the first failure stops the loop and
 * returns the entries gathered so far.
 */
#include "app/folderentries.h"

#include <system_error>

std::vector<std::filesystem::directory_entry> folderentries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator at(folder, ec), end; !ec && at != end;
         at.increment(ec))
        entries.push_back(*at);
    return entries;
}
