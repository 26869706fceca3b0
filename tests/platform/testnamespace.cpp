// Gives every test program its own namespace of named objects, so suites that run side by side
// never meet, and removes the namespace's folder when the program ends.
#include "platform/runtimedirectory.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

class tnamespaceenvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string name = "t" + std::to_string(::getpid());
        ::setenv(platform::namespacevariable, name.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(platform::runtimedirectory(), ignored);
    }
};

[[maybe_unused]] const auto* registered =
    ::testing::AddGlobalTestEnvironment(new tnamespaceenvironment);

} // namespace
