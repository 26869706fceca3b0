#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What the compose tool is asked to do: one picture (or archive member), its property fields
// and where the composed BMP goes.
struct tcomposeoptions {
    std::string picture;
    std::string archive;
    std::string output;
    std::int32_t rotation = 0;
    std::int32_t zoom = 100;
    std::int32_t brightness = 100;
    bool negative = false;
    bool interlace = false;
    std::int32_t colorfilter = -1;
    std::int32_t blur = 0;
    std::int32_t rgbnoise = 0;
    bool monochrome = false;
    bool padding = true;
    int screenwidth = 0; // fit to this screen when the picture is larger (0: no fitting)
    int screenheight = 0;
    bool help = false; // --help: print the usage, nothing else
};

// Reads the command line (without the program name). Nothing, with a message in `error`, when
// it is not understood.
std::optional<tcomposeoptions> parsecomposeoptions(std::span<const std::string> arguments,
                                                   std::string& error);

extern const char* const composeusage;
