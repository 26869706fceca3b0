/*
 * Builds the setup wizard's pages and drives the installation from them. The constructor reads the
 * install script for the title, the SendTo default and which optional pages to offer, and the
 * records file for the user name and folder of an earlier install; it then wires the frame's
 * callbacks for skipping pages, enabling buttons, reacting to page changes and confirming a close.
 * Reaching the installation page schedules install(), which builds a request from the edits and
 * runs it with progress on three bars. Success shows the finished label and enables Next; a
 * failure shows the reason and closes the wizard as rejected.
 */
#include "installer/installationform.h"

#include "installer/inifile.h"
#include "installer/wizardpages.h"
#include "platform/registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The caption shared by every failure box.
const QString failurecaption = QStringLiteral("失敗");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Modal: returns only after the box is closed. The parent may be null, as stop() passes once the
// wizard is hidden.
void failurebox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, failurecaption, message, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

// The labels and edits created here are placed into page layouts below, and adding them to a
// layout gives them a Qt parent.
Tinstallationform::Tinstallationform(const std::filesystem::path& script,
                                     const std::filesystem::path& selfexecutable,
                                     tinstallfolders folders, platform::tregistry& registry,
                                     QWidget* parent)
    : twizardframe(QStringLiteral("セットアップウィザード - Setup Wizard"),
                   QStringLiteral("Setup: "), "", 0, tlastpagerange::clamptolast, parent),
      script_(script), selfexecutable_(selfexecutable), folders_(std::move(folders)),
      registry_(registry), title_(new QLabel), username_(new QLineEdit), folder_(new QLineEdit),
      sendto_(new QLineEdit), finished_(new QLabel(QStringLiteral("終了しました。"))) {
    // The two offer flags are read here, before the skip callback below uses them; a missing key
    // means the page is not offered.
    const tinifile inx(script_);
    const std::string application = inx.readstring("profile", "applicationname", "");
    const std::string title = inx.readstring("profile", "uninstallationtitle", "");
    offersendto_ = inx.readbool("environment", "sendto", false);
    offerusername_ = inx.readbool("environment", "username", false);
    // The records of an earlier install prefill the user name and the folder; a missing file just
    // leaves the defaults.
    const tinifile records(folders_.windows / "kelvane.ini");

    // makepage hands back each new page's layout through this pointer, which is then reused for
    // every page.
    QVBoxLayout* layout = nullptr;
    addpage(QStringLiteral("導入"),
            makepage(QStringLiteral("セットアップへようこそ"),
                     QStringLiteral("このウィザードは次のアプリケーションをインストールします。"
                                    "「次へ」で進んで下さい。"),
                     &layout));
    QFont large = title_->font();
    large.setPointSize(large.pointSize() + 4);
    title_->setFont(large);
    title_->setText(text(title));
    layout->addWidget(title_);
    layout->addStretch();

    addpage(QStringLiteral("補足事項0"),
            makepage(QStringLiteral("補足事項"),
                     QStringLiteral("インストールの前に、このアプリケーションを起動している場合は"
                                    "終了させて下さい。インストール先には同じ名前のファイルが"
                                    "あれば上書きされます。"),
                     &layout));
    layout->addStretch();
    addpage(QStringLiteral("補足事項1"),
            makepage(QStringLiteral("補足事項"),
                     QStringLiteral("インストールが終わると、スタートメニューの「Brimwell "
                                    "Laboratory」に起動用のランチャーが作られます。"
                                    "アンインストールはアプリケーションの一覧から行えます。"),
                     &layout));
    layout->addStretch();

    addpage(QStringLiteral("ユーザー名の登録"),
            makepage(QStringLiteral("ユーザー名の登録"),
                     QStringLiteral("使用者の名前を入力して下さい。空欄のままでは先へ進めません。"),
                     &layout));
    username_->setText(text(records.readstring(application, "LicenceName", "")));
    layout->addWidget(username_);
    layout->addStretch();

    addpage(QStringLiteral("フォルダの指定"),
            makepage(QStringLiteral("フォルダの指定"),
                     QStringLiteral("インストール先のフォルダを入力して下さい。"
                                    "既にインストールされているフォルダは変更できません。"),
                     &layout));
    // With no recorded folder the default is the program-files folder plus the application name,
    // e.g. "/home/u/.local/opt/" and "app" give "/home/u/.local/opt/app".
    folder_->setText(text(records.readstring(application, "InstallationDirectory",
                                             (folders_.programfiles / application).string())));
    layout->addWidget(folder_);
    layout->addStretch();

    addpage(QStringLiteral("「送る」への登録"),
            makepage(QStringLiteral("「送る」への登録"),
                     QStringLiteral("ファイルマネージャの「このアプリケーションで開く」に表示する"
                                    "名前です。空欄にすると登録しません。"),
                     &layout));
    // The script's own SendTo title wins; otherwise the uninstallation title is offered.
    sendto_->setText(text(inx.readstring("environment", "sendtotitle", title)));
    layout->addWidget(sendto_);
    layout->addStretch();

    addpage(QStringLiteral("インストレーション"),
            makepage(QStringLiteral("インストレーション"),
                     QStringLiteral("ファイルをコピーし、アンインストール情報と環境を設定します。"),
                     &layout));
    // Bars are stored by the tinstallbar value, so bar(which) finds the same bar that the progress
    // callback names.
    bars_[static_cast<int>(tinstallbar::files)] =
        addprogressbar(layout, QStringLiteral("ファイルのコピー"));
    bars_[static_cast<int>(tinstallbar::information)] =
        addprogressbar(layout, QStringLiteral("アンインストール情報"));
    bars_[static_cast<int>(tinstallbar::environment)] =
        addprogressbar(layout, QStringLiteral("環境設定"));
    // Stays hidden until install() succeeds.
    finished_->setVisible(false);
    layout->addWidget(finished_);
    layout->addStretch();

    addpage(QStringLiteral("終了"),
            makepage(QStringLiteral("終了"),
                     QStringLiteral("セットアップは終了しました。「終了」でウィザードを閉じて"
                                    "下さい。"),
                     &layout));
    layout->addStretch();

    // The list shows where the user is; jumping past the installation page is not allowed.
    pagelist()->setEnabled(false);
    // Returns true for the pages to pass over: the user-name and SendTo pages when the script did
    // not offer them.
    OnSkipPage = [this](int index) {
        return (index == sendto && !offersendto_) || (index == username && !offerusername_);
    };
    OnUpdateButtons = [this](int index) { buttonsfor(index); };
    OnPageChanged = [this](int index) { pagechanged(index); };
    // Closing is always allowed on the finish page, refused while installing, and asked about
    // everywhere else.
    OnCloseQuery = [this] {
        if (currentpage() == finish)
            return true;
        if (currentpage() == installing)
            return false;
        QMessageBox box(QMessageBox::Information, QStringLiteral("確認"),
                        QStringLiteral("セットアップを中止します。"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        return box.exec() == QMessageBox::Ok;
    };
    // Each edit re-evaluates the buttons on every change, so Next follows an empty user name or a
    // folder problem as the user types.
    for (QLineEdit* edit : {username_, folder_, sendto_})
        connect(edit, &QLineEdit::textChanged, this, [this] { updatebuttons(); });
    setFixedSize(480, 340);
    setpage(introduction);
}

// Next is only ever disabled here, except on the installation page, where it follows installed_.
void Tinstallationform::buttonsfor(int index) {
    closebutton()->setText(index == finish ? QStringLiteral("終了(&C)")
                                           : QStringLiteral("中止(&C)"));
    // Matches the close query: no way out while files are being copied.
    closebutton()->setEnabled(index != installing);
    closebutton()->setDefault(index == finish);
    if (index == username && username_->text().isEmpty())
        nextbutton()->setEnabled(false);
    if (index == folder) {
        // Checked on every change: "~/" expands to the home folder and is refused because it holds
        // the home folder, and the reason shows in the status line.
        const std::string problem = folderproblem(folder_->text().toStdString());
        setstatustext(QString::fromStdString(problem));
        if (!problem.empty())
            nextbutton()->setEnabled(false);
    } else {
        setstatustext({});
    }
    if (index == installing) {
        backbutton()->setEnabled(false);
        // Next opens only once install() has succeeded.
        nextbutton()->setEnabled(installed_);
    }
    if (index == finish)
        backbutton()->setEnabled(false);
}

void Tinstallationform::pagechanged(int index) {
    if (index == username || index == sendto) {
        QLineEdit* edit = index == username ? username_ : sendto_;
        edit->setFocus();
        edit->selectAll();
    } else if (index == folder) {
        // An existing installation keeps its folder.
        const std::filesystem::path uix =
            std::filesystem::path(withtrailingslash(expandfolder(folder_->text().toStdString()))) /
            "kelvane.uix";
        std::error_code ec;
        // A script copy such as "/opt/app/kelvane.uix" in the typed folder locks the edit and
        // greys it; an error reading it counts as not locked.
        const bool locked = std::filesystem::exists(uix, ec);
        folder_->setReadOnly(locked);
        folder_->setStyleSheet(locked ? QStringLiteral("QLineEdit { background: silver; }")
                                      : QString());
        if (!locked) {
            folder_->setFocus();
            folder_->selectAll();
        }
    } else if (index == installing && !running_ && !installed_) {
        // Set before scheduling, so showing the page again before or during the run does not start
        // a second installation.
        running_ = true;
        // Started from the event loop, so that the page is on screen while files are copied.
        QTimer::singleShot(0, this, [this] { install(); });
    }
}

void Tinstallationform::install() {
    const tinifile inx(script_);
    tinstallationrequest request;
    request.scriptfile = script_;
    // The package sits beside the script: a script in "/media/setup/" with the bound name "app"
    // gives "/media/setup/app.qpk".
    request.packagefile =
        script_.parent_path() / (inx.readstring("profile", "bindedfilename", "") + ".qpk");
    request.selfexecutable = selfexecutable_;
    // "~" is expanded here, so the request always carries the expanded folder.
    request.folder = expandfolder(folder_->text().toStdString());
    request.username = username_->text().toStdString();
    // When the SendTo page was not offered, its prefilled default is not used.
    request.sendtotitle = offersendto_ ? sendto_->text().toStdString() : std::string();
    tinstallation installation(request, folders_, registry_);
    installation.OnProgress = [this](tinstallbar which, int position, int maximum) {
        showprogress(bar(which), position, maximum);
        // Repaints the bars while run() blocks the dialog, with no clicks or keys reaching the
        // wizard in between.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const tinstallresult result = installation.run();
    running_ = false;
    // Only success leaves the wizard open; every failure closes it as rejected.
    switch (result) {
    case tinstallresult::done:
        installed_ = true;
        finished_->setVisible(true);
        updatebuttons();
        return;
    case tinstallresult::nopackage:
        failed_ = true;
        // The missing-package case shows no file name and closes without stop(), while the wizard
        // is still visible behind the box.
        failurebox(this, QStringLiteral("書庫ファイルが見つかりません。"));
        done(QDialog::Rejected);
        return;
    case tinstallresult::copyfailed:
        failurebox(this, QStringLiteral("何らかの理由でファイルのコピーに失敗しました。"
                                        "本プログラムの旧版が起動中の場合はいったん終了させて"
                                        "下さい。") +
                             QStringLiteral("\n\n") + text(installation.problem()));
        stop(QStringLiteral("インストールは正常終了しませんでした。"));
        return;
    case tinstallresult::recordfailed:
        failurebox(this, text(installation.problem()));
        stop(QStringLiteral("インストールは正常終了しませんでした。"));
        return;
    }
}

// The wizard is hidden before the final box, so that box, which has no parent, stands alone;
// failed_ is set before the dialog ends.
void Tinstallationform::stop(const QString& message) {
    failed_ = true;
    hide();
    failurebox(nullptr, message);
    done(QDialog::Rejected);
}
