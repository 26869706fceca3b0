#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Plain text files of lines, as profile files and element lists are kept: CR LF line ends on
// write, LF or CR LF accepted on read.

// The lines of a file; a missing or unreadable file has none.
std::vector<std::string> readlines(const std::filesystem::path& file);

// Replaces the file with the lines, creating its folder chain first. The write is atomic: a
// failure (folder removed, disk full) keeps the old file intact, writes a diagnostic line and
// answers false.
bool writelines(const std::filesystem::path& file, std::span<const std::string> lines);

// Keeps a text destined for one line of such a file on one line: CR and LF become blanks.
std::string singleline(std::string_view text);
