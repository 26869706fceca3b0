#pragma once

#include <QFont>
#include <QString>

#include <string>
#include <string_view>

// Fonts as the settings and the form descriptions name them. They use Windows face names
// ("Arial", "ＭＳ Ｐゴシック") and sizes in points or heights in pixels; here those faces resolve
// to their metric-compatible free counterparts (Liberation, IPA) and every size becomes a pixel
// size, computed at 96 pixels per inch, so that layouts come out as they were designed.

inline constexpr int fontpixelsperinch = 96;
// Face names longer than this are cut, as the settings store them.
inline constexpr int fontfacemaxlength = 255;

// The installed family that shows a stored face name. Known Windows faces map to their
// counterparts; any other name is kept (the font system then picks its nearest match).
QString fontfamily(std::string_view face);
// The face name to store for a font: the Windows face for a family that one maps to, else the
// family itself.
std::string fontfacename(const QFont& font);

// A font by face and height in pixels: a negative height is the character height (-11 is
// 11 pixels from the top of the tallest letters to the bottom of the deepest ones, without
// leading), a positive one the whole cell height; 0 means the default 8 points.
QFont makefont(std::string_view face, int height);
// A font by face and size in points.
QFont makefontpoints(std::string_view face, int points);

// Size in points of a font, rounded to whole points (a pixel size counts at 96 per inch).
int fontpoints(const QFont& font);
// Height in pixels as a negative character height.
int fontheight(const QFont& font);
// The same font with its family resolved and its size given in pixels; styles are kept.
QFont normalisedfont(const QFont& font);
