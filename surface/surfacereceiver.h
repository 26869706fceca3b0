#pragma once

#include "surface/surfaceslots.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The viewer's side of the hand-off: the surface transfer (0x06A2 then 0x06A0 per slot) and the
// applet pictures (0x06AB), which name a file through a shared block and arrive scrambled.
class tsurfacereceiver {
public:
    static constexpr int maxappletside = 4096;

    explicit tsurfacereceiver(tsurfaceslots& slotbitmaps) : slotbitmaps_(slotbitmaps) {}

    // Slot 1 has arrived: the transfer is complete.
    std::function<void()> ontransfercomplete;
    // An unscrambled Varir picture of width × height, the Varir sound, the sakura picture of
    // width × height; each answers whether it could be used.
    std::function<bool(std::span<const std::uint8_t>, int, int)> onvarirpicture;
    std::function<void(std::vector<std::uint8_t>)> onvarirsound;
    std::function<bool(std::span<const std::uint8_t>, int, int)> onsakurapicture;
    // The Varir menu command on (a picture arrived) or off (an applet message failed).
    std::function<void(bool)> onvarircommand;

    // Handles 0x06A2, 0x06A0 and 0x06AB; false for any other message.
    bool handle(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);
    // The answer to the message just handled: 1 when it was carried out, 0 when it was refused,
    // so that a sender can tell the user.
    std::int64_t answer() const { return answer_; }

private:
    bool applet(std::uint64_t wparam, std::int64_t lparam);
    bool copyslot(unsigned slot, std::int64_t count);

    tsurfaceslots& slotbitmaps_;
    std::int64_t answer_ = 0;
};
