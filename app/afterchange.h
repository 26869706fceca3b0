#pragma once

#include <string_view>

// What runs after each wallpaper change, as the event settings say.

// "beep" gives the system beep; otherwise the text is split at "+" and every part that names an
// existing file is played, one after another, each waiting for the one before and never
// interrupting a sound that is already playing. Parts naming nothing are skipped.
void playchangesound(std::string_view setting);

// Starts the program when the setting names an existing executable regular file: its folder
// becomes the child's working folder and nothing is run through a shell. A folder, a
// non-executable file or a missing one is skipped with a diagnostic line. True when started.
bool startchangeprogram(std::string_view setting);
