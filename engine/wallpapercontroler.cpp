/*
 * Decodes a picture through the shared decoder and runs rotation, zoom, negative and brightness on
 * the decoder's working bitmap. Padding or centring and the remaining effects then run on a copy,
 * which becomes current while the old current moves to past. showfile copies a picture's stored
 * properties from the profiler into the public fields and calls applywallpaper. applywallpaper
 * writes the desktop placement, brackets the work with the change events and calls compose.
 * Settings are read from the profile at construction and written back on destruction.
 */
#include "engine/wallpapercontroler.h"

#include "common/diagnosticlines.h"
#include "common/displaymetrics.h"
#include "common/effects.h"
#include "common/profiler.h"
#include "engine/desktopsettings.h"
#include "engine/picturedecoder.h"
#include "engine/wallpaperprofiler.h"
#include "platform/asciicase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

bool exists(std::string_view path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(path), ec);
}

std::string filenamepart(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

twallpapercontroler::twallpapercontroler(tpicturedecoder& decoder)
    : decoder_(decoder), profile_("profile_wallpapercontroler"), sdc_(idle_) {
    autocentering = profile_.readbool("autocentering", true);
    forceautoadjust = profile_.readbool("forceautoadjust", false);
    // Every start begins with padding on, whatever was stored; the session's value is written
    // back at the end.
    virtualorigincontrol = profile_.readbool("virtualorigincontrol", true);
    virtualorigincontrol = true;

    tdisplaymetrics metrics = displaymetrics();
    screenwidth = metrics.screenwidth;
    screenheight = metrics.screenheight;

    // A past.bmp that cannot be read (a broken file) counts as absent rather than stopping the
    // program at start.
    std::filesystem::path pastfile = profiledirectory() / "past.bmp";
    // The hand-off counter starts at 2, or at 1 when past.bmp loads, and each successful showfile
    // lowers it. OnHandOff therefore first runs on the first picture when a past bitmap exists,
    // and on the second otherwise.
    pendingchanges = 2;
    std::error_code ec;
    if (std::filesystem::is_regular_file(pastfile, ec)) {
        try {
            current.loadfromfile(pastfile);
            pendingchanges = 1;
        } catch (const std::exception&) {
            current.assignnull();
            writeline("{Panorel} - Cannot Read past.bmp (Error)");
        }
    }
}

twallpapercontroler::~twallpapercontroler() {
    profile_.writebool("autocentering", autocentering);
    profile_.writebool("forceautoadjust", forceautoadjust);
    profile_.writebool("virtualorigincontrol", virtualorigincontrol);
}

std::int32_t twallpapercontroler::fitpercentage(int picturewidth, int pictureheight,
                                                int screenwidth, int screenheight) {
    // Example: 3840×2160 on a 1920×1080 screen gives rx = ry = 0.5, so 50. For 7680×2160, rx is
    // 0.25 and ry is 0.5, and the smaller ratio gives 25.
    if (picturewidth == 0 || pictureheight == 0)
        return 100;
    float rx = static_cast<float>(screenwidth) / static_cast<float>(picturewidth);
    float ry = static_cast<float>(screenheight) / static_cast<float>(pictureheight);
    return static_cast<std::int32_t>(std::trunc(static_cast<double>(std::min(rx, ry)) * 100.0));
}

bool twallpapercontroler::applywallpaper() {
    // A named file fails only when neither it nor its archive exists, and it returns before any
    // event fires. An empty file name means no picture and is let through.
    if (!currentfile.empty() && !exists(currentfile) && !exists(currentarchive))
        return false;

    std::error_code ec;
    std::filesystem::create_directories(profiledirectory(), ec);
    if (OnChanging)
        OnChanging(*this);

    bool result = false;
    try {
        // The placement is written before composing, so it reaches the desktop settings even when
        // decoding then fails.
        desktopsettings::writeplacement(tile, originx, originy);
        if (currentfile.empty()) {
            // With no picture, the composed files in the profile folder are removed and the call
            // succeeds; removal errors are absorbed by ec.
            for (const char* name : {"material.bmp", "processed.bmp", "infomation_material"})
                std::filesystem::remove(profiledirectory() / name, ec);
            result = true;
        } else {
            result = compose();
        }
        if (result && OnSPIDriving)
            OnSPIDriving(*this);
    } catch (...) {
        if (OnChanged)
            OnChanged(*this);
        throw;
    }
    if (OnChanged)
        OnChanged(*this);
    return result;
}

// Decodes the current file and runs the property steps on the decoder's working picture.
bool twallpapercontroler::compose() {
    if (!decoder_.issupported(currentfile))
        return false;
    // A file missing on disk is taken to live in the archive, where only its file-name part is
    // looked up.
    bool decoded = exists(currentfile)
                       ? decoder_.decodefile(currentfile)
                       : decoder_.decodefromarchive(currentarchive, filenamepart(currentfile));
    if (!decoded)
        return false;

    // The working picture is cleared whatever happens next, as the decoder's bitmap is only
    // borrowed for the composition.
    struct release {
        tpicturedecoder& decoder;
        ~release() { decoder.clear(); }
    } releaser{decoder_};

    material = decoder_.bitmap();
    if (OnEffecting)
        OnEffecting(*this);

    ::rotate(decoder_.bitmap(), rotation);

    // Without a known screen (no display) there is nothing to fit to.
    std::int32_t percentage = zoom;
    const tbitmapex& rotated = decoder_.bitmap();
    // The fit replaces the stored zoom only when a side exceeds the screen. For example, 3840×2160
    // on 1920×1080 turns zoom 100 into 50, applied as 50 / 100.0 = 0.5.
    if (forceautoadjust && screenwidth > 0 && screenheight > 0 &&
        (rotated.width() > screenwidth || rotated.height() > screenheight))
        percentage = fitpercentage(rotated.width(), rotated.height(), screenwidth, screenheight);
    decoder_.zoom(percentage / 100.0);

    if (negative)
        ::negative(decoder_.bitmap());
    decoder_.brightness(brightness);

    tbitmapex picture = decoder_.bitmap();
    tbitmapex composed = picture;
    if (virtualorigincontrol) {
        // The padding around the picture is black: the padded bitmap starts zero-filled.
        tbitmapex padded;
        padto128(padded, picture);
        composed = padded;
        desktopsettings::writeoriginx(0);
        desktopsettings::writeoriginy(0);
    } else if (autocentering) {
        // An origin of 0 counts as unset and is centred. A 1280-pixel-wide picture on a 1920
        // screen gets (1920 − 1280) / 2 = 320; a wider picture gets a negative origin.
        if (originx == 0)
            desktopsettings::writeoriginx((screenwidth - picture.width()) / 2);
        if (originy == 0)
            desktopsettings::writeoriginy((screenheight - picture.height()) / 2);
    }

    if (interlace)
        ::interlace(composed);
    if (colorfilter != -1)
        ::colorfilter(composed, colorfilter);
    if (blur >= 1)
        ::blur(composed, blur);
    if (rgbnoise >= 1)
        ::rgbnoise(composed, rgbnoise);
    if (monochrome)
        ::monochrome(composed);

    // The swap comes only after every effect has run, so an exception leaves current and past as
    // they were.
    past = current;
    current = composed;
    return true;
}

bool twallpapercontroler::showfile(std::string_view path, std::string_view archive,
                                   twallpaperprofiler& profiler,
                                   std::int32_t standarddesktopcolor) {
    previousfile = currentfile;
    previousarchive = currentarchive;
    profiler.lookup(path);
    const twallpaperrecord& record = profiler.current();
    const twallpaperproperties& p = record.properties;

    tag = 0;
    currentfile = std::string(path);
    currentarchive = std::string(archive);
    tile = p.tile || platform::asciilower(path).find("/tile/") != std::string::npos;
    rotation = p.rotation;
    zoom = p.zoom;
    originx = p.originx;
    originy = p.originy;
    brightness = p.brightness;
    negative = p.negative;
    interlace = p.interlace;
    colorfilter = p.colorfilter;
    blur = p.blur;
    rgbnoise = p.rgbnoise;
    monochrome = p.monochrome;
    // An empty path takes the caller's standard desktop colour instead of the record's.
    backgroundcolor = path.empty() ? standarddesktopcolor : p.backgroundcolor;

    if (!applywallpaper())
        return false;
    // The previous pair was saved before the fields were overwritten, so it holds the picture
    // shown before this call even when applying fails.
    --pendingchanges;
    writeline("{Panorel} - Primary Bitmap Set is Changed");
    if (pendingchanges <= 0 && OnHandOff)
        OnHandOff(*this);
    return true;
}
