#pragma once

#include <filesystem>
#include <string>

namespace lha {

// Extracts every member of an archive below a folder (created when missing). Member paths are
// made safe first (see safename); an unsafe one is skipped and reported. Folders are walked
// without following links, so that a link already in the folder cannot lead a member elsewhere,
// and each file appears whole under its name (written beside it, then renamed). Answers one of
// the UNLHA_ codes; the report gets one line per member.
int extractarchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   std::string& report);

} // namespace lha
