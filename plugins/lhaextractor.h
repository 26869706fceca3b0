#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lha {

// What an extraction may take. Members are streamed to disk, never held whole; the walk stops
// before it leaves less than `freemargin` bytes free on the target's file system, or once the
// bytes written pass `total`, or pass `ratio` times the archive's size after the first
// `ratiofloor` bytes (a single flat-colour picture can expand far past the ratio; only a bomb
// does so by the gigabyte). No real archive of pictures comes near these.
struct tlimits {
    std::uint64_t total = std::uint64_t{4} << 30;
    std::uint64_t ratio = 1000;
    std::uint64_t ratiofloor = std::uint64_t{64} << 20;
    std::uint64_t freemargin = std::uint64_t{256} << 20;
};

// Extracts every member of an archive below a folder (created when missing). Member paths are
// made safe first (see safename); an unsafe one is skipped and reported. Folders are walked
// without following links, so that a link already in the folder cannot lead a member elsewhere,
// and each file appears whole under its name (written beside it, then renamed). Answers one of
// the UNLHA_ codes; the report gets one line per member. An extraction stopped by a limit answers
// UNLHA_ERROR_WRITE, says which limit in the report and leaves no partial file.
int extractarchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   std::string& report, const tlimits& limits = {});

} // namespace lha
