/*
 * Turns the compose tool's command line into a tcomposeoptions value and holds its usage text.
 * Arguments are scanned left to right: flags set fields, options that take a value consume the
 * next argument, whole numbers go through parseinteger, and anything not starting with -- is
 * collected as a positional. On any failure a message is written into error and nullopt is
 * returned. Success needs exactly two positionals, picture then output, unless help was asked for.
 */
#include "tools/compose/composeoptions.h"

#include "common/textnumber.h"

#include <charconv>
#include <vector>

// The tests expect this text first after --help and also in the output of a refused command line.
const char* const composeusage =
    "usage: compose [options] <picture> <output.bmp>\n"
    "Composes one wallpaper the way panorel does and writes it as a BMP file.\n"
    "  --archive <path>       the archive holding the picture (<picture> is then the\n"
    "                         archive's folder followed by the member name)\n"
    "  --rotation <degrees>   0, 90, 180 or 270\n"
    "  --zoom <percent>       scale factor (default 100)\n"
    "  --fit <width>x<height> shrink a larger picture to this screen instead of zooming\n"
    "  --brightness <percent> 0..200 (default 100)\n"
    "  --negative  --interlace  --monochrome\n"
    "  --colorfilter <colour> a colour value 0x00BBGGRR (decimal, or hexadecimal with 0x)\n"
    "  --blur <percent>  --rgbnoise <percent>\n"
    "  --no-padding           keep the picture's own size instead of 128-pixel multiples\n"
    "  --help                 print this text\n";

namespace {

// Takes "0x" or "0X" followed by hex digits that fill the rest of the text, otherwise defers to
// parseinteger. "0x0000FF" gives 255, while "0x", "0xZZ" and "0x12g" are refused; a value past 32
// bits fails from_chars as out of range, and one above 0x7FFFFFFF becomes a negative int32 through
// the cast.
std::optional<std::int32_t> colourvalue(const std::string& text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (ec != std::errc() || end != text.data() + text.size() || text.size() == 2)
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    return parseinteger(text);
}

} // namespace

std::optional<tcomposeoptions> parsecomposeoptions(std::span<const std::string> arguments,
                                                   std::string& error) {
    tcomposeoptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Returns the next argument and advances i past it, so the loop never reads a value as an
        // option. When no argument is left it sets error and returns null; for
        // {"a.bmp","b.bmp","--rotation"}, i is 2 and nothing follows.
        auto value = [&]() -> const std::string* {
            if (i + 1 >= arguments.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        // Reads the next argument into target as a whole number and leaves target unchanged on
        // failure; the message names both the option and the text.
        auto integer = [&](std::int32_t& target) {
            const std::string* text = value();
            if (!text)
                return false;
            auto number = parseinteger(*text);
            if (!number) {
                error = arg + ": not a whole number: " + *text;
                return false;
            }
            target = *number;
            return true;
        };

        // Help returns at once, without checking positionals or reading later arguments.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        } else if (arg == "--archive") {
            const std::string* text = value();
            if (!text)
                return std::nullopt;
            options.archive = *text;
        } else if (arg == "--rotation") {
            if (!integer(options.rotation))
                return std::nullopt;
        } else if (arg == "--zoom") {
            if (!integer(options.zoom))
                return std::nullopt;
        } else if (arg == "--brightness") {
            if (!integer(options.brightness))
                return std::nullopt;
        } else if (arg == "--blur") {
            if (!integer(options.blur))
                return std::nullopt;
        } else if (arg == "--rgbnoise") {
            if (!integer(options.rgbnoise))
                return std::nullopt;
        } else if (arg == "--colorfilter") {
            const std::string* text = value();
            if (!text)
                return std::nullopt;
            auto colour = colourvalue(*text);
            if (!colour) {
                error = "--colorfilter: not a colour value: " + *text;
                return std::nullopt;
            }
            options.colorfilter = *colour;
        } else if (arg == "--fit") {
            const std::string* text = value();
            if (!text)
                return std::nullopt;
            // Splits at the first 'x': "800x600" gives 800 and 600. "800" fails because it has no
            // 'x', and "0x600" fails because the width must be positive.
            std::size_t x = text->find('x');
            auto w = x == std::string::npos ? std::nullopt : parseinteger(text->substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : parseinteger(text->substr(x + 1));
            if (!w || !h || *w <= 0 || *h <= 0) {
                error = "--fit: expected <width>x<height>, got " + *text;
                return std::nullopt;
            }
            options.screenwidth = *w;
            options.screenheight = *h;
        } else if (arg == "--negative") {
            options.negative = true;
        } else if (arg == "--interlace") {
            options.interlace = true;
        } else if (arg == "--monochrome") {
            options.monochrome = true;
        } else if (arg == "--no-padding") {
            options.padding = false;
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    // Options and positionals may be mixed in any order, because the count is checked only after
    // the whole list is read.
    if (positional.size() != 2) {
        error = "expected a picture and an output file";
        return std::nullopt;
    }
    options.picture = positional[0];
    options.output = positional[1];
    return options;
}
