#pragma once

#include <cstdint>
#include <functional>

// The events of the decoders. The sender is the object that raises the event (a plug-in host or
// the decoder front end); receivers compare it with the objects they know, if they care.
using tnotifyevent = std::function<void(const void* sender)>;
using tprogressevent =
    std::function<void(const void* sender, std::int64_t position, std::int64_t total)>;
