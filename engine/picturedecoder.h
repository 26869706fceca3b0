#pragma once

#include <string_view>

class tbitmapex;

// The decoding side that the wallpaper controller drives: the decoder front end provides it.
// Every decode answers false rather than raising and keeps the previous picture on failure.
class tpicturedecoder {
public:
    virtual ~tpicturedecoder() = default;

    // True when some decoder takes files of this name's extension.
    virtual bool issupported(std::string_view filename) = 0;
    virtual bool decodefile(std::string_view filename) = 0;
    virtual bool decodefromarchive(std::string_view archive, std::string_view member) = 0;
    // Resamples the picture by a factor (1 does nothing) with the configured stretch mode.
    virtual void zoom(double factor) = 0;
    // Scales every channel by percent / 100; 100, negative values and values above 200 do
    // nothing.
    virtual void brightness(int percent) = 0;
    // The working picture that decodes write into.
    virtual tbitmapex& bitmap() = 0;
    // Releases the working picture (it becomes the empty default picture).
    virtual void clear() = 0;
};
