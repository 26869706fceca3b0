/*
 * Tests for the entry list and the global file list. tentrylist is checked against a plain vector
 * under random erases and appends. parsefileentry and formatfileentry are checked on lines whose
 * paths hold commas. tglobalfilelist is driven through ordered and weighted random draws, empty
 * lists, removal, and reloading of its saved master list and draw type.
 */
#include "common/elementlist.h"
#include "engine/globalfilelist.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

TEST(entrylist, keepsOrderThroughErasesAndAppends) {
    // Mirrors every operation on a plain vector and compares.
    tentrylist list;
    std::vector<std::string> mirror;
    // The fixed seed makes the erase and append sequence repeatable, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // About one step in three erases, so the list grows overall and erases hit many different
        // positions.
        if (!mirror.empty() && random() % 3 == 0) {
            std::size_t k = random() % mirror.size();
            ASSERT_EQ(list.at(k), mirror[k]);
            list.erase(k);
            mirror.erase(mirror.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            list.push_back(std::to_string(i));
            mirror.push_back(std::to_string(i));
        }
    }
    ASSERT_EQ(list.size(), mirror.size());
    EXPECT_EQ(list.lines(), mirror);
    // A stride of 97 samples positions across the whole list without checking every index.
    for (std::size_t k = 0; k < mirror.size(); k += 97)
        EXPECT_EQ(list.at(k), mirror[k]);
}

TEST(globalfilelist, parsesEntryLines) {
    struct row {
        std::string_view line;
        std::string path;
        std::int32_t weight;
        std::string archive;
    };
    // The rows cover a non-numeric or missing weight, which both give 1, and paths or archives
    // holding commas or ",1," fragments that must not be taken for the weight field.
    const row rows[] = {
        {"/p/a.jpg,3,", "/p/a.jpg", 3, ""},
        {"/p/x.jpg,1,/p/pics.zip", "/p/x.jpg", 1, "/p/pics.zip"},
        {"/p/a.jpg,x,", "/p/a.jpg", 1, ""},
        {"/p/a.jpg", "/p/a.jpg", 1, ""},
        {"/p/a.jpg,2", "/p/a.jpg", 2, ""},
        {"/p/Tokyo, 2019/a.jpg,4,", "/p/Tokyo, 2019/a.jpg", 4, ""},
        {"/p/a,1,b/x.jpg,2,/p/a,1,b/arc.zip", "/p/a,1,b/x.jpg", 2, "/p/a,1,b/arc.zip"},
        {"/p/m,1.jpg,5,/p/arc.zip", "/p/m,1.jpg", 5, "/p/arc.zip"},
    };
    for (const auto& r : rows) {
        tfileentry e = parsefileentry(r.line);
        EXPECT_EQ(e.path, r.path) << r.line;
        EXPECT_EQ(e.weight, r.weight) << r.line;
        EXPECT_EQ(e.archive, r.archive) << r.line;
        // The round trip checks only the path and archive, since a weight that does not parse
        // comes back as 1.
        tfileentry again = parsefileentry(formatfileentry(r.path, r.weight, r.archive));
        EXPECT_EQ(again.path, r.path) << r.line;
        EXPECT_EQ(again.archive, r.archive) << r.line;
    }
}

TEST(globalfilelist, drawsInListOrderWithWeights) {
    scratchdirectory dir;
    tglobalfilelist list;
    list.setgetfilenametype(1);
    list.addfile("/p/a.jpg", 3, "/p/arc.lzh");
    list.addfile("/p/b.jpg", 1, "");
    // A weight of 0 is not added, so the master list keeps two entries.
    list.addfile("/p/zero.jpg", 0, "");
    EXPECT_EQ(list.master().size(), 2u);

    std::string path, archive;
    ASSERT_TRUE(list.getfilename(path, archive));
    EXPECT_EQ(path, "/p/a.jpg");
    EXPECT_EQ(archive, "/p/arc.lzh");
    // Drawing a (weight 3) moves it behind b with its weight cut to 2.
    EXPECT_EQ(list.work().lines(),
              (std::vector<std::string>{"/p/b.jpg,1,", "/p/a.jpg,2,/p/arc.lzh"}));

    std::vector<std::string> drawn;
    for (int i = 0; i < 3; ++i) {
        list.getfilename(path, archive);
        drawn.push_back(path);
    }
    // The draws then give b (1 to 0, dropped), a (2 to 1) and a (1 to 0): four draws in all,
    // matching the weight sum 3 + 1.
    EXPECT_EQ(drawn, (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg", "/p/a.jpg"}));
    // The pass is over: the work list was refilled from the master list.
    EXPECT_EQ(list.work().lines(), list.master().lines());
}

TEST(globalfilelist, randomDrawsFollowTheWeights) {
    scratchdirectory dir;
    tglobalfilelist list;
    list.addfile("/p/one.jpg", 1, "");
    list.addfile("/p/four.jpg", 4, "");
    list.addfile("/p/two.jpg", 2, "");
    std::map<std::string, int> counts;
    std::string path, archive;
    for (int pass = 0; pass < 50; ++pass)
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(list.getfilename(path, archive));
            ++counts[path];
        }
    EXPECT_EQ(counts["/p/one.jpg"], 50);
    EXPECT_EQ(counts["/p/four.jpg"], 200);
    EXPECT_EQ(counts["/p/two.jpg"], 100);
}

TEST(globalfilelist, emptyListsDrawNothing) {
    scratchdirectory dir;
    tglobalfilelist list;
    // The outputs are preset so the test shows that a failed draw clears them.
    std::string path = "x", archive = "y";
    EXPECT_FALSE(list.getfilename(path, archive));
    EXPECT_EQ(path, "");
    EXPECT_EQ(archive, "");

    list.addfile("/p/only.jpg", 1, "");
    ASSERT_TRUE(list.getfilename(path, archive));
    EXPECT_EQ(path, "/p/only.jpg");
    // Drawing the only entry ends the pass, so the work list is refilled to one line.
    EXPECT_EQ(list.work().size(), 1u);
}

TEST(globalfilelist, removeFileAndPersistence) {
    scratchdirectory dir;
    {
        tglobalfilelist list;
        list.setgetfilenametype(1);
        list.addfile("/p/a.jpg", 2, "");
        list.addfile("/p/b.jpg", 1, "/p/x.zip");
        // A repeated path is kept as a second entry rather than merged.
        list.addfile("/p/a.jpg", 5, "");
        // Only the first match is removed and its stored line returned; a missing path gives an
        // empty string.
        EXPECT_EQ(list.removefile("/p/a.jpg"), "/p/a.jpg,2,");
        EXPECT_EQ(list.removefile("/p/missing.jpg"), "");
        EXPECT_EQ(list.master().lines(),
                  (std::vector<std::string>{"/p/b.jpg,1,/p/x.zip", "/p/a.jpg,5,"}));
        EXPECT_EQ(list.work().lines(), list.master().lines());
    }
    // The list saved its master list when it was destroyed at the end of the block above.
    EXPECT_EQ(loadelementlist("profile/element_globalfilelist_master"),
              (std::vector<std::string>{"/p/b.jpg,1,/p/x.zip", "/p/a.jpg,5,"}));
    tglobalfilelist again;
    EXPECT_EQ(again.getfilenametype(), 1);
    EXPECT_EQ(again.master().size(), 2u);
    again.clearall();
    EXPECT_TRUE(again.master().empty());
    EXPECT_TRUE(again.work().empty());
}

} // namespace
