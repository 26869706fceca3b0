#pragma once

#include <functional>
#include <string_view>

// The few message boxes of the engine go through one replaceable service: the program installs
// its dialog, tests install a catcher. The engine itself never shows a window.
enum class tmessageboxicon { information, warning, error };

using tmessageboxservice =
    std::function<void(std::string_view text, std::string_view caption, tmessageboxicon icon)>;

void showmessagebox(std::string_view text, std::string_view caption, tmessageboxicon icon);

// An empty service restores the default, which reports the box as a problem line
// (platform::reportproblem) so that it is never lost.
void setmessageboxservice(tmessageboxservice service);
