/*
 * Reads and writes text files as vectors of lines: readlines splits the whole file at LF and drops
 * one CR before it, writelines joins the lines with CR LF and hands the result to
 * platform::writefileatomically after making the parent folders.
 */
#include "common/linefile.h"

#include "common/diagnosticlines.h"
#include "platform/atomicfile.h"

#include <fstream>
#include <iterator>
#include <system_error>

std::vector<std::string> readlines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return lines;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    // A final LF adds no empty line: a LF LF b LF gives "a", "" and "b".
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t stop = end;
        if (stop > start && content[stop - 1] == '\r')
            --stop;
        lines.emplace_back(content, start, stop - start);
        start = end + 1;
    }
    return lines;
}

bool writelines(const std::filesystem::path& file, std::span<const std::string> lines) {
    std::size_t total = 0;
    // Two bytes per line for CR LF, so the reserve fits exactly.
    for (const auto& line : lines)
        total += line.size() + 2;
    std::string content;
    content.reserve(total);
    for (const auto& line : lines) {
        content += line;
        content += "\r\n";
    }

    // A failed folder creation shows up as a failed write just below.
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);

    std::string error;
    if (platform::writefileatomically(file, content, &error))
        return true;
    writeline("{Profiler} - Cannot Save " + file.string() + ": " + error + " (Error)");
    return false;
}

std::string singleline(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\r' || c == '\n')
            c = ' ';
    return result;
}
