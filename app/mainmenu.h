#pragma once

#include <QMenu>

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

// The main window's popup menu, built from one table of items: every command of the program with
// its caption, shortcut and check mark. Commands are found by name; the window connects each to
// its function and refreshes enabled and checked states when the menu opens.
class tmainmenu {
public:
    // The actions are also added to `window`, so their shortcuts work while it has the focus.
    explicit tmainmenu(QWidget* window);

    QMenu& menu() { return *menu_; }
    QAction* action(std::string_view name) const;
    // Every item's name in menu order, submenu items included (for tests and the help page).
    const std::vector<std::string>& names() const { return names_; }

private:
    std::unique_ptr<QMenu> menu_;
    std::map<std::string, QAction*, std::less<>> actions_;
    std::vector<std::string> names_;
};
