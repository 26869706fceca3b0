/*
 * Parses and formats decimal numbers with std::from_chars and std::to_chars, which ignore the
 * locale. Blanks are space and tab, a leading plus is dropped because from_chars accepts only a
 * minus, and any character left over makes the parse fail.
 */
#include "common/textnumber.h"

#include <charconv>
#include <cmath>

namespace {

std::string_view trimleft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

std::string_view trimright(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::int32_t> parseinteger(std::string_view text) {
    // Only leading blanks are trimmed here, so " 12" gives 12 while "12 " fails.
    text = trimleft(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parsereal(std::string_view text) {
    text = trimright(trimleft(text));
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Overflowing text such as "1e400" fails through ec; the isfinite test rejects "inf" and
    // "nan", which from_chars accepts.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatreal(double value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}
