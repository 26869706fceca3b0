/*
 * Builds the event wizard page: a fixed tree with one leaf per action under a root, and a row
 * holding an edit, a browse button and a test button. Selecting a tree item enables the row only
 * for an item two levels down and loads that action's text from the main window. Every edit is
 * then written straight back into the main window's field, so neither closing button has anything
 * left to apply. Browse picks a file with the main window's stay-on-top turned off while the
 * dialog is open, and test runs the sound or program through the same calls the main window makes
 * after a change.
 */
#include "app/eventwizard.h"

#include "app/afterchange.h"
#include "app/mainform.h"
#include "app/wizardfiles.h"

#include "engine/messagebox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// The tree labels are the only link between the tree and the actions: the leaf text is matched
// against changed, and its parent against sound or program.
const QString changed = QStringLiteral("壁紙変更時");
const QString sound = QStringLiteral("サウンド");
const QString program = QStringLiteral("外部プログラム実行");

} // namespace

Teventwizardform::Teventwizardform(Tmainform& mainform, QWidget* parent)
    : twizardframe(QStringLiteral("イベントウィザード - Event Wizard"), QStringLiteral("Event: "),
                   "profile_eventwizardform", 1, tlastpagerange::ignoreoutside, parent),
      mainform_(mainform), eventlist_(new QTreeWidget), title_(new QLabel), edit_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("参照(&B)"))),
      test_(new QPushButton(QStringLiteral("テスト(&T)"))),
      ok_(new QPushButton(QStringLiteral("確定(&E)"))) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (const char* text :
         {"いくつかのイベントを設定することができます。",
          "変更したいイベント項目を選択し、「実行要素」に対象ファイル名を入力して下さい。"}) {
        auto* label = new QLabel(QString::fromUtf8(text));
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    eventlist_->setObjectName("eventlist");
    eventlist_->setHeaderHidden(true);
    // The shape is root, then two action nodes, each with one leaf; only a leaf at depth two maps
    // to an action.
    auto* root = new QTreeWidgetItem(eventlist_, {QStringLiteral("イベント")});
    new QTreeWidgetItem(new QTreeWidgetItem(root, {sound}), {changed});
    new QTreeWidgetItem(new QTreeWidgetItem(root, {program}), {changed});
    eventlist_->expandAll();
    layout->addWidget(eventlist_, 1);

    title_->setText(QStringLiteral("実行要素(&E)"));
    title_->setBuddy(edit_);
    edit_->setObjectName("executeelementedit");
    browse_->setObjectName("executeelementbrowsebutton");
    test_->setObjectName("executeelementtestbutton");
    // These two buttons are not auto-default, so focusing them does not take the default role from
    // the OK button.
    for (QPushButton* button : {browse_, test_})
        button->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(title_);
    row->addWidget(edit_, 1);
    row->addWidget(browse_);
    row->addWidget(test_);
    layout->addLayout(row);
    addpage(QStringLiteral("イベントコントロール"), page);

    ok_->setObjectName("okbutton");
    addbutton(ok_);
    ok_->setDefault(true);
    closebutton()->setText(QStringLiteral("取消(&C)"));
    // Both buttons only close: every keystroke has already reached the main window.
    connect(ok_, &QPushButton::clicked, this, [this] { accept(); });

    connect(eventlist_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { select(item); });
    connect(eventlist_, &QTreeWidget::itemDoubleClicked, this, [this] { browse(); });
    // Each change is written at once into the main window's field for the selected action; with no
    // action selected, the text goes nowhere.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        switch (selected()) {
        case taction::sound:
            mainform_.wavefileatwallpaperchanged = text.toStdString();
            break;
        case taction::program:
            mainform_.executefileatwallpaperchanged = text.toStdString();
            break;
        case taction::none:
            break;
        }
    });
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    connect(test_, &QPushButton::clicked, this, [this] { test(); });

    // With no item selected, the row starts disabled.
    select(nullptr);
    openlastpage();
    // The window is at least 561x367, larger if the layout needs more, and is centered on the
    // primary screen.
    setFixedSize(QSize(561, 367).expandedTo(sizeHint()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// The action of the selected leaf; none for the root, a middle node or no selection.
Teventwizardform::taction Teventwizardform::selected() const {
    // A leaf needs both a parent and a grandparent, plus the shared leaf text. The sound node
    // itself has no grandparent, so it gives none.
    const QTreeWidgetItem* item = eventlist_->currentItem();
    if (!item || !item->parent() || !item->parent()->parent() || item->text(0) != changed)
        return taction::none;
    const QString parent = item->parent()->text(0);
    return parent == sound ? taction::sound : parent == program ? taction::program : taction::none;
}

void Teventwizardform::select(QTreeWidgetItem* item) {
    // The row is enabled for any depth-two item. The setText below fires textChanged, which writes
    // the same text back to the main window.
    const bool leaf = item && item->parent() && item->parent()->parent();
    for (QWidget* control : std::initializer_list<QWidget*>{edit_, browse_, test_, title_})
        control->setEnabled(leaf);
    switch (selected()) {
    case taction::sound:
        edit_->setText(QString::fromStdString(mainform_.wavefileatwallpaperchanged));
        break;
    case taction::program:
        edit_->setText(QString::fromStdString(mainform_.executefileatwallpaperchanged));
        break;
    case taction::none:
        break;
    }
}

void Teventwizardform::browse() {
    const taction action = selected();
    if (action == taction::none)
        return;
    std::optional<std::string> chosen;
    {
        // Stay-on-top is off only while the file dialog is open, and the former state is restored
        // afterwards.
        const bool ontop = mainform_.stayontop();
        mainform_.setstayontop(false);
        chosen = action == taction::sound
                     ? choosefile(this, QStringLiteral("WavePCM波形ファイル(*.wav) (*.wav)"), false)
                     : choosefile(this, QStringLiteral("EXE実行ファイル(*.exe) (*)"), true);
        mainform_.setstayontop(ontop);
    }
    // Cancelling leaves the edit as it was. A program file that isprogram rejects is reported and
    // not put into the edit.
    if (!chosen)
        return;
    if (action == taction::program && !isprogram(*chosen)) {
        showmessagebox("'" + *chosen + "' は実行できるファイルではありません。", "失敗 - Failure",
                       tmessageboxicon::information);
        return;
    }
    edit_->setText(QString::fromStdString(*chosen));
}

void Teventwizardform::test() {
    // The test uses the edit's text as it stands, which is the same text already stored in the
    // main window.
    const std::string text = edit_->text().toStdString();
    switch (selected()) {
    case taction::sound:
        // The status text is cleared once playchangesound returns.
        setstatustext(QStringLiteral("サウンドを再生しています。"));
        playchangesound(text);
        setstatustext({});
        break;
    case taction::program:
        // On failure, the message tells a file that is not a program apart from a program that
        // would not start.
        if (startchangeprogram(text))
            setstatustext(QStringLiteral("プログラムを起動しました。"));
        else
            setstatustext(isprogram(text) ? QStringLiteral("プログラムを起動できませんでした。")
                                          : QStringLiteral("実行できるファイルではありません。"));
        break;
    case taction::none:
        break;
    }
}
