#pragma once

#include <functional>
#include <initializer_list>

class QComboBox;

// A drop-down list of choices, named `name`, showing the choice `current`, that runs `choose`
// with the index the user picked. Only the user's choices act: showing the live value does not
// write it back.
QComboBox* choicebox(const char* name, std::initializer_list<const char*> items, int current,
                     std::function<void(int)> choose);
