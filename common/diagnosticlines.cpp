#include "common/diagnosticlines.h"

#include "common/fieldsplitter.h"
#include "common/textnumber.h"
#include "platform/messages.h"
#include "platform/namedmapping.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The writer's process-wide state: the monitor's window and its slot windows, -1 until read.
// Atomics, because lines are written from any thread while the main window may re-read.
struct tmonitorhandles {
    std::atomic<std::int64_t> monitor{-1};
    std::array<std::atomic<std::int64_t>, diagnosticslotcount> slots;
    tmonitorhandles() {
        for (auto& slot : slots)
            slot = -1;
    }
};
tmonitorhandles handles;

// The text of a named block: at most `limit` bytes, up to its first zero; nothing when the block
// does not exist.
std::optional<std::string> mappingtext(std::string_view name, std::size_t limit) {
    platform::tnamedmapping mapping = platform::tnamedmapping::open(name);
    if (!mapping)
        return std::nullopt;
    platform::tmappedview view = mapping.map(false);
    if (!view)
        return std::string();
    const char* text = reinterpret_cast<const char*>(view.data());
    return std::string(text, ::strnlen(text, std::min(limit, view.size())));
}

} // namespace

void readmonitorhandles() {
    if (auto text = mappingtext("StdoutHWnd", 255))
        handles.monitor = parseinteger(*text).value_or(-1);
    if (auto text = mappingtext("StdoutFace", 4096)) {
        std::vector<std::string_view> fields = splitfields(*text, ',');
        for (int i = 0; i < diagnosticslotcount; ++i) {
            const std::string_view field =
                i < static_cast<int>(fields.size()) ? fields[i] : std::string_view();
            handles.slots[i] = parseinteger(field).value_or(-1);
        }
    }
}

// The writer never waits for the monitor: a monitor that does not answer at once is treated as
// one whose slots are busy.
constexpr std::chrono::milliseconds monitorpatience{250};

void writeline(std::string_view text) {
    const std::int64_t monitor = handles.monitor;
    if (!platform::iswindow(monitor))
        return;
    for (int i = 0; i < diagnosticslotcount; ++i) {
        const std::int64_t slot = handles.slots[i];
        // A slot whose handle is not a window reads as empty: the line is lost there, but the
        // monitor still hears of the slot, as it always has.
        bool timedout = false;
        if (!platform::getwindowtext(slot, 255, monitorpatience, &timedout).empty())
            continue;
        if (timedout)
            return;
        platform::setwindowtext(slot, text, monitorpatience);
        platform::postmessage(monitor, diagnosticlinemessage, static_cast<std::uint64_t>(i), 0);
        return;
    }
}
