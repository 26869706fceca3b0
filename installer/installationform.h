#pragma once

#include "common/wizardframe.h"
#include "installer/installation.h"
#include "installer/installfolders.h"

#include <array>

class QLabel;
class QLineEdit;
class QProgressBar;
namespace platform {
class tregistry;
}

// The setup wizard: introduction, two note pages, user name, installation folder, "SendTo"
// title, the installation itself and the finish page. The user-name and "SendTo" pages appear
// only when the install script offers them.
class Tinstallationform : public twizardframe {
public:
    enum tpage { introduction, note0, note1, username, folder, sendto, installing, finish };

    // `script` is "kelvane.inx" beside the installer, `selfexecutable` the program copied to
    // the windows directory as the uninstaller.
    Tinstallationform(const std::filesystem::path& script,
                      const std::filesystem::path& selfexecutable, tinstallfolders folders,
                      platform::tregistry& registry, QWidget* parent = nullptr);

    QLineEdit* usernameedit() const { return username_; }
    QLineEdit* folderedit() const { return folder_; }
    QLineEdit* sendtoedit() const { return sendto_; }
    QProgressBar* bar(tinstallbar which) const { return bars_[static_cast<int>(which)]; }
    QLabel* finishedlabel() const { return finished_; }
    QLabel* titlelabel() const { return title_; }
    // True once the installation has failed and the wizard has closed for it.
    bool failed() const { return failed_; }
    bool installed() const { return installed_; }

private:
    void pagechanged(int index);
    void buttonsfor(int index);
    void install();
    void stop(const QString& text);

    std::filesystem::path script_;
    std::filesystem::path selfexecutable_;
    tinstallfolders folders_;
    platform::tregistry& registry_;
    bool offersendto_;
    bool offerusername_;
    QLabel* title_;
    QLineEdit* username_;
    QLineEdit* folder_;
    QLineEdit* sendto_;
    std::array<QProgressBar*, 3> bars_{};
    QLabel* finished_;
    bool running_ = false;
    bool installed_ = false;
    bool failed_ = false;
};
