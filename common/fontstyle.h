#pragma once

#include <cstdint>

class QFont;

// Font styles as stored in settings: the sum of bold 1, italic 16, underline 256, strike-out 4096.
struct tfontstyles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;

    bool operator==(const tfontstyles&) const = default;
};

std::int32_t packfontstyle(const tfontstyles& styles);
tfontstyles unpackfontstyle(std::int32_t packed);

tfontstyles fontstylesof(const QFont& font);
void applyfontstyles(QFont& font, const tfontstyles& styles);
