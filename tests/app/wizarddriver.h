#pragma once

#include <QComboBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

// Driving the wizards as a user does.

// Picks the item with the arrow keys, as a user does from the keyboard: each step is a choice of
// the user's (the box's `activated`), and the box's own value is never set from outside.
void choose(QComboBox* box, int index);

// The named child, failing the test when it is missing.
template <class T> T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// Runs `act` on the next modal window of type T that opens (within ten seconds), from inside
// its own event loop.
void whenmodal(const char* classname, std::function<void(QWidget*)> act);

class QFileDialog;
// Types a path into the dialog's name field.
void typepath(QFileDialog* dialog, const std::string& path);

// Answers the next file dialog: selects `path` and accepts it, or cancels it when empty.
void answerfiledialog(const std::string& path);

// The folder named by PANOREL_WIZARD_SHOTS (empty when unset): scripts/screenshot-wizards.sh
// asks the suites for pictures of their wizards there.
std::string shotfolder();
// Shows the wizard and saves a picture of the whole screen as <folder>/<name>.png.
void screenshot(QWidget& wizard, const std::string& name);
