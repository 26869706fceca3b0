/*
 * Maps between stored Windows face names and installed families through one alias table, and turns
 * the settings' sizes into Qt pixel sizes at a fixed 96 per inch. fontfamily and fontfacename walk
 * the table in opposite directions. makefont, makefontpoints, fontpoints and fontheight convert
 * sizes. normalisedfont combines the two, so a font read back yields the same stored name and
 * height.
 */
#include "common/fontface.h"

#include <QFontMetrics>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

struct tfacealias {
    std::string_view face;
    const char* family;
};

// The first entry for a family is the face name written back for it.
constexpr std::array<tfacealias, 10> aliases = {{
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"ＭＳ ＵＩ Gothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
    {"IPA Pゴシック", "IPAPGothic"},
}};

// Windows' MulDiv: the product divided with rounding half away from zero.
int muldiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Example: muldiv(11, 96, 72) is (1056 + 36) / 72 = 15.
    const long long q = (std::llabs(p) + c / 2) / c;
    return static_cast<int>(p < 0 ? -q : q);
}

int pixelsforpoints(int points) {
    // At least one pixel. 8 points gives (768 + 36) / 72 = 11 pixels.
    return std::max(1, muldiv(points, fontpixelsperinch, 72));
}

} // namespace

QString fontfamily(std::string_view face) {
    for (const tfacealias& alias : aliases) {
        if (alias.face == face) {
            return QString::fromUtf8(alias.family);
        }
    }
    return QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
}

std::string fontfacename(const QFont& font) {
    const QString family = font.family();
    for (const tfacealias& alias : aliases) {
        if (family == QLatin1String(alias.family)) {
            return std::string(alias.face);
        }
    }
    return family.toStdString();
}

QFont makefont(std::string_view face, int height) {
    QFont font(fontfamily(face));
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // A cell height: scale the character height by the face's own leading.
        font.setPixelSize(height);
        const int cell = QFontMetrics(font).height();
        if (cell > height) {
            // First guess scales height by height over cell, then shrinks a pixel at a time until
            // the cell fits: height 20 with a 23-pixel cell tries (400 + 11) / 23 = 17.
            int pixels = std::max(1, muldiv(height, height, cell));
            font.setPixelSize(pixels);
            while (pixels > 1 && QFontMetrics(font).height() > height) {
                font.setPixelSize(--pixels);
            }
        }
    } else {
        font.setPixelSize(pixelsforpoints(8));
    }
    return font;
}

QFont makefontpoints(std::string_view face, int points) {
    QFont font(fontfamily(face));
    font.setPixelSize(pixelsforpoints(points));
    return font;
}

int fontpoints(const QFont& font) {
    if (font.pixelSize() > 0) {
        return muldiv(font.pixelSize(), 72, fontpixelsperinch);
    }
    // A font sized in points keeps that size, rounded to the nearest whole point.
    return static_cast<int>(std::lround(font.pointSizeF()));
}

int fontheight(const QFont& font) {
    if (font.pixelSize() > 0) {
        return -font.pixelSize();
    }
    // Points become pixels at 96 per inch: 9 points gives 12, returned as -12.
    return -std::max(1, static_cast<int>(std::lround(font.pointSizeF() * fontpixelsperinch / 72)));
}

QFont normalisedfont(const QFont& font) {
    QFont result(font);
    result.setFamily(fontfamily(fontfacename(font)));
    result.setPixelSize(-fontheight(font));
    return result;
}
