// compose: composes one wallpaper with the engine's own controller and writes it as a BMP file,
// so that the engine can be used and measured without the user interface.
#include "engine/internalgv.h"
#include "engine/wallpapercontroler.h"
#include "platform/registry.h"
#include "tools/compose/composeoptions.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    auto options = parsecomposeoptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "compose: %s\n%s", error.c_str(), composeusage);
        return 2;
    }
    if (options->help) {
        std::fputs(composeusage, stdout);
        return 0;
    }

    // The desktop placement values that every composition writes go to a scratch store, so the
    // tool leaves the user's desktop settings alone.
    std::string scratch = (std::filesystem::temp_directory_path() / "compose-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        std::fprintf(stderr, "compose: cannot create a scratch folder\n");
        return 1;
    }
    platform::setregistrydirectory(scratch);

    int status = 0;
    try {
        tinternalgv decoder;
        twallpapercontroler controller(decoder);
        const bool autocentering = controller.autocentering;
        const bool forceautoadjust = controller.forceautoadjust;

        controller.currentfile = options->picture;
        controller.currentarchive = options->archive;
        controller.rotation = options->rotation;
        controller.zoom = options->zoom;
        controller.brightness = options->brightness;
        controller.negative = options->negative;
        controller.interlace = options->interlace;
        controller.colorfilter = options->colorfilter;
        controller.blur = options->blur;
        controller.rgbnoise = options->rgbnoise;
        controller.monochrome = options->monochrome;
        controller.virtualorigincontrol = options->padding;
        controller.forceautoadjust = options->screenwidth > 0;
        controller.screenwidth = options->screenwidth;
        controller.screenheight = options->screenheight;

        if (!controller.applywallpaper()) {
            // The controller decodes only names the decoder takes, and only files that exist.
            std::string why = decoder.failure();
            if (!decoder.issupported(options->picture))
                why = decoder.nodecoderfor(options->picture);
            else if (why.empty())
                why = "no such file";
            std::fprintf(stderr, "compose: cannot decode %s: %s\n", options->picture.c_str(),
                         why.c_str());
            status = 1;
        } else {
            controller.current.savetofile(options->output);
            std::printf("%s: %d x %d, %d bits\n", options->output.c_str(),
                        controller.current.width(), controller.current.height(),
                        controller.current.bitcount());
        }
        // The tool's options are not the user's settings.
        controller.autocentering = autocentering;
        controller.forceautoadjust = forceautoadjust;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compose: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}
