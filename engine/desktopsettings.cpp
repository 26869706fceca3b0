/*
 * Writes the wallpaper placement values through a registry object made for each call, and sets the
 * desktop colour only when it differs from the present one.
 */
#include "engine/desktopsettings.h"

#include "platform/desktopcolor.h"
#include "platform/registry.h"

#include <string>

namespace desktopsettings {

namespace {

constexpr std::string_view desktopkey = "Control Panel\\desktop";

// Every value lands under the current user's hive at the desktop key.
void write(platform::tregistry& registry, std::string_view name, std::string_view value) {
    registry.writestring(platform::thive::currentuser, desktopkey, name, value);
}

} // namespace

void writeplacement(bool tile, std::int32_t originx, std::int32_t originy) {
    platform::tregistry registry;
    write(registry, "TileWallpaper", tile ? "1" : "0");
    write(registry, "WallPaperOriginX", std::to_string(originx));
    write(registry, "WallPaperOriginY", std::to_string(originy));
    write(registry, "WallPaperStyle", "0");
}

void writeoriginx(std::int32_t originx) {
    platform::tregistry registry;
    write(registry, "WallPaperOriginX", std::to_string(originx));
}

void writeoriginy(std::int32_t originy) {
    platform::tregistry registry;
    write(registry, "WallPaperOriginY", std::to_string(originy));
}

// Compares against platform::desktopcolor() first, so repeating the current colour writes nothing
// and answers false.
bool setdesktopcolor(std::int32_t color) {
    if (color == platform::desktopcolor())
        return false;
    platform::setdesktopcolor(color);
    return true;
}

} // namespace desktopsettings
