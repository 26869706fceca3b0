#include "engine/sdcthread.h"

#include "common/diagnosticlines.h"
#include "engine/desktopsettings.h"

tsdcthread::tsdcthread(std::atomic<bool>& idle, mainthreadposter post)
    : idle_(idle), post_(std::move(post)) {}

tsdcthread::~tsdcthread() {
    if (worker_.joinable())
        worker_.join();
}

void tsdcthread::executesdc(std::int32_t color) {
    writeline("{SDC Thread} - Execute SDC");
    if (worker_.joinable())
        worker_.join();
    idle_ = false;
    // The completion may run after this object is gone (it is posted); it touches only the
    // owner's flag, which outlives it.
    worker_ = std::thread([idle = &idle_, post = post_, color] {
        desktopsettings::setdesktopcolor(color);
        auto complete = [idle] { *idle = true; };
        if (post)
            post(complete);
        else
            complete();
    });
}
