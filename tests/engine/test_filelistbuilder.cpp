/*
 * Checks tfilelistbuilder with a scratch folder, a real twallpaperprofiler and tglobalfilelist,
 * and two fakes. recordingstatus keeps every text, gauge value and busy flag the builder shows.
 * fakearchives accepts names ending in .arc and lists two fixed members. List lines hold the path,
 * the weight and the archive separated by commas, with the archive empty for plain files.
 */
#include "engine/archivecatalog.h"
#include "engine/enginestatus.h"
#include "engine/filelistbuilder.h"
#include "engine/globalfilelist.h"
#include "engine/wallpaperprofiler.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void makefile(const std::filesystem::path& file, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'p');
}

// Records what the engine shows.
class recordingstatus : public tenginestatus {
public:
    void setcentertext(std::string_view text, std::int32_t color) override {
        centre.emplace_back(text);
        centrecolor = color;
    }
    void setvaluetext(std::string_view text) override { values.emplace_back(text); }
    std::int32_t gaugemaximum() const override { return maximum; }
    void setgaugemaximum(std::int32_t m) override { maximum = m; }
    std::int32_t gaugeposition() const override { return position; }
    void setgaugeposition(std::int32_t p) override { position = p; }
    bool gaugevisible() const override { return visible; }
    void setgaugevisible(bool v) override { visible = v; }
    void setbusy(bool b) override { busy.push_back(b); }

    std::vector<std::string> centre, values;
    // maximum starts at 59 so the tests can see that the builder leaves the gauge maximum alone
    // and fills the position up to it.
    std::int32_t centrecolor = 0, maximum = 59, position = 0;
    bool visible = false;
    std::vector<bool> busy;
};

// Archives of the extension ".arc" hold two pictures of 10 and 1000 bytes.
class fakearchives : public tarchivecatalog {
public:
    void loadplugins() override { loaded = true; }
    bool acceptsarchive(std::string_view name) override { return name.ends_with(".arc"); }
    // A minimum above 10 drops small.jpg, while Big.JPG is listed at any minimum.
    bool listmembers(std::string_view, std::vector<std::string>& members,
                     std::int64_t minimumsize) override {
        members.clear();
        if (minimumsize <= 10)
            members.push_back("small.jpg,0,0");
        members.push_back("Big.JPG,100,0");
        return true;
    }
    bool loaded = false;
};

struct fixture {
    scratchdirectory dir;
    twallpaperprofiler profiler;
    tglobalfilelist list;
    recordingstatus status;
    fakearchives archives;
    // Declared after every member it refers to, so those members are built first.
    tfilelistbuilder builder{list, profiler, &archives, status};

    fixture() { list.extensionfilter = {".jpg", ".png", ".arc"}; }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST(filelistbuilder, collectsTreesBreadthFirst) {
    scratchdirectory dir;
    // Hidden folders, folders on the exclusion list (matched regardless of case) and linked
    // folders, including the loop back to root, are left out. Each depth is listed before the
    // next, in name order.
    for (auto sub : {"root/b/deep", "root/a/inner", "root/.hidden/x", "root/Thumbnail/y", "other"})
        std::filesystem::create_directories(dir / sub);
    std::filesystem::create_directory_symlink(dir / "other", dir / "root/link");
    std::filesystem::create_directory_symlink(dir / "root", dir / "root/a/loop");
    auto folders = tfilelistbuilder::collecttree((dir / "root/").string(), {"thumbnail"});
    std::vector<std::string> expected;
    for (auto sub : {"root", "root/a", "root/b", "root/a/inner", "root/b/deep"})
        expected.push_back((dir / sub).string());
    EXPECT_EQ(folders, expected);
}

TEST(filelistbuilder, registeringMovesFoldersToTheEnd) {
    fixture f;
    std::filesystem::create_directories(f.dir / "pics/sub");
    std::vector<std::string> list{f.path("pics/sub"), "/elsewhere", f.path("pics/sub")};
    // From [sub, /elsewhere, sub], one copy of sub is removed, then the folder and then sub are
    // appended. The other copy of sub stays in place.
    f.builder.registerdirectory(f.path("pics/"), true, list, {}, "Title");
    EXPECT_EQ(list, (std::vector<std::string>{"/elsewhere", f.path("pics/sub"), f.path("pics"),
                                              f.path("pics/sub")}));
    // Without subfolders only the folder itself moves to the end, so the list still holds four
    // entries.
    f.builder.registerdirectory("/elsewhere/", false, list, {}, "Title");
    EXPECT_EQ(list.back(), "/elsewhere");
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(f.status.centre, (std::vector<std::string>{"ディレクトリ追加中", "Title",
                                                         "ディレクトリ追加中", "Title"}));
    EXPECT_EQ(f.status.centrecolor, colornavy);
    EXPECT_EQ(f.status.busy, (std::vector<bool>{true, false, true, false}));
}

TEST(filelistbuilder, rebuildFiltersWeighsAndReports) {
    fixture f;
    makefile(f.dir / "one/a.jpg", 10);
    makefile(f.dir / "one/b.JPG", 100);
    makefile(f.dir / "one/c.txt", 100);
    makefile(f.dir / "one/noext", 100);
    makefile(f.dir / "one/pics.arc", 100);
    std::filesystem::create_directories(f.dir / "one/folder.jpg");
    makefile(f.dir / "two/d.png", 60);
    f.profiler.writerecord(f.path("one/b.JPG"), "B", twallpaperproperties{.weight = 3});
    f.profiler.writerecord("/any/Big.x", "Big", twallpaperproperties{.weight = 2});
    f.list.addfile("/stale.jpg", 1, "");

    std::vector<std::string> dirs{f.path("one"), f.path("missing"), f.path("two")};
    // The missing folder still counts one progress step, so 1, 2 and 3 of 3 give 33, 66 and 100
    // percent.
    f.builder.rebuild(dirs, 0, "");
    EXPECT_TRUE(f.archives.loaded);
    // Only .jpg and .png files are listed, with extensions matched regardless of case, and the
    // stale entry is gone. The .txt file, the file without an extension and the folder named
    // folder.jpg are all skipped. An archive is replaced by its members, each placed in the
    // archive's folder. Big.JPG takes weight 2 from the record written for /any/Big.x, and files
    // without a record weigh 1.
    EXPECT_EQ(f.list.master().lines(), (std::vector<std::string>{
                                           f.path("one/a.jpg") + ",1,",
                                           f.path("one/b.JPG") + ",3,",
                                           f.path("one/small.jpg") + ",1," + f.path("one/pics.arc"),
                                           f.path("one/Big.JPG") + ",2," + f.path("one/pics.arc"),
                                           f.path("two/d.png") + ",1,",
                                       }));
    EXPECT_EQ(f.list.work().lines(), f.list.master().lines());
    EXPECT_EQ(f.status.values, (std::vector<std::string>{"Rebuilding GlobalFileList. / 33%.",
                                                         "Rebuilding GlobalFileList. / 66%.",
                                                         "Rebuilding GlobalFileList. / 100%."}));
    // The last centre text is the current wallpaper's title, shown as B in the second rebuild
    // below. A fixed text is shown when no current wallpaper is given.
    EXPECT_EQ(f.status.centre, (std::vector<std::string>{"再構築中", "壁紙なし"}));
    EXPECT_EQ(f.status.maximum, 59);
    EXPECT_EQ(f.status.position, 59);
    EXPECT_FALSE(f.status.visible);
    EXPECT_FALSE(f.builder.rebuilding());

    // A minimum size leaves out small files and small archive members.
    f.builder.rebuild(dirs, 50, f.path("one/b.JPG"));
    EXPECT_EQ(f.list.master().lines(), (std::vector<std::string>{
                                           f.path("one/b.JPG") + ",3,",
                                           f.path("one/Big.JPG") + ",2," + f.path("one/pics.arc"),
                                           f.path("two/d.png") + ",1,",
                                       }));
    EXPECT_EQ(f.status.centre.back(), "B");
}

TEST(filelistbuilder, rebuildPercentageIsTruncatedFromTheRealShare) {
    fixture f;
    std::vector<std::string> dirs;
    for (int i = 0; i < 100; ++i)
        dirs.push_back(f.path("missing" + std::to_string(i)));
    f.builder.rebuild(dirs, 0, "");
    ASSERT_EQ(f.status.values.size(), 100u);
    // 53 / 100 × 100 is a hair below 53 in extended precision.
    EXPECT_EQ(f.status.values[52], "Rebuilding GlobalFileList. / 52%.");
    // Each percentage is truncated from the real share. 52 of 100 reads 52, 53 of 100 also reads
    // 52, and 54 of 100 reads 54.
    EXPECT_EQ(f.status.values[51], "Rebuilding GlobalFileList. / 52%.");
    EXPECT_EQ(f.status.values[53], "Rebuilding GlobalFileList. / 54%.");
    EXPECT_EQ(f.status.values[99], "Rebuilding GlobalFileList. / 100%.");
}

TEST(filelistbuilder, emptyDirectoryListEmptiesTheLists) {
    fixture f;
    f.list.addfile("/stale.jpg", 1, "");
    // With no folders the lists are still emptied and the gauge filled, but no progress text is
    // shown.
    f.builder.rebuild({}, 0, "");
    EXPECT_TRUE(f.list.master().empty());
    EXPECT_TRUE(f.list.work().empty());
    EXPECT_EQ(f.status.position, 59);
    EXPECT_TRUE(f.status.values.empty());
}

TEST(filelistbuilder, rebuildingOneFileKeepsItsArchiveAndTheCurrentRecord) {
    fixture f;
    f.list.addfile(f.path("x/m.jpg"), 1, f.path("x/a.arc"));
    f.list.addfile(f.path("x/n.jpg"), 1, "");
    f.profiler.writerecord("/p/current.jpg", "Current", {});
    f.profiler.lookup("/p/current.jpg");
    f.profiler.writerecord(f.path("x/m.jpg"), "M", twallpaperproperties{.weight = 8});
    // The rebuilt file's line moves to the end with its new weight 8 and keeps its archive. The
    // profiler's current record, set by lookup, is left as it was.
    f.builder.rebuildfile(f.path("x/m.jpg"));
    EXPECT_EQ(f.list.master().lines(),
              (std::vector<std::string>{f.path("x/n.jpg") + ",1,",
                                        f.path("x/m.jpg") + ",8," + f.path("x/a.arc")}));
    EXPECT_EQ(f.profiler.current().title, "Current");
}

} // namespace
