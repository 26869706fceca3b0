#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class tprofiler;

// The one frame of every wizard: a book of pages shown one at a time, a drop-down list of the
// page captions, the page label (a prefix such as "Property: " followed by page index "/" last
// index, both counted from 0), the buttons "<< 戻る(&P)" and "次へ(&N)", a close button and a
// status bar. Ctrl+Tab acts as "次へ(&N)" and Ctrl+Shift+Tab as "<< 戻る(&P)".
//
// A wizard adds its pages, then calls openlastpage() (or setpage()). When the frame is given a
// profile store name it owns that store, opens the page stored under "lastpage" and writes the
// current page there when it is destroyed.
class twizardframe : public QDialog {
public:
    // What happens to a stored "lastpage" past the last page: it opens the last page, or it is
    // ignored and the first page opens.
    enum class tlastpagerange { clamptolast, ignoreoutside };

    // `storename` is the profile store ("profile_" + component name); empty for a wizard that
    // remembers no page.
    twizardframe(const QString& caption, const QString& labelprefix, std::string_view storename,
                 int defaultlastpage = 0, tlastpagerange range = tlastpagerange::clamptolast,
                 QWidget* parent = nullptr);
    ~twizardframe() override;

    // Adds a page at the end of the book and its caption to the list; answers its index.
    int addpage(const QString& caption, QWidget* page);
    int pagecount() const;
    int currentpage() const;
    QWidget* page(int index) const;

    // Shows the page (out-of-range indexes are ignored), then refreshes list, label and buttons
    // and calls OnPageChanged.
    void setpage(int index);
    // Shows the page stored under "lastpage", with the frame's range rule.
    void openlastpage();
    // The same as the two buttons: the next or previous page that is not skipped.
    void nextpage();
    void previouspage();

    // Refreshes the page label and recomputes the default button states (next below the last
    // page, back from page 1), then lets OnUpdateButtons change them. Wizards call it after an edit
    // that changes what is allowed.
    void updatebuttons();

    // Adds a button to the row of step buttons, just before the close button.
    void addbutton(QPushButton* button);

    QString labeltext() const;
    void setstatustext(const QString& text);
    QString statustext() const;

    QPushButton* backbutton() const { return back_; }
    QPushButton* nextbutton() const { return next_; }
    QPushButton* closebutton() const { return close_; }
    QComboBox* pagelist() const { return list_; }
    QLabel* pagelabel() const { return label_; }
    tprofiler* profiler() const { return profiler_.get(); }

    // Pages the buttons step over in either direction.
    std::function<bool(int index)> OnSkipPage;
    // After every page change, once list, label and buttons are refreshed.
    std::function<void(int index)> OnPageChanged;
    // After the default button states are set; may disable or rename buttons.
    std::function<void(int index)> OnUpdateButtons;
    // When set, "次へ(&N)" stays enabled on the last page and runs this instead of stepping.
    std::function<void()> OnLastPageNext;
    // Asked before the wizard closes through the close button, Escape or the window's close
    // box; false keeps it open.
    std::function<bool()> OnCloseQuery;

    void reject() override;

private:
    int steppedpage(int from, int direction) const;
    void closerequested();

    QComboBox* list_;
    QLabel* label_;
    QStackedWidget* book_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* close_;
    QStatusBar* status_;
    QHBoxLayout* buttonrow_;
    QString labelprefix_;
    int defaultlastpage_;
    tlastpagerange range_;
    std::unique_ptr<tprofiler> profiler_;
    bool closing_ = false;
};
