#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

// Makes a suite's one Qt application object (QApplication or QGuiApplication) before the first
// test and ends it after the last, before static objects go, which Qt's own clean-up would not
// survive. Register it once per suite:
//   const auto* qt = ::testing::AddGlobalTestEnvironment(
//       new tapplicationenvironment<QApplication>("test_name"));
template <class tapplication> class tapplicationenvironment : public ::testing::Environment {
public:
    explicit tapplicationenvironment(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        // Qt keeps argc and argv for the application's lifetime; both live in this object.
        argc_ = 1;
        argv_[0] = name_.data();
        argv_[1] = nullptr;
        application_ = std::make_unique<tapplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<tapplication> application_;
};
