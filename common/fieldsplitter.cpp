/*
 * Both splitters scan left to right with find, one separator at a time. The returned views point
 * into the caller's line and are valid only while that line lives.
 */
#include "common/fieldsplitter.h"

std::string_view splitfield(std::string_view line, int index, char separator) {
    if (index < 0 || index >= maximumfields)
        return {};
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        std::size_t comma = line.find(separator, start);
        // Too few separators: index 2 of "a,b" finds none after position 2 and returns empty.
        if (comma == std::string_view::npos)
            return {};
        start = comma + 1;
    }
    std::size_t end = line.find(separator, start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::vector<std::string_view> splitfields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The last field keeps any further separators: a 30-field line gives 24 fields, the 24th
    // holding fields 24 to 30 joined.
    while (static_cast<int>(fields.size()) < maximumfields) {
        std::size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}
