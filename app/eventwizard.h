#pragma once

#include "common/wizardframe.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Tmainform;

// The editor of what runs after each wallpaper change: a sound and an outside program. The tree
// names the actions; the edit shows and changes the main window's text of the chosen action at
// every keystroke, so either closing button keeps what was typed.
class Teventwizardform : public twizardframe {
public:
    explicit Teventwizardform(Tmainform& mainform, QWidget* parent = nullptr);

    QTreeWidget* eventlist() const { return eventlist_; }
    QLineEdit* executeelementedit() const { return edit_; }
    QPushButton* browsebutton() const { return browse_; }
    QPushButton* testbutton() const { return test_; }
    QPushButton* okbutton() const { return ok_; }

private:
    enum class taction { none, sound, program };
    taction selected() const;
    void select(QTreeWidgetItem* item);
    void browse();
    void test();

    Tmainform& mainform_;
    QTreeWidget* eventlist_;
    QLabel* title_;
    QLineEdit* edit_;
    QPushButton* browse_;
    QPushButton* test_;
    QPushButton* ok_;
};
