/*
 * Keeps two lists of "path,weight,archive" lines, saved as element lists: the master holds every
 * file, and the work list is the current round, from which getfilename draws and which refills
 * from the master when it runs out. parsefileentry splits a line back even when paths contain
 * commas.
 */
#include "engine/globalfilelist.h"

#include "common/elementlist.h"
#include "common/linefile.h"
#include "common/textnumber.h"

#include <chrono>

namespace {

constexpr std::string_view worklistname = "profile/element_globalfilelist_work";
constexpr std::string_view masterlistname = "profile/element_globalfilelist_master";

std::vector<std::string> loadentries(std::string_view name) {
    std::vector<std::string> lines = loadelementlist(name);
    // Empty lines are dropped here, so they never become draws.
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    return lines;
}

std::string_view folderof(std::string_view path) {
    std::size_t slash = path.rfind('/');
    // The folder keeps its slash; a path without one gives an empty folder, which every path
    // starts with.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool isweight(std::string_view text) {
    return !text.empty() && parseinteger(text).has_value();
}

// A uniformly random index below n from a generator seeded from the clock at every draw.
std::size_t randomindex(std::size_t n) {
    auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::uint64_t z = static_cast<std::uint64_t>(now) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The clock count passes through xor-shift and multiply steps, and the high 64 bits of z × n
    // give an index below n: z = 2^63 picks n / 2.
    return static_cast<std::size_t>((static_cast<unsigned __int128>(z) * n) >> 64);
}

} // namespace

tfileentry parsefileentry(std::string_view line) {
    // The commas of the line, left to right.
    std::vector<std::size_t> commas;
    for (std::size_t i = line.find(','); i != std::string_view::npos; i = line.find(',', i + 1))
        commas.push_back(i);

    auto make = [line](std::size_t first, std::size_t second) {
        tfileentry entry;
        entry.path = std::string(line.substr(0, first));
        std::string_view weight = line.substr(first + 1, second - first - 1);
        entry.weight = parseinteger(weight).value_or(1);
        // A missing second comma passes line.size() as second, leaving the archive empty.
        entry.archive = second < line.size() ? std::string(line.substr(second + 1)) : std::string();
        return entry;
    };

    if (commas.size() > 2) {
        // Plain file with commas in its path: "path,weight," with the weight just before the end.
        std::size_t last = commas.back();
        std::size_t beforelast = commas[commas.size() - 2];
        // "/a/b,c.jpg,3," ends with a comma after a number, so it gives path "/a/b,c.jpg", weight
        // 3 and no archive.
        if (last + 1 == line.size() && isweight(line.substr(beforelast + 1, last - beforelast - 1)))
            return make(beforelast, last);
        // Archive member: the split whose member path lies in the archive's folder.
        for (std::size_t i = 0; i + 1 < commas.size(); ++i) {
            std::string_view weight = line.substr(commas[i] + 1, commas[i + 1] - commas[i] - 1);
            std::string_view path = line.substr(0, commas[i]);
            std::string_view archive = line.substr(commas[i + 1] + 1);
            // The member path must start with the archive's folder, as adddirectory builds member
            // paths.
            if (isweight(weight) && !archive.empty() && path.starts_with(folderof(archive)))
                return make(commas[i], commas[i + 1]);
        }
    }
    if (commas.empty()) {
        tfileentry entry;
        entry.path = std::string(line);
        return entry;
    }
    // Otherwise the first comma ends the path, e.g. "/p/x.jpg,2,/p/a.zip" gives weight 2 and
    // archive "/p/a.zip".
    return make(commas[0], commas.size() > 1 ? commas[1] : line.size());
}

std::string formatfileentry(std::string_view path, std::int32_t weight, std::string_view archive) {
    std::string line = singleline(path);
    line += ',';
    line += std::to_string(weight);
    line += ',';
    line += singleline(archive);
    return line;
}

tglobalfilelist::tglobalfilelist()
    : profile_("profile_globalfilelist"), work_(loadentries(worklistname)),
      master_(loadentries(masterlistname)) {
    getfilenametype_ = profile_.readinteger("getfilenametype", 0);
}

tglobalfilelist::~tglobalfilelist() {
    save();
}

void tglobalfilelist::save() {
    profile_.writeinteger("getfilenametype", getfilenametype_);
    profile_.save();
    saveelementlist(worklistname, work_.lines());
    saveelementlist(masterlistname, master_.lines());
}

void tglobalfilelist::addfile(std::string_view path, std::int32_t weight,
                              std::string_view archive) {
    if (weight == 0)
        return;
    std::string line = formatfileentry(path, weight, archive);
    work_.push_back(line);
    master_.push_back(std::move(line));
}

std::string tglobalfilelist::removefile(std::string_view path) {
    // Each list loses only its first line with that path, found separately; the answer is the
    // master's line, empty when absent.
    auto samepath = [path](const std::string& line) { return parsefileentry(line).path == path; };
    std::string removed;
    std::size_t position = master_.findif(samepath);
    if (position < master_.size()) {
        removed = master_.at(position);
        master_.erase(position);
    }
    position = work_.findif(samepath);
    if (position < work_.size())
        work_.erase(position);
    return removed;
}

void tglobalfilelist::clearall() {
    work_.clear();
    master_.clear();
}

bool tglobalfilelist::getfilename(std::string& path, std::string& archive) {
    if (work_.empty())
        work_.assign(master_.lines());
    if (work_.empty()) {
        path.clear();
        archive.clear();
        return false;
    }
    // Type 0 draws at random, any other type takes the front.
    std::size_t index = getfilenametype_ == 0 ? randomindex(work_.size()) : 0;
    tfileentry entry = parsefileentry(work_.at(index));
    work_.erase(index);
    // The drawn line returns to the end with weight one less, so a file of weight 3 is drawn three
    // times per round, then dropped until the refill.
    if (entry.weight > 1)
        work_.push_back(formatfileentry(entry.path, entry.weight - 1, entry.archive));
    // Refilled at once, so the work list is empty only when the master is.
    if (work_.empty())
        work_.assign(master_.lines());
    path = std::move(entry.path);
    archive = std::move(entry.archive);
    return true;
}
