// The directory explorer in this process on a private X server: the real main window (without
// the viewer), real pictures, archives, plug-ins and the real LHA archiver, in a scratch world.
#include "app/dialogs.h"
#include "app/directorylistform.h"
#include "app/mainform.h"
#include "app/thumbnailcache.h"
#include "tests/app/mainformfixture.h"
#include "tests/app/wizarddriver.h"

#include "common/simpletreeview.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/unlha32.h"
#include "engine/wallpapercontroler.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A tar archive of the given members, each a copy of `picture`, written with Python's tarfile so
// that member names such as "../x.bmp" are kept as they are.
void writetar(const fs::path& archive, const fs::path& picture,
              const std::vector<std::string>& members) {
    // python3 -c runs the script with argv[1] as the archive, argv[2] as the picture and argv[3:]
    // as member names; each member is a copy of the picture stored under its name verbatim.
    QStringList arguments{"-c",
                          "import sys,tarfile\n"
                          "with tarfile.open(sys.argv[1],'w') as t:\n"
                          "  for m in sys.argv[3:]: t.add(sys.argv[2], arcname=m)\n",
                          QString::fromStdString(archive.string()),
                          QString::fromStdString(picture.string())};
    for (const auto& member : members)
        arguments << QString::fromStdString(member);
    // A nonzero exit fails the test; in a void function, ASSERT also returns at once.
    ASSERT_EQ(QProcess::execute("python3", arguments), 0);
}

// Every regular file under folder is collected and sorted, so two snapshots can be compared entry
// by entry; a missing folder gives an empty list because errors go to ec.
std::vector<fs::path> filesbelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Members are destroyed in reverse order after TearDown; the explorer holds the main window by
// reference, so TearDown frees it first, and both go before world deletes the scratch folder.
class explorer : public testing::Test {
protected:
    void SetUp() override {
        // Message boxes are recorded as "caption: text" instead of shown, so no test blocks on a
        // modal box and each can count them.
        setmessageboxservice(
            [this](std::string_view text, std::string_view caption, tmessageboxicon) {
                boxes.push_back(std::string(caption) + ": " + std::string(text));
            });
    }
    void TearDown() override {
        // The explorer goes before the main window it refers to, and the service is cleared last,
        // so no later box reaches this fixture after it is gone.
        opened.reset();
        form.reset();
        setmessageboxservice({});
    }

    void install(bool archiver = true) {
        // The three plug-ins are always copied, and unlha32.so only when archiver is set; the
        // status line reports its presence as Connected or Unfound.
        std::vector<std::string> names{"ifpng.spi", "ifjpeg.spi", "axarchive.spi"};
        if (archiver)
            names.push_back("unlha32.so");
        world.install(names);
    }

    Tmainform& mainform() {
        // The main window is made on first use, so a test can write files and profiles into the
        // world before the window reads them.
        if (!form) {
            Tmainform::toptions options;
            options.startviewer = false;
            form = std::make_unique<Tmainform>(options);
            // The property wizard is replaced by a no-op, so nothing modal opens while the window
            // starts.
            form->propertywizard = [](Tmainform&) {};
            // Confirmations are recorded and answered with answer, so a test chooses yes or no in
            // advance.
            form->confirm = [this](std::string_view text, std::string_view caption) {
                questions.push_back(std::string(caption) + ": " + std::string(text));
                return answer;
            };
            // Each trigger of the rebuild action is counted, which lets tests check how often the
            // list is rebuilt at closing.
            form->action("rebuild")->connect(form->action("rebuild"), &QAction::triggered,
                                             [this] { ++rebuilds; });
            form->ShowAtStart();
        }
        return *form;
    }

    // The explorer opened on the main window, its diagnostic lines recorded.
    Tdirectorylistform& open() {
        // Each call makes a fresh explorer, and assigning it destroys any previous one.
        opened = std::make_unique<Tdirectorylistform>(mainform());
        // The log is hooked before open(), so the lines written while opening are caught.
        opened->cache().log = [this](std::string_view line) { lines.emplace_back(line); };
        opened->open();
        return *opened;
    }

    // Closes the explorer as its close button does and frees it.
    void close() {
        // close() runs the explorer's closing steps, such as packing the cache, before the object
        // is freed; processEvents then handles what those steps posted.
        opened->close();
        opened.reset();
        QCoreApplication::processEvents();
    }

    // Lets the thumbnail maker visit every item.
    void waitthumbnails() {
        // The maker counts as done when its timer is stopped and no decode is running, with a
        // ceiling of 60 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((opened->threadtimer().isActive() || opened->makerbusy()) &&
               std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        // Reaching the ceiling with the timer still running fails the test.
        ASSERT_FALSE(opened->threadtimer().isActive()) << "thumbnails never finished";
    }

    void select(const fs::path& directory) {
        // The node is looked up by its directory text; a missing node stops the test there.
        QTreeWidgetItem* node = opened->treeview().findchild(directory.string());
        ASSERT_NE(node, nullptr) << directory;
        opened->treeview().setCurrentItem(node);
    }

    // The paths come in the list's row order.
    std::vector<std::string> paths() {
        std::vector<std::string> all;
        for (int i = 0; i < opened->items().rowCount(); ++i)
            all.push_back(opened->items().item(i).path.toStdString());
        return all;
    }

    // Thumbnail caches live under profile/thumbnail in the world.
    fs::path cacheroot() const { return world.folder() / "profile" / "thumbnail"; }

    tmainworld world;
    std::unique_ptr<Tmainform> form;
    std::unique_ptr<Tdirectorylistform> opened;
    std::vector<std::string> boxes, questions, lines;
    bool answer = true;
    int rebuilds = 0;
};

TEST(thumbnailcache, NamesAndCountsAreWrittenAsTheCacheUsesThem) {
    // Slashes are dropped from the path, so "/home/user/Pictures/Cats" becomes
    // "homeuserPicturesCats".
    EXPECT_EQ(tthumbnailcache::cachename("/home/user/Pictures/Cats"), "homeuserPicturesCats");
    // Names that would be the cache root itself or its parent.
    EXPECT_EQ(tthumbnailcache::cachename("/"), "_");
    EXPECT_EQ(tthumbnailcache::cachename("/.."), "_..");
    // Digits are grouped by three from the right, with the sign kept: 999 stays "999", 1000
    // becomes "1,000", and 123456789012, beyond 32 bits, becomes "123,456,789,012".
    const std::pair<std::int64_t, const char*> counts[] = {{-1, "-1"},
                                                           {0, "0"},
                                                           {999, "999"},
                                                           {1000, "1,000"},
                                                           {1234567, "1,234,567"},
                                                           {-1234567, "-1,234,567"},
                                                           {123456789012, "123,456,789,012"}};
    for (const auto& [value, text] : counts)
        EXPECT_EQ(tthumbnailcache::groupdigits(value), text);
}

TEST_F(explorer, TheTreeShowsTheRegisteredDirectoriesSortedWithTheirStateAndTheArchiver) {
    install();
    // b is made before a and listed first in the profile, yet the tree shows a first, so the tree
    // sorts its entries.
    const fs::path b = world.pictures("b"), a = world.pictures("a");
    writebmp(a / "one.bmp", 8, 8, 0x0000FF);
    // The third entry, "gone", never exists.
    world.writeprofile("element_directorylist",
                       {b.string(), a.string(), (world.folder() / "gone").string()});
    Tdirectorylistform& e = open();
    EXPECT_EQ(e.windowTitle().toStdString(), "ディレクトリエクスプローラ - Directory Explorer");
    QTreeWidgetItem* root = e.treeview().root();
    ASSERT_EQ(root->text(0).toStdString(), "壁紙");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0).toStdString(), a.string());
    EXPECT_EQ(root->child(1)->text(0).toStdString(), b.string());
    // An existing directory shows image 1, or 2 when selected; the missing one shows 3 in both
    // states.
    EXPECT_EQ(tsimpletreeview::imageindex(*root->child(0)), 1);
    EXPECT_EQ(tsimpletreeview::selectedindex(*root->child(0)), 2);
    EXPECT_EQ(tsimpletreeview::imageindex(*root->child(2)), 3);
    EXPECT_EQ(tsimpletreeview::selectedindex(*root->child(2)), 3);
    // One file across the three registered directories, and the archiver is found.
    EXPECT_EQ(e.statusbar().currentMessage().toStdString(),
              "1 Files in 3 Directories. Connected Unlha32 Subsystem.");
    // The current wallpaper's directory is selected and listed.
    EXPECT_EQ(e.treeview().currentItem(), root->child(0));
    EXPECT_EQ(paths(), std::vector<std::string>{(a / "one.bmp").string()});
    // The root and a missing directory list nothing.
    for (QTreeWidgetItem* node : {root, root->child(2)}) {
        e.treeview().setCurrentItem(node);
        EXPECT_EQ(e.items().rowCount(), 0);
    }
    // Plug-ins stay loaded while the explorer is open; the first opening said it may be slow.
    EXPECT_TRUE(form->decoder().StationingPlugin());
    // The main window is disabled while the explorer is open and enabled again after closing.
    EXPECT_FALSE(form->isEnabled());
    // The only box is the notice shown on the first opening.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "確認 - confirmation: サムネイル表示は、初回のみ時間がかかることがあります。");
    close();
    EXPECT_FALSE(form->decoder().StationingPlugin());
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(explorer, WithoutTheArchiverTheStatusSaysSoAndLooseThumbnailsAreKeptAndReused) {
    // Without unlha32.so, no cache archive can be made or read.
    install(false);
    const fs::path folder = world.pictures();
    writebmp(folder / "red.bmp", 300, 200, 0x0000FF);
    world.writeprofile("element_directorylist", {folder.string()});
    open();
    EXPECT_EQ(opened->statusbar().currentMessage().toStdString(),
              "1 Files in 1 Directories. Unfound Unlha32 Subsystem.");
    waitthumbnails();
    // One decode, for red.bmp.
    EXPECT_EQ(opened->cache().decodes(), 1);
    // No archive step is logged.
    EXPECT_EQ(lines, std::vector<std::string>{"{Panorel} - Begin to Make TFL (0 File(s))"});
    close();
    // Without the archiver, the thumbnail stays a loose file named after the picture without its
    // extension, inside the folder's cache directory.
    const fs::path loose = cacheroot() / tthumbnailcache::cachename(folder.string()) / "red";
    EXPECT_TRUE(fs::exists(loose));
    open();
    waitthumbnails();
    // The second opening decodes nothing and takes the thumbnail from the loose file; it is red
    // because writebmp's 0x0000FF is red.
    EXPECT_EQ(opened->cache().decodes(), 0);
    EXPECT_EQ(opened->items().thumbnail(0).toImage().pixelColor(64, 64), QColor(255, 0, 0));
}

TEST_F(explorer, PicturesInsideArchivesAreListedWithTheArchivesFolderAndName) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "plain.bmp", 16, 16, 0x00FF00);
    writebmp(world.folder() / "member.bmp", 16, 16, 0xFF0000);
    // The three members are copies of the blue member.bmp.
    writetar(folder / "set.tar", world.folder() / "member.bmp", {"x.bmp", "y.bmp", "z.bmp"});
    // notes.txt is no picture and is not listed.
    std::ofstream(folder / "notes.txt") << "not a picture";
    world.writeprofile("element_directorylist", {folder.string()});
    open();
    select(folder);
    const std::string archive = (folder / "set.tar").string();
    // The members are listed as if they lay in folder, after plain.bmp, with their archive field
    // naming set.tar.
    ASSERT_EQ(paths(), (std::vector<std::string>{
                           (folder / "plain.bmp").string(), (folder / "x.bmp").string(),
                           (folder / "y.bmp").string(), (folder / "z.bmp").string()}));
    EXPECT_TRUE(opened->items().item(0).archive.isEmpty());
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(opened->items().item(i).archive.toStdString(), archive);
    EXPECT_GT(opened->columnwidth(2), 12);
    waitthumbnails();
    // Each member got its own thumbnail (blue) and its title.
    for (int i = 1; i < 4; ++i) {
        const QImage shown = opened->items().thumbnail(i).toImage();
        EXPECT_EQ(shown.pixelColor(64, 64), QColor(0, 0, 255)) << i;
        // Member i is captioned 'x' + i - 1, so rows 1 to 3 read "x", "y" and "z", the member
        // names without extension.
        EXPECT_EQ(opened->items().item(i).caption.toStdString(), std::string(1, char('x' + i - 1)));
    }
    EXPECT_GT(opened->columnwidth(0), 24);
}

// The scale and centring rule, pixel by pixel: the frame outside the picture stays white.
TEST_F(explorer, ThumbnailsAreScaledToTheFrameAndCentred) {
    install();
    const fs::path folder = world.pictures();
    // The colours are written as 0x00BBGGRR, so 0x0000FF is red and 0xFF0000 is blue.
    constexpr std::uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
    writebmp(folder / "wide.bmp", 1024, 768, red);
    writebmp(folder / "tall.bmp", 100, 200, green);
    // 64 x 32: left and right quarters red, the middle half blue; enlarged by 4 to 256 x 128,
    // the frame shows only the middle 128 columns.
    QImage small(64, 32, QImage::Format_RGB32);
    small.fill(QColor(255, 0, 0));
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 48; ++x)
            small.setPixelColor(x, y, QColor(0, 0, 255));
    ASSERT_TRUE(small.save(QString::fromStdString((folder / "small.bmp").string())));
    world.writeprofile("element_directorylist", {folder.string()});
    open();
    select(folder);
    waitthumbnails();
    // This opening's cache folder holds each thumbnail as a 128 × 128 bitmap named after its
    // picture without extension.
    const fs::path cache = opened->cache().folder();
    // For wide, 1024 × 768 scaled by 128 / 1024 = 0.125 gives 128 × 96, centred from row (128 −
    // 96) / 2 = 16 to row 111.
    const struct {
        const char* name;
        int x, y;
        std::uint32_t colour;
    } cases[] = {
        // 128 x 96 at row 16
        {"wide", 64, 15, white},
        {"wide", 64, 16, red},
        {"wide", 0, 111, red},
        {"wide", 127, 112, white},
        // 64 x 128 at column 32
        {"tall", 31, 64, white},
        {"tall", 32, 0, green},
        {"tall", 95, 127, green},
        {"tall", 96, 64, white},
        // the middle of 256 x 128
        {"small", 0, 0, blue},
        {"small", 127, 127, blue},
        {"small", 64, 64, blue},
    };
    // Each case reads the stored bitmap file, so the cache is checked directly rather than what
    // the list shows.
    for (const auto& c : cases) {
        const tbitmapex thumbnail = readbmp(cache / c.name);
        ASSERT_EQ(thumbnail.width(), 128);
        ASSERT_EQ(thumbnail.height(), 128);
        EXPECT_EQ(colourat(thumbnail, c.x, c.y), c.colour) << c.name << " " << c.x << "," << c.y;
    }
    // 128 / 200 = 0.64 turns 100 × 200 into 64 × 128, centred at column (128 − 64) / 2 = 32; 128 /
    // 32 = 4 turns 64 × 32 into 256 × 128.
    EXPECT_DOUBLE_EQ(tthumbnailcache::scalefactor(100, 200), 0.64);
    EXPECT_DOUBLE_EQ(tthumbnailcache::scalefactor(64, 32), 4.0);
}

// Open, make, close (packed by our archiver, readable by lhasa), open again: every thumbnail
// comes from the archive and nothing is decoded.
TEST_F(explorer, TheCacheMakesARoundTripThroughTheArchiver) {
    install();
    // The folder name contains a space, which must survive the trip through the archiver.
    const fs::path folder = world.pictures("round trip");
    for (int i = 0; i < 5; ++i)
        writebmp(folder / ("p" + std::to_string(i) + ".bmp"), 200, 100, 0x0000FF);
    world.writeprofile("element_directorylist", {folder.string()});
    open();
    const std::string name = tthumbnailcache::cachename(folder.string());
    // The first opening logs the begin line, an extract size of -1 because no archive exists yet,
    // and the completion line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{Panorel} - Begin to Make TFL (4 File(s))");
    EXPECT_EQ(lines[1], "{Panorel} - Extract Cache Bitmap (-1 Byte(s))");
    EXPECT_EQ(lines[2], "{Panorel} - Completed.");
    waitthumbnails();
    // Five decodes, one per picture.
    EXPECT_EQ(opened->cache().decodes(), 5);
    close();
    const fs::path archive = cacheroot() / (name + ".lzh");
    // At closing, the cache folder is packed into name.lzh and the folder itself removed.
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(cacheroot() / name));
    EXPECT_EQ(lines.back(), "{Panorel} - Compress Cache Bitmap.");
    QProcess lhasa;
    // lhasa's "t" command tests the archive; exit code 0 shows that another tool can read it.
    lhasa.start("lhasa", {"t", QString::fromStdString(archive.string())});
    ASSERT_TRUE(lhasa.waitForFinished(10000));
    EXPECT_EQ(lhasa.exitCode(), 0) << lhasa.readAll().toStdString();

    lines.clear();
    open();
    // The second opening logs the archive's real size in grouped digits.
    EXPECT_EQ(lines[1], "{Panorel} - Extract Cache Bitmap (" +
                            tthumbnailcache::groupdigits(fs::file_size(archive)) + " Byte(s))");
    waitthumbnails();
    EXPECT_EQ(opened->cache().decodes(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(opened->items().thumbnail(i).toImage().pixelColor(64, 64), QColor(255, 0, 0));
    // Clearing removes the archives and keeps the folder made at this opening, which is packed
    // again at closing.
    answer = false;
    opened->action("clearcache")->trigger();
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_TRUE(opened->threadtimer().isActive());
    answer = true;
    opened->action("clearcache")->trigger();
    EXPECT_EQ(questions.back(), "確認 - confirmation: キャッシュをクリアします。");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(fs::is_directory(cacheroot() / name));
    waitthumbnails();
    close();
    EXPECT_TRUE(fs::exists(archive));
}

// A cache archive packed by another LHA tool (jlha's lha) is extracted and used as it is.
TEST_F(explorer, ACacheArchiveOfAnotherLhaToolIsUsed) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "p.bmp", 200, 200, 0x0000FF);
    world.writeprofile("element_directorylist", {folder.string()});
    const fs::path staging = world.pictures("staging");
    // The staged thumbnail is named "p", matching p.bmp without its extension; 0x563412 packs red
    // 0x12, green 0x34 and blue 0x56.
    writebmp(staging / "p", 128, 128, 0x563412);
    fs::create_directories(cacheroot());
    QProcess lha;
    // lha runs inside staging, so the member is stored as plain "p" with no folder part.
    lha.setWorkingDirectory(QString::fromStdString(staging.string()));
    lha.start("lha",
              {"a",
               QString::fromStdString(
                   (cacheroot() / (tthumbnailcache::cachename(folder.string()) + ".lzh")).string()),
               "p"});
    ASSERT_TRUE(lha.waitForFinished(30000));
    ASSERT_EQ(lha.exitCode(), 0);
    open();
    waitthumbnails();
    // No decode took place, so the thumbnail came from the other tool's archive; the pixel is
    // QColor(0x12, 0x34, 0x56) by writebmp's byte order.
    EXPECT_EQ(opened->cache().decodes(), 0);
    EXPECT_EQ(opened->items().thumbnail(0).toImage().pixelColor(10, 10), QColor(0x12, 0x34, 0x56));
}

TEST_F(explorer, DamagedCachesAndPicturesNeitherBlockTheMakerNorWriteOutsideTheCache) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "good.bmp", 50, 50, 0x00FF00);
    // The file begins with "BM" but holds no bitmap.
    std::ofstream(folder / "broken.bmp") << "BM not really a picture";
    writebmp(world.folder() / "member.bmp", 16, 16, 0xFF0000);
    // The members' names climb out of the folder, sit in a subfolder, or are "..".
    writetar(folder / "odd.tar", world.folder() / "member.bmp",
             {"../../escape.bmp", "sub/inner.bmp", ".."});
    world.writeprofile("element_directorylist", {folder.string()});
    const std::string name = tthumbnailcache::cachename(folder.string());
    // A cache archive that is not one, and a damaged thumbnail of "good".
    fs::create_directories(cacheroot() / name);
    std::ofstream(cacheroot() / (name + ".lzh")) << "garbage, not an archive";
    std::ofstream(cacheroot() / name / "good") << "BM damaged";
    // The main window is made first so that its own files are in before, leaving only the
    // explorer's new files to be checked.
    mainform();
    const auto before = filesbelow(world.folder());
    open();
    waitthumbnails();
    const auto all = paths();
    // The lookup reports an unlisted file and falls back to row 0, so the checks below can still
    // run.
    const auto row = [&](const std::string& file) {
        const auto found = std::find(all.begin(), all.end(), (folder / file).string());
        EXPECT_NE(found, all.end()) << file << " not listed";
        return found == all.end() ? 0 : static_cast<int>(found - all.begin());
    };
    // good.bmp shows green despite its damaged cached copy, so the thumbnail was made again from
    // the picture.
    EXPECT_EQ(opened->items().thumbnail(row("good.bmp")).toImage().pixelColor(64, 64),
              QColor(0, 255, 0));
    // The archive plug-in hands members on by their file names; a member named ".." is listed
    // but gets no thumbnail file.
    EXPECT_EQ(opened->items().thumbnail(row("inner.bmp")).toImage().pixelColor(64, 64),
              QColor(0, 0, 255));
    EXPECT_EQ(opened->items().thumbnail(row("escape.bmp")).toImage().pixelColor(64, 64),
              QColor(0, 0, 255));
    // ".." and the broken picture both end up with the same image.
    EXPECT_EQ(opened->items().thumbnail(row("..")).toImage(),
              opened->items().thumbnail(row("broken.bmp")).toImage());
    EXPECT_TRUE(boxes.size() == 1 || boxes.empty()); // only the first-opening notice
    // Every new file lies in the cache folder of this directory.
    for (const fs::path& file : filesbelow(world.folder()))
        if (std::find(before.begin(), before.end(), file) == before.end()) {
            EXPECT_EQ(file.parent_path(), cacheroot() / name) << file;
        }
    // The member named "../../escape.bmp" is stored inside the cache under its base name,
    // "escape".
    EXPECT_TRUE(fs::exists(cacheroot() / name / "escape"));
    EXPECT_TRUE(fs::exists(cacheroot() / name / "good"));
    close();
}

// A listed folder that vanishes: the maker goes on without thumbnails, and listing it again
// shows nothing.
TEST_F(explorer, AFolderThatVanishesWhileListedLeavesPlaceholdersAndListsNothingAgain) {
    install();
    const fs::path folder = world.pictures();
    for (const char* name : {"a.bmp", "b.bmp"})
        writebmp(folder / name, 64, 64, 0x00FF00);
    world.writeprofile("element_directorylist", {folder.string()});
    Tdirectorylistform& e = open();
    ASSERT_EQ(e.items().rowCount(), 2);
    // Before the maker runs, row 0 shows the placeholder image.
    const QImage placeholder = e.items().thumbnail(0).toImage();
    // The folder is removed while its items are still listed.
    fs::remove_all(folder);
    waitthumbnails();
    // Nothing is decoded, and row 1 keeps the placeholder.
    EXPECT_EQ(e.cache().decodes(), 0);
    EXPECT_EQ(e.items().thumbnail(1).toImage(), placeholder);
    EXPECT_EQ(e.items().item(1).caption.toStdString(), "b"); // titles are still filled in
    e.refreshmenus();
    // With the folder gone, the wallpaper command is disabled.
    EXPECT_FALSE(e.action("setwallpaper")->isEnabled());
    // Listing again shows no rows, and the node takes image 3, the mark of a missing directory.
    e.action("refresh")->trigger();
    EXPECT_EQ(e.items().rowCount(), 0);
    EXPECT_EQ(tsimpletreeview::imageindex(*e.treeview().root()->child(0)), 3);
    EXPECT_EQ(boxes.size(), 1u); // only the first-opening notice
    close();
}

// A close that arrives while a picture is being decoded (the decoder lets events in) waits for
// that thumbnail, then packs it with the others.
TEST_F(explorer, ClosingWhileAThumbnailIsMadeFinishesItAndPacksTheCache) {
    install();
    const fs::path folder = world.pictures();
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        writebmp(folder / name, 300, 300, 0x00FF00);
    world.writeprofile("element_directorylist", {folder.string()});
    Tdirectorylistform& e = open();
    bool stillopen = false;
    int closes = 0;
    // The hook runs as each decode begins, and only the first run closes the explorer; stillopen
    // records whether the close was put off while that decode ran.
    mainform().decoder().OnDecodeBegining = [&](const void*) {
        if (closes++ == 0) {
            e.close();
            stillopen = e.isVisible();
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The test waits up to 20 s for the put-off close to finish.
    while (e.isVisible() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(10);
    EXPECT_TRUE(stillopen);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(closes, 1); // no further picture was decoded
    const std::string name = tthumbnailcache::cachename(folder.string());
    // The cache folder was packed and removed.
    EXPECT_FALSE(fs::exists(cacheroot() / name));
    QProcess lhasa;
    lhasa.start("lhasa", {"l", QString::fromStdString((cacheroot() / (name + ".lzh")).string())});
    ASSERT_TRUE(lhasa.waitForFinished(10000));
    // The listing has an entry named "a", the thumbnail finished during the close.
    EXPECT_NE(lhasa.readAll().indexOf(" a\n"), -1);
    // The hook is cleared before the explorer is freed, so no later decode calls into this test's
    // locals.
    mainform().decoder().OnDecodeBegining = nullptr;
    opened.reset();
}

TEST_F(explorer, SettingsChooseTheStyleTheMarksAndTheTreeWidth) {
    install();
    const struct {
        int viewstyle, interval;
        const char *style, *priority;
    } cases[] = {{2, 200, "list", "lowpriority"},
                 {3, 33, "details", "highpriority"},
                 {7, 100, "large", "highpriority"}};
    for (const auto& c : cases) {
        // Profile lines are "key,value"; "thumbnailing,0" turns thumbnails off.
        world.writeprofile("profile_directorylistform",
                           {"viewstyle," + std::to_string(c.viewstyle),
                            "threadtimerinterval," + std::to_string(c.interval),
                            "treeviewwidth,150", "thumbnailing,0"});
        Tdirectorylistform& e = open();
        // An interval of 200 shows low priority, while 33 and 100 both show high priority.
        EXPECT_TRUE(e.action(c.style)->isChecked()) << c.style;
        EXPECT_TRUE(e.action(c.priority)->isChecked()) << c.priority;
        EXPECT_FALSE(e.action("thumbnails")->isChecked());
        EXPECT_EQ(e.treeviewwidth(), 150);
        // Viewstyle 2 is list mode; 3 and 7 are icon modes.
        EXPECT_EQ(e.listview().viewMode(),
                  c.viewstyle == 2 ? QListView::ListMode : QListView::IconMode);
        close();
    }
    // close() freed each explorer in the loop.
    EXPECT_EQ(opened, nullptr);
    // Choices are written back at closing.
    Tdirectorylistform& e = open();
    e.action("small")->trigger();
    e.action("lowpriority")->trigger();
    e.action("thumbnails")->trigger();
    // Low priority sets the interval to 200.
    EXPECT_EQ(e.threadtimerinterval(), 200);
    close();
    const std::string profile = world.readprofile("profile_directorylistform");
    // Small is written as viewstyle 1, low priority as 200, and thumbnails, toggled back on, as 1.
    for (const char* line : {"viewstyle,1", "threadtimerinterval,200", "thumbnailing,1"})
        EXPECT_NE(profile.find(line), std::string::npos) << line;
}

TEST_F(explorer, DirectoriesAreRegisteredRemovedAndTheListRebuiltOnceAtClosing) {
    install();
    const fs::path top = world.pictures("top");
    // top holds a.bmp, and inner holds b.bmp.
    fs::create_directories(top / "inner");
    writebmp(top / "a.bmp", 8, 8, 0);
    writebmp(top / "inner" / "b.bmp", 8, 8, 0);
    Tdirectorylistform& e = open();
    // Cancelling the folder dialog changes nothing.
    answerfiledialog("");
    // An empty answer cancels, and nothing is registered.
    e.action("adddirectory")->trigger();
    EXPECT_TRUE(form->directorylist.empty());
    answerfiledialog(top.string());
    // The flat add registers top alone, so the file list holds only a.bmp.
    e.action("adddirectoryflat")->trigger();
    EXPECT_EQ(form->directorylist, std::vector<std::string>{top.string()});
    EXPECT_EQ(form->filelist().master().size(), 1u);
    // The first directory added to an empty list picks a current file.
    EXPECT_FALSE(form->controller().currentfile.empty()); // the list was empty: a change
    answerfiledialog(top.string());
    // The tree add registers top's subfolders too, without repeating top.
    e.action("treeadddirectory")->trigger();
    EXPECT_EQ(form->directorylist,
              (std::vector<std::string>{top.string(), (top / "inner").string()}));
    EXPECT_EQ(e.treeview().root()->childCount(), 2);
    // Additions alone need no rebuild at closing.
    EXPECT_FALSE(e.rebuildonclose());

    // Delete in the tree removes the selected directory only.
    e.treeview().setCurrentItem(e.treeview().root());
    e.refreshmenus();
    EXPECT_FALSE(e.action("removedirectory")->isEnabled());
    select(top / "inner");
    e.treeview().setFocus();
    QTest::keyClick(&e.treeview(), Qt::Key_Delete);
    EXPECT_EQ(form->directorylist, std::vector<std::string>{top.string()});
    // The removal sets the rebuild flag.
    EXPECT_TRUE(e.rebuildonclose());
    const int rebuildsbefore = rebuilds;
    close();
    // Closing rebuilds exactly once, and the list still holds top's a.bmp.
    EXPECT_EQ(rebuilds, rebuildsbefore + 1);
    EXPECT_EQ(form->filelist().master().size(), 1u);

    // Remove all empties the list, and the next closing rebuilds it to zero files.
    open().action("removeall")->trigger();
    EXPECT_TRUE(form->directorylist.empty());
    EXPECT_EQ(opened->treeview().root()->childCount(), 0);
    close();
    EXPECT_EQ(rebuilds, rebuildsbefore + 2);
    EXPECT_EQ(form->filelist().master().size(), 0u);
}

TEST_F(explorer, ItemsBecomeTheWallpaperGoToTheTrashAndOpenTheirProperties) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "a.bmp", 32, 32, 0x0000FF);
    writebmp(folder / "b.bmp", 32, 32, 0x00FF00);
    writebmp(world.folder() / "member.bmp", 16, 16, 0xFF0000);
    writetar(folder / "c.tar", world.folder() / "member.bmp", {"c1.bmp", "c2.bmp"});
    world.writeprofile("element_directorylist", {folder.string()});
    std::vector<std::string> wizards;
    mainform().wallpaperpropertywizard = [&](Tmainform&, const std::string& name) {
        wizards.push_back(name);
    };
    Tdirectorylistform& e = open();
    select(folder);
    // The four rows are a.bmp, b.bmp, c1.bmp and c2.bmp.
    ASSERT_EQ(e.items().rowCount(), 4);
    e.refreshmenus();
    EXPECT_FALSE(e.action("setwallpaper")->isEnabled()); // nothing selected
    QAbstractItemView& view = e.listview();
    view.setFocus();
    view.setCurrentIndex(e.items().index(1, 0));
    // Return on row 1 makes b.bmp the current file.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(form->controller().currentfile, (folder / "b.bmp").string());
    view.setCurrentIndex(e.items().index(2, 0));
    QTest::keyClick(&view, Qt::Key_Return);
    // Choosing a member sets both the file and its archive.
    EXPECT_EQ(form->controller().currentfile, (folder / "c1.bmp").string());
    EXPECT_EQ(form->controller().currentarchive, (folder / "c.tar").string());
    // Properties of a member pass its archive's path, while row 0 passes a.bmp itself.
    e.action("property")->trigger();
    view.setCurrentIndex(e.items().index(0, 0));
    e.action("property")->trigger();
    EXPECT_EQ(wizards,
              (std::vector<std::string>{(folder / "c.tar").string(), (folder / "a.bmp").string()}));

    // Cancel keeps the file; OK sends it to the trash and removes the item.
    answer = false;
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(fs::exists(folder / "a.bmp"));
    EXPECT_EQ(e.items().rowCount(), 4);
    EXPECT_EQ(questions.back(), "確認 - confirmation: Recycle Binに送られます。よろしいですか？");
    answer = true;
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(folder / "a.bmp"));
    // The trash lies under XDG_DATA_HOME, which the world points at its data folder.
    EXPECT_TRUE(fs::exists(world.folder() / "data" / "Trash" / "files" / "a.bmp"));
    EXPECT_EQ(e.items().rowCount(), 3);
    // Deleting a member sends its archive away, and the archive's other members go with it.
    view.setCurrentIndex(e.items().index(1, 0));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(folder / "c.tar"));
    // Both members leave with c.tar, and only b.bmp remains.
    EXPECT_EQ(paths(), std::vector<std::string>{(folder / "b.bmp").string()});
    EXPECT_TRUE(e.rebuildonclose());
    // Esc closes.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
}

TEST_F(explorer, DroppedFoldersAreRegisteredAndTheExplorerOpensFromTheMainWindow) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "a.bmp", 32, 32, 0x0000FF);
    installdialogs(mainform());
    // The real menu command: the explorer opens over a disabled, suspended main window and
    // closes with Esc.
    bool suspended = false, disabled = false, dropped = false;
    // The menu trigger runs the explorer modally and returns only after it closes, so the checks
    // and the drop run from a timer firing 300 ms into that loop.
    QTimer::singleShot(300, [&] {
        QWidget* e = nullptr;
        // The explorer is found by object name among the visible top-level windows; if it is
        // absent, the flags stay false and the checks fail.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "directorylistform" && widget->isVisible())
                e = widget;
        if (!e)
            return;
        auto* explorer = static_cast<Tdirectorylistform*>(e);
        suspended = form->internalsuspended();
        disabled = !form->isEnabled();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
        // A drag enter is sent before the drop, in the order a real drag delivers them.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(explorer, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(explorer, &drop);
        // One child under the root means the dropped folder was registered.
        dropped = explorer->treeview().root()->childCount() == 1;
        // Esc closes the explorer and ends the modal loop, letting trigger return.
        QTest::keyClick(explorer, Qt::Key_Escape);
    });
    form->action("explorer")->trigger();
    EXPECT_TRUE(suspended);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(form->directorylist, std::vector<std::string>{folder.string()});
    // After closing, the suspension is lifted and the window enabled again.
    EXPECT_FALSE(form->internalsuspended());
    EXPECT_TRUE(form->isEnabled());
}

// The list's and the tree's keys and mouse: F5 lists again, Shift+F10 opens the popups, a right
// press selects the node under the cursor, F2 does not edit it.
TEST_F(explorer, KeysAndMouseActOnTheListAndTheTree) {
    install();
    const fs::path folder = world.pictures();
    writebmp(folder / "a.bmp", 16, 16, 0x0000FF);
    world.writeprofile("element_directorylist", {folder.string()});
    Tdirectorylistform& e = open();
    waitthumbnails();
    // b.bmp is written after the first listing, so F5 must read the folder again to show two rows.
    writebmp(folder / "b.bmp", 16, 16, 0x0000FF);
    e.listview().setFocus();
    QTest::keyClick(&e.listview(), Qt::Key_F5);
    EXPECT_EQ(e.items().rowCount(), 2);
    // The active timer shows that the maker started again.
    EXPECT_TRUE(e.threadtimer().isActive()); // the maker started again
    for (auto [widget, popup] : {std::pair<QWidget*, QMenu*>{&e.listview(), &e.listpopup()},
                                 {&e.treeview(), &e.treepopup()}}) {
        // Shift+F10 opens the popup of the focused widget.
        QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_TRUE(popup->isVisible());
        popup->hide();
    }
    // The root is made current first, so the right press has to move the selection.
    e.treeview().setCurrentItem(e.treeview().root());
    QTreeWidgetItem* node = e.treeview().root()->child(0);
    const QPoint at = e.treeview().visualItemRect(node).center();
    QTest::mousePress(e.treeview().viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(e.treeview().currentItem(), node);
    QTest::mouseRelease(e.treeview().viewport(), Qt::RightButton, {}, at);
    // The right release may open a popup, which is hidden so the next key reaches the tree.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->hide();
    QTest::keyClick(&e.treeview(), Qt::Key_F2);
    // No QLineEdit child means F2 opened no editor.
    EXPECT_EQ(e.treeview().findChild<QLineEdit*>(), nullptr); // no editor opened
    EXPECT_EQ(node->text(0).toStdString(), folder.string());
}

// A picture of the explorer for the screenshot script; skipped in ordinary runs.
TEST_F(explorer, Screenshot) {
    const char* shots = std::getenv("PANOREL_WIZARD_SHOTS");
    if (!shots)
        GTEST_SKIP() << "pictures only when PANOREL_WIZARD_SHOTS names a folder";
    install();
    const fs::path folder = world.pictures();
    const std::uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0x808080};
    for (int i = 0; i < 6; ++i)
        writebmp(folder / ("picture" + std::to_string(i) + ".bmp"), 160 + 40 * i, 120, colours[i]);
    // A missing folder is registered too, so its mark appears in the picture.
    world.writeprofile("element_directorylist", {folder.string(), "/no/such/folder"});
    Tdirectorylistform& e = open();
    select(folder);
    waitthumbnails();
    for (const char* style : {"large", "details"}) {
        e.action(style)->trigger();
        // The half second lets the new style repaint before capture.
        QTest::qWait(500);
        // ImageMagick's import grabs the root window into the named PNG; exit code 0 means it was
        // written.
        EXPECT_EQ(
            QProcess::execute("import", {"-window", "root",
                                         QString::fromUtf8(shots) + "/explorer-" + style + ".png"}),
            0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The QApplication is made before any test and lives for the whole run, since every widget
    // needs it.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
