#pragma once

#include <string_view>
#include <vector>

// Profile files and element lists hold comma-separated fields without quoting or escaping. The
// splitter cuts a line at a separator into at most `maximumfields` fields, left to right.
inline constexpr int maximumfields = 24;

// Field `index` (from 0): the text between the index-th and the (index+1)-th separator, or up to
// the end of the line when no further separator follows. Fields past the last one, and every
// field past the 24th, are empty. A line without a separator is field 0 alone.
std::string_view splitfield(std::string_view line, int index, char separator = ',');

// The first `maximumfields` fields of a line (at least one: the line itself may be empty).
std::vector<std::string_view> splitfields(std::string_view line, char separator = ',');
