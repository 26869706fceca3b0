/*
 * Assembles the wizard dialog from a page list, a stacked book of pages and a row of step buttons;
 * each page change goes through setpage, which keeps list, book, label and buttons in step and
 * then calls the hooks. The buttons and shortcuts step with steppedpage, which passes over pages
 * OnSkipPage reports, and on the last page Next runs OnLastPageNext when it is set. An optional
 * profiler holds the last page: openlastpage reads it and the destructor writes it. Closing goes
 * through reject, which asks OnCloseQuery first.
 */
#include "common/wizardframe.h"

#include "common/profiler.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

twizardframe::twizardframe(const QString& caption, const QString& labelprefix,
                           std::string_view storename, int defaultlastpage, tlastpagerange range,
                           QWidget* parent)
    : QDialog(parent), list_(new QComboBox), label_(new QLabel), book_(new QStackedWidget),
      back_(new QPushButton(QStringLiteral("<< 戻る(&P)"))),
      next_(new QPushButton(QStringLiteral("次へ(&N)"))),
      close_(new QPushButton(QStringLiteral("閉じる(&C)"))), status_(new QStatusBar),
      buttonrow_(new QHBoxLayout), labelprefix_(labelprefix), defaultlastpage_(defaultlastpage),
      range_(range) {
    setWindowTitle(caption);
    setModal(true);
    // Without a store name there is no profiler, so openlastpage falls back to the default page
    // and nothing is written on destruction.
    if (!storename.empty())
        profiler_ = std::make_unique<tprofiler>(storename);

    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addWidget(label_);
    QHBoxLayout* buttons = buttonrow_;
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addStretch();
    buttons->addWidget(close_);
    // Passing this makes the vertical layout the dialog's layout, which also reparents the widgets
    // and nested layouts into the dialog.
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top);
    whole->addWidget(book_, 1);
    whole->addLayout(buttons);
    whole->addWidget(status_);
    // The status bar sits flush with the dialog's lower edge, as a window's status bar does.
    whole->setContentsMargins(8, 8, 8, 0);
    status_->setSizeGripEnabled(false);

    // Buttons must not take Enter from the page controls unless a wizard makes one the default.
    for (QPushButton* button : {back_, next_, close_})
        button->setAutoDefault(false);

    connect(back_, &QPushButton::clicked, this, [this] { previouspage(); });
    connect(next_, &QPushButton::clicked, this, [this] {
        // Without the hook, updatebuttons disables Next on the last page; were it clicked anyway,
        // nextpage would find no page and setpage(-1) would do nothing.
        if (OnLastPageNext && currentpage() == pagecount() - 1)
            OnLastPageNext();
        else
            nextpage();
    });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    // activated fires only for the user's choices, so the setCurrentIndex call in setpage does not
    // come back here.
    connect(list_, &QComboBox::activated, this, [this](int index) { setpage(index); });

    // Ctrl+Shift+Tab reaches the dialog as Backtab on some keyboards, as Tab on others.
    auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, action] {
            // An action of 1 means Next and any other value Back; clicking only an enabled button
            // keeps any disabling done by OnUpdateButtons in force for the keys too.
            QPushButton* button = action == 1 ? next_ : back_;
            if (button->isEnabled())
                button->click();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
}

twizardframe::~twizardframe() {
    if (profiler_) {
        // Stores the page showing at destruction; with no pages the book's current index, and so
        // the stored value, is -1.
        profiler_->writeinteger("lastpage", currentpage());
        profiler_->save();
    }
}

int twizardframe::addpage(const QString& caption, QWidget* page) {
    const int index = book_->addWidget(page);
    list_->addItem(caption);
    // The first page added is shown at once through setpage, which also fires OnPageChanged; later
    // pages only refresh the label and buttons, since the page count changed.
    if (index == 0)
        setpage(0);
    else
        updatebuttons();
    return index;
}

int twizardframe::pagecount() const {
    return book_->count();
}

int twizardframe::currentpage() const {
    return book_->currentIndex();
}

QWidget* twizardframe::page(int index) const {
    return book_->widget(index);
}

void twizardframe::setpage(int index) {
    if (index < 0 || index >= pagecount())
        return;
    book_->setCurrentIndex(index);
    list_->setCurrentIndex(index);
    updatebuttons();
    if (OnPageChanged)
        OnPageChanged(index);
}

void twizardframe::openlastpage() {
    if (pagecount() == 0)
        return;
    int index = profiler_ ? profiler_->readinteger("lastpage", defaultlastpage_) : defaultlastpage_;
    // Example with 5 pages: a stored 7 opens page 4 under clamptolast and page 0 under
    // ignoreoutside; a stored -2 opens page 0 under both.
    if (index < 0 || index >= pagecount())
        index = range_ == tlastpagerange::clamptolast && index > 0 ? pagecount() - 1 : 0;
    setpage(index);
}

int twizardframe::steppedpage(int from, int direction) const {
    // Starts beside from and walks in the given direction, returning the first page not skipped.
    // Example: from 1 forward with pages 2 and 3 skipped out of 5 gives 4; -1 when every page
    // ahead is skipped or from is an end page.
    for (int index = from + direction; index >= 0 && index < pagecount(); index += direction)
        if (!OnSkipPage || !OnSkipPage(index))
            return index;
    return -1;
}

void twizardframe::nextpage() {
    setpage(steppedpage(currentpage(), 1));
}

void twizardframe::previouspage() {
    setpage(steppedpage(currentpage(), -1));
}

void twizardframe::updatebuttons() {
    const int index = currentpage();
    label_->setText(labeltext());
    // Skipped pages are not considered here, so Next can be enabled while every following page is
    // skipped; its click then does nothing. With no pages the index is -1 and Next is always off.
    next_->setEnabled(index < pagecount() - 1 || (OnLastPageNext && index >= 0));
    back_->setEnabled(index >= 1);
    if (OnUpdateButtons)
        OnUpdateButtons(index);
}

void twizardframe::addbutton(QPushButton* button) {
    button->setAutoDefault(false);
    // The close button sits after the stretch, so added buttons land on the right, beside it.
    buttonrow_->insertWidget(buttonrow_->indexOf(close_), button);
}

QString twizardframe::labeltext() const {
    // Both numbers count from 0: the third of five pages reads prefix + "2/4", and an empty book
    // reads "-1/-1".
    return labelprefix_ + QString::number(currentpage()) + QLatin1Char('/') +
           QString::number(pagecount() - 1);
}

void twizardframe::setstatustext(const QString& text) {
    status_->showMessage(text);
}

QString twizardframe::statustext() const {
    return status_->currentMessage();
}

void twizardframe::reject() {
    // A query box of OnCloseQuery may itself be closed by Escape; one question at a time.
    if (closing_)
        return;
    closing_ = true;
    // Without a hook the close always proceeds.
    const bool close = !OnCloseQuery || OnCloseQuery();
    closing_ = false;
    if (close)
        QDialog::reject();
}
