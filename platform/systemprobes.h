#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// True when a window of class "tty" exists (the DOS box of the system; any X window whose
// WM_CLASS names "tty" counts).
bool dosboxexists();

// Whether communication port "COM" n is in use. COMn is /dev/ttyS(n-1). A port that does not
// exist is free. A port is busy when a UUCP lock file (/var/lock/LCK..ttySx) names a live
// process, or when a process whose open descriptors we may see (our own user's) has the device
// open. The device is never opened by the probe itself: opening and closing a serial port can
// toggle its modem lines (DTR, RTS) and disturb the program that talks through it. A holder
// of another user that takes no lock is therefore not seen. Ports below COM1 do not exist.
bool comportbusy(int port);
// The same for a device path and a lock folder (what comportbusy uses, and tests point at).
bool serialportbusy(const std::filesystem::path& device, const std::filesystem::path& lockfolder);

// Starts the program file with its own folder as the child's working directory (ours is left
// alone), no arguments beyond its path, no shell and no inherited descriptors besides the
// standard ones. False when the file does not exist or cannot be started. The child is reaped
// in the background.
bool startprogram(const std::filesystem::path& file);
// The same with arguments; the child's process id, or -1.
pid_t startprocess(const std::filesystem::path& file, const std::vector<std::string>& arguments);

// The folder that stands for the Windows directory: the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), made when missing, with a trailing '/'. The installer
// keeps its per-user record and uninstaller there.
std::string windowsdirectory();

// The temporary folder: $TMPDIR when it names a folder, else /tmp, with a trailing '/'.
std::string tempdirectory();

} // namespace platform
