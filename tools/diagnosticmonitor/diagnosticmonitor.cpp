#include "diagnosticmonitor.h"

#include "common/diagnosticlines.h"
#include "platform/messages.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

// Sets up a top-level message window whose handler passes each message to handle(), plus twelve
// child slot windows. The slots' handles, joined with commas, go into the 256-byte named mapping
// "StdoutFace", and the main window is published under "Stdout". A diagnosticlinemessage carries a
// slot index in wparam: handle() reads that slot's text, empties it and prints it with a local
// time stamp.
tdiagnosticmonitor::tdiagnosticmonitor(std::FILE* out)
    : out_(out), window_({}, platform::tmessagewindow::tkind::toplevel, "Diagnostic Monitor") {
    window_.sethandler([this](const platform::tmessage& m) { return handle(m); });
    std::string face;
    for (auto& slot : slots_) {
        slot = std::make_unique<platform::tmessagewindow>(platform::tmessagehandler{},
                                                          platform::tmessagewindow::tkind::child);
        if (!face.empty())
            face += ',';
        face += std::to_string(slot->handle());
    }
    publication_ = platform::twindowpublication("Stdout", window_.handle());
    face_ = platform::tnamedmapping::create("StdoutFace", 256);
    // The view is zeroed before the list is copied, so the handle list ends in a NUL. When mapping
    // fails, the mapping is closed, so published() returns false.
    if (platform::tmappedview view = face_.map(true, 256)) {
        std::memset(view.data(), 0, view.size());
        std::memcpy(view.data(), face.data(), face.size());
    } else {
        face_.close();
    }
}

void tdiagnosticmonitor::announce() {
    platform::broadcastmessage(rereadmonitormessage);
}

std::int64_t tdiagnosticmonitor::handle(const platform::tmessage& message) {
    // Any other message, or a slot index of 12 or more, is ignored and answered with 0.
    if (message.message != diagnosticlinemessage || message.wparam >= slots_.size())
        return 0;
    platform::tmessagewindow& slot = *slots_[message.wparam];
    const std::string line = slot.text();
    // The slot is emptied so that the same line is not read and printed again by a later message
    // for this slot.
    slot.settext("");
    if (!line.empty())
        print(line);
    return 0;
}

void tdiagnosticmonitor::print(std::string_view line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Epoch milliseconds 1234567 give 567 here, and 7 prints as ".007" through "%03d".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(out_, "%s.%03d %.*s\n", stamp, static_cast<int>(milliseconds),
                 static_cast<int>(line.size()), line.data());
    std::fflush(out_);
}
