#pragma once

// The plug-in host tests: a scratch program folder that receives copies of real plug-in files,
// a private registry, and a catcher for message boxes.

#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct tcaughtbox {
    std::string text;
    std::string caption;
};

class pluginhostfixture : public ::testing::Test {
protected:
    pluginhostfixture();
    ~pluginhostfixture() override;

    // Copies a test plug-in (tests/engine/testplugins) or one of ours (bin/) under a new name
    // into `folder` (the program folder when empty).
    void install(const std::string& plugin, const std::string& as,
                 const std::filesystem::path& folder = {});
    void installours(const std::string& plugin, const std::string& as,
                     const std::filesystem::path& folder = {});

    static std::vector<std::uint8_t> readfile(const std::filesystem::path& file);
    static void writefile(const std::filesystem::path& file, std::string_view bytes);
    // Runs a command line through the shell; its exit status.
    static int run(const std::string& command);

    scratchdirectory scratch;
    std::vector<tcaughtbox> boxes;
};
