#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QComboBox;
class QFormLayout;
class QWidget;

// The pieces the viewer's wizards build their pages from.

// A page of an explanation above an empty form; the form is answered through `form`.
QWidget* wizardpage(const QString& text, QFormLayout** form = nullptr);

// A drop-down list added to the form under a caption with its access key; `choose` runs with
// the index of each choice of the user's (showing the current value writes nothing).
QComboBox* addchoices(QFormLayout* form, const char* caption, const char* name,
                      std::initializer_list<const char*> items, int current,
                      std::function<void(int)> choose);
