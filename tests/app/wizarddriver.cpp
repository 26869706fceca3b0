#include "tests/app/wizarddriver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

void choose(QComboBox* box, int index) {
    // Counted, not repeated until the box shows the item: a box may refuse a choice.
    const int steps = index - box->currentIndex();
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    for (int i = 0; i < -steps; ++i)
        QTest::keyClick(box, Qt::Key_Up);
}

void whenmodal(const char* classname, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, classname, act, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->inherits(classname) && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void typepath(QFileDialog* dialog, const std::string& path) {
    // Typed into the name field as a user does: selectFile() depends on the folder's listing,
    // which the dialog reads in the background.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name)
        name->setText(QString::fromStdString(path));
    else
        dialog->selectFile(QString::fromStdString(path));
}

void answerfiledialog(const std::string& path) {
    whenmodal("QFileDialog", [path](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        if (path.empty()) {
            dialog->reject();
            return;
        }
        typepath(dialog, path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the choice
        // A choice the dialog did not take must not leave the test waiting for a user.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not take " << path;
            dialog->reject();
        }
    });
}

std::string shotfolder() {
    const char* folder = std::getenv("PANOREL_WIZARD_SHOTS");
    return folder ? folder : "";
}

void screenshot(QWidget& wizard, const std::string& name) {
    wizard.show();
    wizard.raise();
    wizard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    QTest::qWait(500);
    const QString file = QString::fromStdString(shotfolder() + "/" + name + ".png");
    EXPECT_EQ(QProcess::execute("import", {"-window", "root", file}), 0) << name;
}
