/*
 * Resolves a list name to a path and leaves all file work and failure handling to readlines and
 * writelines.
 */
#include "common/elementlist.h"

#include "common/linefile.h"
#include "platform/applicationdirectory.h"

std::filesystem::path elementlistpath(std::string_view name) {
    if (!name.empty() && name.front() == '/')
        return std::filesystem::path(name);
    return platform::applicationdirectory() / name;
}

std::vector<std::string> loadelementlist(std::string_view name) {
    return readlines(elementlistpath(name));
}

bool saveelementlist(std::string_view name, std::span<const std::string> lines) {
    return writelines(elementlistpath(name), lines);
}
