#pragma once

#include <QIcon>
#include <QPixmap>

#include <string>
#include <vector>

class QWidget;

// The program's identity texts and the modal About box that shows them. The main window and
// the viewer each own one; the main window's caption, notification icon and tip come from it.
class tversiondialogs {
public:
    std::string ApplicationTitle;  // caption, tip, first line of the box
    std::string ApplicationTitlee; // short title: box caption and title label
    std::string ProjectTitle;      // shown as "- " + title + " -"
    std::string VersionValue;
    std::string BuildDateValue;
    int uniquecodelines = 0;
    // The notification-area icon; while it is null the program's emblem stands for it.
    QIcon SmallIcon;
    std::string author;
    std::string author2;            // left out when empty
    std::vector<std::string> lines; // extra lines at the end of the box

    // "About " + the short title.
    std::string caption() const { return "About " + ApplicationTitlee; }
    // The box's text, line by line.
    std::vector<std::string> memolines() const;
    // Shows the box modally; Esc or Enter closes it.
    void Execute(QWidget* parent = nullptr) const;

    // The program's emblem, drawn at the given size (the box shows it at 64 x 64).
    static QPixmap emblem(int size);
};
