#include "surface/surfaceform.h"

#include "platform/applicationdirectory.h"
#include "platform/runtimedirectory.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const bool isolated = [] {
    ::setenv(platform::namespacevariable, ("surfaceform-" + std::to_string(::getpid())).c_str(), 1);
    return true;
}();

QApplication& application() {
    static int argc = 1;
    static char name[] = "surfaceform_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

} // namespace

TEST(Tsurfaceform, ARightPressOpensTheMenuAlsoRightAfterATransfer) {
    application();
    const auto folder =
        std::filesystem::temp_directory_path() / ("surfaceform_test" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "profile");
    platform::setapplicationdirectory(folder);
    {
        Tsurfaceform form;
        form.resize(320, 240);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // A complete transfer starts the break shot and switches the automatic popup off.
        form.receiver().ontransfercomplete();
        QCoreApplication::processEvents();
        QTest::mousePress(&form, Qt::RightButton, {}, QPoint(40, 40));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.popupmenu().isVisible(); }, 2000));
        form.popupmenu().close();
        QTest::mouseRelease(&form, Qt::RightButton, {}, QPoint(40, 40));
        // The left button opens nothing.
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(40, 40));
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.popupmenu().isVisible());
    }
    platform::setapplicationdirectory({});
    std::filesystem::remove_all(folder);
}
