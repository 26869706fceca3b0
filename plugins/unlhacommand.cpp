/*
 * Runs one archiver command line. The line is split into words, switches beginning with '-' are
 * dropped, and the archive path is taken, rejoining blank-separated words when unquoted.
 * Extraction is handed to extractarchive with the remaining words as the target folder. Adding
 * first reads any existing archive in full, then merges the named files into it by file name. The
 * new archive is written atomically, and for "m" the source files are deleted only after that
 * write succeeded.
 */
#include "plugins/unlhacommand.h"

#include "engine/unlha32abi.h"
#include "platform/atomicfile.h"
#include "plugins/lhaextractor.h"
#include "plugins/lhareader.h"
#include "plugins/lhawriter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include <fnmatch.h>
#include <sys/stat.h>

namespace lha {

namespace {

namespace fs = std::filesystem;

// The test ignores case, so "DATA.LZH" is an archive name.
bool isarchivename(std::string_view word) {
    if (word.size() < 4)
        return false;
    std::string tail(word.substr(word.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".lzh" || tail == ".lha";
}

// The archive's words: one quoted word, or unquoted words up to the one ending in ".lzh" or
// ".lha", so that a path with blanks written without quotes still reads as one path.
std::string takearchive(const std::vector<tword>& words, std::size_t& at) {
    // A quoted word, or one already ending in the suffix, is taken alone.
    if (words[at].quoted || isarchivename(words[at].text))
        return words[at++].text;
    // Words my, files.lzh and out/ give "my files.lzh", with at moved to out/. A quoted word ends
    // the search.
    for (std::size_t end = at; end < words.size() && !words[end].quoted; ++end) {
        if (isarchivename(words[end].text)) {
            std::string joined;
            for (std::size_t i = at; i <= end; ++i)
                joined += (i > at ? " " : "") + words[i].text;
            at = end + 1;
            return joined;
        }
    }
    // When no word up to there ends in the suffix, the single first word is the archive.
    return words[at++].text;
}

// The files a word names: the file itself, or the files of its folder that match its last
// part's pattern. As on the systems LHA comes from, "*.*" takes every file, with a dot or not.
std::vector<fs::path> expand(const std::string& word) {
    std::vector<fs::path> files;
    fs::path path(word);
    std::string pattern = path.filename().string();
    std::error_code ec;
    if (pattern.find_first_of("*?") == std::string::npos) {
        // A name without wildcards is kept only when it is a regular file; folders and missing
        // names give nothing.
        if (fs::is_regular_file(path, ec))
            files.push_back(path);
        return files;
    }
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // With the error-code overload, an unreadable folder yields an empty iteration rather than an
    // exception.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        std::string name = item.path().filename().string();
        if (!item.is_regular_file(ec))
            continue;
        if (pattern == "*.*" || pattern == "*" || ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            files.push_back(item.path());
    }
    // Directory order is unspecified, so the matches are sorted to make the stored order
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<fs::path> expandall(const std::vector<tword>& words, std::size_t at) {
    std::vector<fs::path> files;
    bool missing = false;
    bool anyquoted = false;
    for (std::size_t i = at; i < words.size(); ++i) {
        std::vector<fs::path> some = expand(words[i].text);
        missing = missing || some.empty();
        anyquoted = anyquoted || words[i].quoted;
        files.insert(files.end(), some.begin(), some.end());
    }
    // Unquoted words that name nothing alone may be one path with blanks.
    if (missing && !anyquoted && words.size() - at > 1) {
        std::string joined;
        for (std::size_t i = at; i < words.size(); ++i)
            joined += (i > at ? " " : "") + words[i].text;
        std::vector<fs::path> whole = expand(joined);
        if (!whole.empty())
            return whole;
    }
    return files;
}

std::int64_t modificationtime(const fs::path& file) {
    struct stat status {};
    // A file whose status cannot be read is stored with time 0.
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : 0;
}

int addfiles(const fs::path& archive, const std::vector<fs::path>& found, bool move,
             std::string& report) {
    std::error_code ec;
    // The archive itself, and any file named twice, is taken once at most.
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    for (const fs::path& file : found) {
        fs::path canonical = fs::weakly_canonical(file, ec);
        // exists is checked first because equivalent reports an error when either path is missing.
        if (fs::exists(archive, ec) && fs::equivalent(file, archive, ec))
            continue;
        // Duplicates are recognised by weakly canonical path, so "./a" and "a" count once.
        if (seen.insert(canonical).second)
            files.push_back(file);
    }
    if (files.empty()) {
        report += "no files to add\n";
        return UNLHA_ERROR_NOFILES;
    }
    std::vector<tmember> members;
    if (fs::exists(archive, ec)) {
        std::string error;
        bool whole = readarchive(
            archive,
            [&](const tentry& entry, std::span<const std::uint8_t> data) {
                // Only regular entries of the old archive are carried over into the rewritten one.
                if (entry.regular)
                    members.push_back({entry.name, entry.mtime, {data.begin(), data.end()}});
                return true;
            },
            &error);
        if (!whole) {
            // A damaged archive is left as it is, and so are the files.
            report += "archive damaged, nothing changed: " + error + "\n";
            return UNLHA_ERROR_ARCHIVE;
        }
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // End of file is the normal end of the read; a stream that failed without reaching it was
        // never opened or broke off. The archive is not yet touched.
        if (!in && !in.eof()) {
            report += "cannot read: " + file.string() + "\n";
            return UNLHA_ERROR_WRITE;
        }
        // Members are stored by file name only, replacing a member of the same name in place.
        tmember member{file.filename().string(), modificationtime(file), std::move(bytes)};
        auto same = std::find_if(members.begin(), members.end(),
                                 [&](const tmember& m) { return m.name == member.name; });
        // Files of the same name from different folders collide here: the later one replaces the
        // earlier.
        if (same != members.end())
            *same = std::move(member);
        else
            members.push_back(std::move(member));
        report += "added: " + file.filename().string() + "\n";
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = writearchive(members);
    } catch (const std::length_error& error) {
        report += std::string("cannot store: ") + error.what() + "\n";
        return UNLHA_ERROR_WRITE;
    }
    std::string error;
    // Files are deleted only after the new archive is fully in place, so a failed write loses none
    // of them.
    if (!platform::writefileatomically(
            archive, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            &error)) {
        report += "cannot write the archive: " + error + "\n";
        return UNLHA_ERROR_WRITE;
    }
    int result = UNLHA_SUCCESS;
    if (move) {
        for (const fs::path& file : files) {
            // A file that cannot be deleted is reported and makes the answer an error, but the
            // archive already holds it.
            if (!fs::remove(file, ec)) {
                report += "cannot delete: " + file.string() + "\n";
                result = UNLHA_ERROR_WRITE;
            }
        }
    }
    return result;
}

} // namespace

std::vector<tword> splitwords(std::string_view line) {
    std::vector<tword> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size())
            break;
        tword word;
        // An unclosed quote runs to the end of the line. After a closing quote the next character
        // starts a new word, so "a b"c gives a b and c.
        if (line[at] == '"') {
            word.quoted = true;
            std::size_t end = line.find('"', at + 1);
            if (end == std::string_view::npos)
                end = line.size();
            word.text = line.substr(at + 1, end - at - 1);
            at = end + 1;
        } else {
            std::size_t end = line.find_first_of(" \t", at);
            if (end == std::string_view::npos)
                end = line.size();
            word.text = line.substr(at, end - at);
            at = end;
        }
        words.push_back(std::move(word));
    }
    return words;
}

int runcommand(std::string_view commandline, std::string& report) {
    std::vector<tword> all = splitwords(commandline);
    std::vector<tword> words;
    // Unquoted words beginning with '-' are switches and are ignored; a quoted "-x" stays a word.
    for (const tword& word : all)
        if (word.quoted || word.text.empty() || word.text[0] != '-')
            words.push_back(word);
    // At least a command and an archive are needed.
    if (words.size() < 2) {
        report += "usage: x <archive> <folder>/ | m <archive> <files>\n";
        return UNLHA_ERROR_COMMAND;
    }
    std::string command = words[0].text;
    // Commands are matched without regard to case.
    std::transform(command.begin(), command.end(), command.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t at = 1;
    fs::path archive = takearchive(words, at);
    if (command == "x" || command == "e") {
        std::string folder = ".";
        // Without a folder word, the archive is unpacked into the current folder; several words
        // are rejoined with single blanks.
        if (at < words.size()) {
            folder = words[at].text;
            for (std::size_t i = at + 1; i < words.size(); ++i)
                folder += " " + words[i].text;
        }
        return extractarchive(archive, folder, report);
    }
    if (command == "m" || command == "a") {
        if (at >= words.size()) {
            report += "no files named\n";
            return UNLHA_ERROR_NOFILES;
        }
        // Only "m" deletes the added files afterwards; "a" leaves them.
        return addfiles(archive, expandall(words, at), command == "m", report);
    }
    report += "unknown command: " + words[0].text + "\n";
    return UNLHA_ERROR_COMMAND;
}

} // namespace lha
