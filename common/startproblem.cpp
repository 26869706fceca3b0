/*
 * Returns the first problem among the runtime directory, the settings folder and the registry
 * store, prefixed with what it concerns, or an empty string when none reports one.
 */
#include "common/startproblem.h"

#include "common/profiler.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"
#include "platform/trustedfolder.h"

#include <filesystem>

std::string startproblem() {
    if (std::string problem = platform::runtimedirectoryproblem(); !problem.empty())
        return problem;
    std::error_code error;
    const std::filesystem::path profile = profiledirectory();
    // When the profile folder does not exist yet, or its existence cannot be checked, its
    // grandparent is tested instead.
    const std::filesystem::path settings =
        std::filesystem::exists(profile, error) ? profile : profile.parent_path().parent_path();
    if (std::string problem = platform::untrustedfolder(settings); !problem.empty())
        return "the profile folder cannot be used: " + problem;
    if (std::string problem = platform::registryproblem(); !problem.empty())
        return "the registry store cannot be used: " + problem;
    return {};
}
