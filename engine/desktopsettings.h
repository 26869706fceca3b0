#pragma once

#include <cstdint>

// What the main program writes into the desktop settings of the current user: the wallpaper
// placement values that accompany every application of a wallpaper, and the desktop background
// colour. All values are strings under "Control Panel\desktop" in the registry store.
namespace desktopsettings {

// "TileWallpaper" ("1"/"0"), "WallPaperOriginX", "WallPaperOriginY" and "WallPaperStyle" ("0").
void writeplacement(bool tile, std::int32_t originx, std::int32_t originy);
// "WallPaperOriginX" or "WallPaperOriginY" alone.
void writeoriginx(std::int32_t originx);
void writeoriginy(std::int32_t originy);

// Sets the desktop background colour (stored as "Background" under "control panel\colors" and
// painted on the root window) when it differs from the current one; answers whether it did.
bool setdesktopcolor(std::int32_t color);

} // namespace desktopsettings
