#pragma once

#include "tests/common/scratchdirectory.h"
#include "tests/common/windowmanager.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// The one application object of the form suites, made on first use. The notification-area
// service on the session bus is kept out, so that the tray is what the X server offers.
QApplication& formapplication();
// The window manager of the suite, started on first use and running until the program ends.
twindowmanager& windowmanager();
// Processes events until `done` answers true or the bound passes; answers `done` at the end.
bool processuntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5));
// Processes events for a while (for things that must not happen).
void processfor(std::chrono::milliseconds span);

// The fixture of the suites whose forms need a window manager: the application object, the
// running manager, and a scratch application folder for the test's profiles.
class tmanagedformtest : public ::testing::Test {
protected:
    void SetUp() override {
        formapplication();
        ASSERT_TRUE(windowmanager().running());
    }
    scratchdirectory scratch;
};
