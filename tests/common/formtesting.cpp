/*
 * Keeps one application object and one window manager for the whole form suite. Both are made
 * lazily, by formapplication() and windowmanager(), and both are owned by a gtest environment. The
 * environment's TearDown destroys the manager first and then the application, so neither outlives
 * the test run. processuntil and processfor pump the event loop in 20 ms slices, timed by a steady
 * clock, for waits that need events to flow.
 */
#include "tests/common/formtesting.h"

#include "tests/common/windowmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Owns the application object and the window manager, and ends both after the last test
// (before static objects go, which Qt's own clean-up would not survive).
class tformenvironment : public ::testing::Environment {
public:
    void TearDown() override {
        manager.reset();
        application.reset();
    }
    std::unique_ptr<QApplication> application;
    std::unique_ptr<twindowmanager> manager;
};

tformenvironment& environment() {
    // The function-local static registers the environment exactly once, and gtest takes ownership
    // of the object.
    static tformenvironment* registered =
        static_cast<tformenvironment*>(::testing::AddGlobalTestEnvironment(new tformenvironment));
    return *registered;
}

// Calling environment() while namespace-scope objects are initialised registers the environment
// before any test runs, even in a suite that never asks for the application.
[[maybe_unused]] const bool early = (environment(), true);

} // namespace

QApplication& formapplication() {
    static int argc = 1;
    static char name[] = "test_forms";
    static char* argv[] = {name, nullptr};
    tformenvironment& e = environment();
    if (!e.application) {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        e.application = std::make_unique<QApplication>(argc, argv);
        e.application->setApplicationDisplayName(QStringLiteral("Vantora Panorel"));
    }
    return *e.application;
}

twindowmanager& windowmanager() {
    tformenvironment& e = environment();
    if (!e.manager)
        e.manager = std::make_unique<twindowmanager>();
    return *e.manager;
}

bool processuntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // done() is asked once more on return, so a condition that became true during the last slice
    // still counts.
    return done();
}

void processfor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
