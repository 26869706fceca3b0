/*
 * Three-page uninstall wizard: confirmation, the uninstallation with three progress bars, and the
 * finish page. Entering the second page schedules uninstall() on a zero-delay timer, so the page
 * is shown before run() starts. During the run, the progress callback updates the bars and
 * processes every event except user input. running_ and uninstalled_ stop the run from starting
 * twice and decide the buttons. Closing is refused while uninstalling, allowed on the finish page,
 * and needs confirmation otherwise.
 */
#include "installer/uninstallationform.h"

#include "installer/wizardpages.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Tuninstallationform::Tuninstallationform(const std::filesystem::path& information,
                                         tinstallfolders folders, platform::tregistry& registry,
                                         QWidget* parent)
    : twizardframe(QStringLiteral("アンインストールウィザード - Uninstall Wizard"),
                   QStringLiteral("Uninstall: "), "", 0, tlastpagerange::clamptolast, parent),
      uninstallation_(std::make_unique<tuninstallation>(information, std::move(folders), registry)),
      finished_(new QLabel(QStringLiteral("終了しました。"))) {
    // makepage stores the new page's layout through this out parameter; each call overwrites it,
    // and the lines after each call add to that page.
    QVBoxLayout* layout = nullptr;
    addpage(QStringLiteral("確認"),
            makepage(QStringLiteral("確認"),
                     QStringLiteral("アプリケーションを起動している場合は、先に終了させて下さい。"
                                    "アンインストールすると、起動と登録の情報はすべて失われます。"
                                    "\n\nインストール先: ") +
                         QString::fromStdString(uninstallation_->folder().string()),
                     &layout));
    layout->addStretch();

    addpage(QStringLiteral("アンインストレーション"),
            makepage(QStringLiteral("アンインストレーション"),
                     QStringLiteral("ファイル、ショートカット、インストール情報を削除します。"),
                     &layout));
    using tbar = tuninstallation::tbar;
    // bars_ is indexed by the enum's underlying value, 0 to 2, in the order the bars appear.
    bars_[static_cast<int>(tbar::files)] = addprogressbar(layout, QStringLiteral("ファイルの削除"));
    bars_[static_cast<int>(tbar::shortcuts)] =
        addprogressbar(layout, QStringLiteral("ショートカットの削除"));
    bars_[static_cast<int>(tbar::information)] =
        addprogressbar(layout, QStringLiteral("インストール情報の削除"));
    // Hidden until uninstall() finishes and shows it.
    finished_->setVisible(false);
    layout->addWidget(finished_);
    layout->addStretch();

    addpage(QStringLiteral("終了"),
            makepage(QStringLiteral("終了"),
                     QStringLiteral("アンインストールは終了しました。ご自分で作ったショートカットと"
                                    "「送る」への登録（ファイルマネージャの「このアプリケーションで"
                                    "開く」の項目）は削除されません。完全に削除するには、"
                                    "手動で削除して下さい。"),
                     &layout));
    layout->addStretch();

    // The page list is disabled, so pages change only through the wizard's buttons.
    pagelist()->setEnabled(false);
    OnUpdateButtons = [this](int index) { buttonsfor(index); };
    OnPageChanged = [this](int index) {
        // running_ is set before the timer fires, and uninstalled_ after the run, so re-entering
        // the page never starts a second run.
        if (index == uninstalling && !running_ && !uninstalled_) {
            running_ = true;
            // The zero delay lets the page change finish and paint before the blocking run.
            QTimer::singleShot(0, this, [this] { uninstall(); });
        }
    };
    // Returning true lets the wizard close.
    OnCloseQuery = [this] {
        if (currentpage() == finish)
            return true;
        // No close while files are being deleted.
        if (currentpage() == uninstalling)
            return false;
        QMessageBox box(QMessageBox::Information, QStringLiteral("確認"),
                        QStringLiteral("アンインストールを中止します。"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        return box.exec() == QMessageBox::Ok;
    };
    setFixedSize(480, 340);
    setpage(confirmation);
}

Tuninstallationform::~Tuninstallationform() = default;

// Only the finish page says "close"; every other page offers "cancel" under the same shortcut.
void Tuninstallationform::buttonsfor(int index) {
    closebutton()->setText(index == finish ? QStringLiteral("終了(&C)")
                                           : QStringLiteral("中止(&C)"));
    closebutton()->setEnabled(index != uninstalling);
    closebutton()->setDefault(index == finish);
    if (index == uninstalling) {
        backbutton()->setEnabled(false);
        // On the uninstall page, Next becomes available only once uninstalled_ is set.
        nextbutton()->setEnabled(uninstalled_);
    }
    if (index == finish)
        backbutton()->setEnabled(false);
}

void Tuninstallationform::uninstall() {
    // ExcludeUserInputEvents lets the bars repaint while keeping clicks and keys from reaching the
    // form during the run.
    uninstallation_->OnProgress = [this](tuninstallation::tbar which, int position, int maximum) {
        showprogress(bar(which), position, maximum);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    uninstallation_->run();
    running_ = false;
    uninstalled_ = true;
    finished_->setVisible(true);
    // The buttons are refreshed after uninstalled_ is set, since buttonsfor enables Next on this
    // page from that flag.
    updatebuttons();
}
