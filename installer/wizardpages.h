#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

// Small builders for the pages of the setup and uninstall wizards.

// A page with a heading and an explanation; answers the page and its layout for more controls.
QWidget* makepage(const QString& heading, const QString& explanation, QVBoxLayout** layout);
// A captioned progress bar added to a page's layout.
QProgressBar* addprogressbar(QVBoxLayout* layout, const QString& caption);
// Shows a bar's position; a maximum of 0 is shown full.
void showprogress(QProgressBar* bar, int position, int maximum);
