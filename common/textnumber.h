#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers as the profile files hold them: decimal text, independent of the user's locale.

// A signed 32-bit decimal integer: optional leading blanks, an optional sign, digits and nothing
// else. Anything else, or a value out of range, is not an integer.
std::optional<std::int32_t> parseinteger(std::string_view text);

// A finite decimal real ("1.5", "-2", "3e-4"), with optional leading and trailing blanks.
std::optional<double> parsereal(std::string_view text);

// The shortest general form of a real with at most 15 significant digits ("0.1", "1e+20").
std::string formatreal(double value);
