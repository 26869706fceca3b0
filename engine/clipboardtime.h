#pragma once

// On X11 a program takes the clipboard with the time stamp of the last X event it saw, and the
// X server ignores a change stamped earlier than the one before it. A program that works on a
// timer, without user input, may hold a time stamp older than another program's clipboard; this
// brings Qt's time stamp up to the server's present time (by changing a property of a hidden
// window of ours and seeing its notification), so that the next clipboard change is taken.
// Needs a QGuiApplication; does nothing on other platforms.
void freshenclipboardtime();
