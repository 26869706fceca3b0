#pragma once

#include "common/profiler.h"
#include "engine/entrylist.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the global file list: the picture's path (for an archive member, the archive's
// folder followed by the member name), the draws left in this pass, and the archive that holds
// the picture (empty for a plain file). Stored as "path,weight,archive".
struct tfileentry {
    std::string path;
    std::int32_t weight = 1;
    std::string archive;
};

// Reads an entry line. The format has no escaping, so a comma inside a path would shift the
// fields; the weight is therefore located as the numeric field that splits the line into a path
// and an archive path that fit together (the member's path lies in the archive's folder), which
// reads every line this program writes, commas in paths included. A weight that is not a number
// reads as 1.
tfileentry parsefileentry(std::string_view line);
std::string formatfileentry(std::string_view path, std::int32_t weight, std::string_view archive);

// The pool from which every wallpaper change draws: the master list holds every picture as last
// rebuilt, the work list the entries not yet used up in this pass. Both are kept as element lists
// and survive restarts.
class tglobalfilelist {
public:
    tglobalfilelist();
    ~tglobalfilelist();
    tglobalfilelist(const tglobalfilelist&) = delete;
    tglobalfilelist& operator=(const tglobalfilelist&) = delete;

    // Appends the entry to the work list and to the master list; a weight of 0 adds nothing.
    void addfile(std::string_view path, std::int32_t weight, std::string_view archive);
    // Deletes the first master entry of the path and answers its line (empty when there is
    // none), then deletes the first work entry of the path.
    std::string removefile(std::string_view path);
    void clearall();
    // Draws the next entry: at random (reseeded from the clock) when getfilenametype is 0, else
    // the first one. An entry of weight w comes back w times per pass; an emptied work list is
    // refilled from the master list. Answers false, with empty texts, when both lists are empty.
    bool getfilename(std::string& path, std::string& archive);

    // Writes the setting and both lists now (the destructor does it too).
    void save();

    std::int32_t getfilenametype() const { return getfilenametype_; }
    void setgetfilenametype(std::int32_t type) { getfilenametype_ = type; }

    // The decoders' accepted extensions with their dots (".jpg"); filled before each rebuild.
    std::vector<std::string> extensionfilter;

    const tentrylist& work() const { return work_; }
    const tentrylist& master() const { return master_; }

private:
    tprofiler profile_;
    tentrylist work_;
    tentrylist master_;
    std::int32_t getfilenametype_ = 0;
};
