/*
 * Checks how the wallpaper profiler keys, finds, mends, writes and deletes the records it keeps in
 * one element list. A record's key is the file's stem followed by its size in bytes, or by -1 for
 * a path that is missing or a folder. Because of this, a record follows a picture that is moved or
 * renamed to another extension while keeping the same stem and size. A lookup with no matching
 * record falls back first to the record written for "default" and then to compiled defaults, and
 * keeps the picture's own stem as the title. Each list line holds the key, the title and fourteen
 * property fields in a fixed order.
 */
#include "common/elementlist.h"
#include "engine/wallpaperprofiler.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The list name every profiler in these tests reads and writes, so writelist can seed records
// before a profiler is made.
constexpr std::string_view listname = "profile/element_wallpaperprofiler";

// Creates the parent folders, then a file of exactly size bytes, since the key takes its size from
// the file on disk.
void makefile(const std::filesystem::path& file, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'p');
}

// An ASSERT inside a void helper only returns from the helper, but a failed save still marks the
// test as failed.
void writelist(std::vector<std::string> lines) {
    ASSERT_TRUE(saveelementlist(listname, lines));
}

TEST(wallpaperprofiler, recordKeys) {
    scratchdirectory dir;
    makefile(dir / "one/sea.jpg", 123456);
    makefile(dir / "one/a.b.jpg", 10);
    makefile(dir / "one/noext", 3);
    makefile(dir / "one/x,y.jpg", 4);
    std::filesystem::create_directories(dir / "one/folder.d");
    // Traced cases: sea.jpg of 123456 bytes gives "sea123456"; only the last extension is cut, so
    // a.b.jpg keeps "a.b"; a missing path, a folder and the bare word "default" all get -1; a
    // comma becomes "%2C" so the key cannot split a list line.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir / "one/sea.jpg", "sea123456"}, {dir / "one/a.b.jpg", "a.b10"},
        {dir / "one/noext", "noext3"},      {dir / "archives/x.jpg", "x-1"},
        {dir / "one/folder.d", "folder-1"}, {"default", "default-1"},
        {dir / "one/x,y.jpg", "x%2Cy4"},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(twallpaperprofiler::recordkey(path.string()), key) << path;
    // The two-argument form uses the size as given and never looks at the file, so a made-up path
    // still yields "sea123456".
    EXPECT_EQ(twallpaperprofiler::recordkey("/any/where/sea.bmp", 123456), "sea123456");
}

TEST(wallpaperprofiler, recordFollowsAMovedFileOfTheSameSize) {
    scratchdirectory dir;
    makefile(dir / "one/sea.jpg", 123456);
    makefile(dir / "two/sea.bmp", 123456);
    makefile(dir / "two/sea.png", 99);
    {
        // The inner block ends this profiler before the next one is made, and the test relies on
        // the written record being in the list by then.
        twallpaperprofiler profiler;
        twallpaperproperties p;
        p.zoom = 75;
        p.weight = 4;
        profiler.writerecord((dir / "one/sea.jpg").string(), "Sea", p);
    }
    twallpaperprofiler profiler;
    // This file has the same stem and size as one/sea.jpg, so the key "sea123456" matches despite
    // the other folder and extension.
    profiler.lookup((dir / "two/sea.bmp").string());
    EXPECT_EQ(profiler.current().title, "Sea");
    EXPECT_EQ(profiler.current().properties.zoom, 75);
    EXPECT_EQ(profiler.current().properties.weight, 4);
    // sea.png is 99 bytes, so its key "sea99" has no record; the title falls back to the stem and
    // zoom to its default of 100.
    profiler.lookup((dir / "two/sea.png").string());
    EXPECT_EQ(profiler.current().title, "sea");
    EXPECT_EQ(profiler.current().properties.zoom, 100);
}

TEST(wallpaperprofiler, fallsBackToTheDefaultRecordThenToCompiledDefaults) {
    scratchdirectory dir;
    twallpaperprofiler profiler;
    // With an empty list and no file at this path, the key is "beach-1" and nothing matches.
    profiler.lookup("/pictures/beach.jpg");
    const twallpaperrecord& r = profiler.current();
    EXPECT_EQ(r.path, "/pictures/beach.jpg");
    EXPECT_EQ(r.title, "beach");
    EXPECT_EQ(r.properties, (twallpaperproperties{.backgroundcolor = 0x808000}));

    twallpaperproperties half;
    half.zoom = 50;
    // A record written under the path "default" (key "default-1") supplies properties for any
    // picture without a record of its own, while the title still comes from the picture's stem.
    profiler.writerecord("default", "default", half);
    profiler.lookup("/pictures/beach.jpg");
    EXPECT_EQ(profiler.current().title, "beach");
    EXPECT_EQ(profiler.current().properties.zoom, 50);
}

TEST(wallpaperprofiler, readsEveryFieldAndMendsBadOnes) {
    scratchdirectory dir;
    // After the key and title, a line holds the fourteen properties in the order of
    // twallpaperproperties' members, as the expected aggregate for "full-1" shows.
    writelist({
        "full-1,Full,0,150,90,8,10,20,255,120,1,1,16711680,30,20,1",
        "zero-1,default,1,100,0,0,0,0,0,100,0,0,-1,0,0,0",
        "negative-1,T,1,100,0,-3,0,0,0,100,0,0,-1,0,0,0",
        "junk-1,J,yes,big,r,w,x,y,c,b,2,n,f,z,q,9",
        "short-1,S,0,70",
        "extra-1,Extra,0,60,180,2,1,2,3,4,1,0,255,5,6,1,7,8",
        "commas-1,a, b,0,60,180,2,1,2,3,4,1,0,255,5,6,1",
        "dup-1,first,1,11,0,1,0,0,0,100,0,0,-1,0,0,0",
        "dup-1,second,1,22,0,1,0,0,0,100,0,0,-1,0,0,0",
    });
    twallpaperprofiler profiler;

    profiler.lookup("/x/full.jpg");
    EXPECT_EQ(profiler.current().title, "Full");
    EXPECT_EQ(profiler.current().properties,
              (twallpaperproperties{false, 150, 90, 8, 10, 20, 255, 120, true, true, 0xFF0000, 30,
                                    20, true}));

    // A stored title of "default" is read as no title, so the stem "zero" is shown, and a weight
    // of 0 is raised to 1.
    profiler.lookup("/x/zero.jpg");
    EXPECT_EQ(profiler.current().title, "zero");
    EXPECT_EQ(profiler.current().properties.weight, 1);
    // A weight of -3 is raised to 1 as well.
    profiler.lookup("/x/negative.jpg");
    EXPECT_EQ(profiler.current().properties.weight, 1);

    // Unreadable numbers read as their defaults; a switch is on only for "1".
    profiler.lookup("/x/junk.jpg");
    EXPECT_EQ(profiler.current().properties,
              (twallpaperproperties{.tile = false, .backgroundcolor = 0x808000}));

    // Fields missing from a short line keep their defaults, including the background colour
    // 0x808000.
    profiler.lookup("/x/short.jpg");
    EXPECT_EQ(profiler.current().title, "S");
    EXPECT_FALSE(profiler.current().properties.tile);
    EXPECT_EQ(profiler.current().properties.zoom, 70);
    EXPECT_EQ(profiler.current().properties.backgroundcolor, 0x808000);

    // Fields are read from the left: trailing extra fields change nothing, and a hand-edited
    // title with a comma moves the later fields (we never store one).
    profiler.lookup("/x/extra.jpg");
    EXPECT_EQ(profiler.current().title, "Extra");
    EXPECT_EQ(profiler.current().properties,
              (twallpaperproperties{false, 60, 180, 2, 1, 2, 3, 4, true, false, 255, 5, 6, true}));
    profiler.lookup("/x/commas.jpg");
    EXPECT_EQ(profiler.current().title, "a");
    EXPECT_FALSE(profiler.current().properties.tile); // " b"
    EXPECT_EQ(profiler.current().properties.zoom, 0);
    EXPECT_EQ(profiler.current().properties.rotation, 60);

    // When two lines share a key, lookup takes the first one in the list.
    profiler.lookup("/x/dup.jpg");
    EXPECT_EQ(profiler.current().title, "first");
}

TEST(wallpaperprofiler, writeDeleteAndSaveKeepOrder) {
    scratchdirectory dir;
    writelist({"old-1,Old,1,100,0,1,0,0,0,100,0,0,-1,0,0,0"});
    {
        twallpaperprofiler profiler;
        twallpaperproperties p;
        p.zoom = 200;
        // A freshly written record goes ahead of the older list line with the same key "old-1", so
        // lookup finds it first.
        profiler.writerecord("/a/old.jpg", "Newer", p);
        profiler.writerecord("/a/other.jpg", "Title, with comma\nand break", p);
        profiler.lookup("/a/old.jpg");
        EXPECT_EQ(profiler.current().title, "Newer");

        // Deleting the newer record uncovers the older one of the same key.
        profiler.deleterecord("/a/old.jpg");
        // relookup repeats the last lookup against the records as they are now.
        profiler.relookup();
        EXPECT_EQ(profiler.current().title, "Old");
        // The second delete removes "Old"; the third finds nothing left under the key.
        profiler.deleterecord("/a/old.jpg");
        profiler.deleterecord("/a/old.jpg");
        profiler.relookup();
        EXPECT_EQ(profiler.current().title, "old");
    }
    // After the profiler ends, only the record for other.jpg is left in the saved list.
    auto lines = loadelementlist(listname);
    ASSERT_EQ(lines.size(), 1u);
    // The title's comma is stored as a full-width one, so the fields stay in place.
    EXPECT_EQ(lines[0],
              "other-1,Title\uFF0C with comma and break,1,200,0,1,0,0,0,100,0,0,-1,0,0,0");
    // Since neither path exists, both give the key "other-1", so the record matches from another
    // folder.
    twallpaperprofiler profiler;
    profiler.lookup("/b/other.jpg");
    EXPECT_EQ(profiler.current().title, "Title\uFF0C with comma and break");
    EXPECT_EQ(profiler.current().properties.zoom, 200);
}

TEST(wallpaperprofiler, relookupKeepsTheKnownSize) {
    scratchdirectory dir;
    twallpaperprofiler profiler;
    twallpaperproperties p;
    p.rotation = 270;
    profiler.writerecord("/nowhere/pic.jpg", "Pic", p);
    // The explicit -1 makes the key "pic-1", the same key as the record written for the missing
    // /nowhere/pic.jpg.
    profiler.lookup("/elsewhere/pic.jpg", -1);
    EXPECT_EQ(profiler.current().properties.rotation, 270);
    profiler.writerecord("/nowhere/pic.jpg", "Pic2", p);
    // relookup reuses the size -1 given to lookup rather than reading a file again, so it finds
    // the rewritten record.
    profiler.relookup();
    EXPECT_EQ(profiler.current().title, "Pic2");
}

} // namespace
