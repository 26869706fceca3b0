#pragma once

#include <functional>
#include <string_view>

namespace platform {

// Where the platform layer tells about a problem that it handled by itself, such as a malformed
// message that it dropped: one line, by default on standard error. A program may route these
// lines elsewhere (and tests catch them) by setting its own receiver; an empty one restores the
// default. The receiver may be called on any thread that uses the layer.
void reportproblem(std::string_view line);
void setproblemreceiver(std::function<void(std::string_view)> receiver);

} // namespace platform
