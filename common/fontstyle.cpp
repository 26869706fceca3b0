/*
 * Converts font styles between the four-flag struct, a packed integer with one bit per flag, and
 * the bold, italic, underline and strike-out settings of a QFont.
 */
#include "common/fontstyle.h"

#include <QFont>

namespace {

constexpr std::int32_t boldbit = 0x0001;
constexpr std::int32_t italicbit = 0x0010;
constexpr std::int32_t underlinebit = 0x0100;
constexpr std::int32_t strikeoutbit = 0x1000;

} // namespace

std::int32_t packfontstyle(const tfontstyles& s) {
    return (s.bold ? boldbit : 0) | (s.italic ? italicbit : 0) | (s.underline ? underlinebit : 0) |
           (s.strikeout ? strikeoutbit : 0);
}

tfontstyles unpackfontstyle(std::int32_t packed) {
    // Other bits are dropped: 0x0003 unpacks to bold alone, so repacking it gives 1.
    return {(packed & boldbit) != 0, (packed & italicbit) != 0, (packed & underlinebit) != 0,
            (packed & strikeoutbit) != 0};
}

tfontstyles fontstylesof(const QFont& font) {
    return {font.bold(), font.italic(), font.underline(), font.strikeOut()};
}

void applyfontstyles(QFont& font, const tfontstyles& styles) {
    font.setBold(styles.bold);
    font.setItalic(styles.italic);
    font.setUnderline(styles.underline);
    font.setStrikeOut(styles.strikeout);
}
