#pragma once

#include "common/wizardframe.h"
#include "installer/uninstallation.h"

#include <array>
#include <memory>

class QLabel;
class QProgressBar;

// The uninstall wizard: confirmation, the uninstallation itself and the finish page.
class Tuninstallationform : public twizardframe {
public:
    enum tpage { confirmation, uninstalling, finish };

    // `information` is the uninstall information the program was started with.
    Tuninstallationform(const std::filesystem::path& information, tinstallfolders folders,
                        platform::tregistry& registry, QWidget* parent = nullptr);
    ~Tuninstallationform() override;

    QProgressBar* bar(tuninstallation::tbar which) const { return bars_[static_cast<int>(which)]; }
    QLabel* finishedlabel() const { return finished_; }
    bool uninstalled() const { return uninstalled_; }

private:
    void buttonsfor(int index);
    void uninstall();

    std::unique_ptr<tuninstallation> uninstallation_;
    std::array<QProgressBar*, 3> bars_{};
    QLabel* finished_;
    bool running_ = false;
    bool uninstalled_ = false;
};
