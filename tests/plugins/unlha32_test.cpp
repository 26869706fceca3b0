// The LHA archiver library, loaded from bin/unlha32.so: what it packs, Debian's lhasa reads;
// what an outside LHA archiver (jlha) packs, it unpacks; member names never leave the folder.

#include "engine/unlha32abi.h"
#include "plugins/lhaextractor.h"
#include "plugins/lhareader.h"
#include "plugins/lhawriter.h"
#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using namespace spitest;
namespace fs = std::filesystem;

namespace {

using tfiles = std::map<std::string, std::vector<std::uint8_t>>;

std::vector<std::uint8_t> bytesof(std::string_view text) {
    return {text.begin(), text.end()};
}

// Files that reach every path of the compressor: empty, tiny, text, random, long runs, and more
// than one block of codes.
tfiles samplefiles() {
    tfiles files;
    files["empty"] = {};
    files["one"] = {'x'};
    files["hello.txt"] = bytesof("hello, hello, hello, world\n");
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i * 13 % 997) + (i % 16 ? "," : "\n");
    files["numbers.csv"] = bytesof(text);
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(40000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    files["noise.bin"] = noise;
    std::vector<std::uint8_t> runs(300000, 0);
    for (std::size_t i = 0; i < runs.size(); ++i)
        runs[i] = static_cast<std::uint8_t>(i / 5000 % 3 == 0 ? 0 : random() % 4);
    files["runs.bmp"] = runs;
    files["name with blanks.txt"] = bytesof("blanks");
    files["\xe3\x82\xb5\xe3\x83\xa0.bmp"] = bytesof("japanese name"); // サム.bmp
    return files;
}

void writefiles(const fs::path& folder, const tfiles& files) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        fs::create_directories((folder / name).parent_path());
        writefile(folder / name, bytes);
    }
}

tfiles readfolder(const fs::path& folder) {
    tfiles files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files[fs::relative(item.path(), folder).string()] = readfile(item.path());
    return files;
}

class unlha32 : public ::testing::Test {
protected:
    int command(const std::string& line, std::string* report = nullptr) {
        char output[1024] = "unchanged";
        int result = unlha(0, line.c_str(), output, 1023);
        if (report)
            *report = output;
        return result;
    }

    tlibrary library{"unlha32.so"};
    unlha_command unlha = library.entry<unlha_command>("Unlha");
    tscratch scratch;
};

TEST_F(unlha32, movedfilesarereadbylhasaandtheoriginalsaredeleted) {
    ASSERT_NE(unlha, nullptr);
    EXPECT_EQ(library.entry<unlha_getrunning>("UnlhaGetRunning")(), 0);
    EXPECT_EQ(library.entry<unlha_setbackgroundmode>("UnlhaSetBackGroundMode")(0), 0);
    EXPECT_EQ(library.entry<unlha_setcursormode>("UnlhaSetCursorMode")(0), 0);
    tfiles files = samplefiles();
    fs::path cache = scratch / "cache", archive = scratch / "cache.lzh";
    writefiles(cache, files);
    std::string report;
    ASSERT_EQ(command("m -n1 " + archive.string() + " " + cache.string() + "/*.*", &report),
              UNLHA_SUCCESS)
        << report;
    EXPECT_TRUE(fs::is_empty(cache)) << "the files were moved into the archive";
    EXPECT_NE(report.find("added: hello.txt"), std::string::npos);

    EXPECT_EQ(run("cd " + quoted(scratch.path()) + " && lhasa -t cache.lzh >/dev/null"), 0);
    fs::create_directories(scratch / "bylhasa");
    ASSERT_EQ(run("cd " + quoted(scratch / "bylhasa") + " && lhasa -xq ../cache.lzh"), 0);
    EXPECT_EQ(readfolder(scratch / "bylhasa"), files);
    // Something was compressed, and lhasa saw -lh5- for it.
    std::size_t total = 0;
    for (const auto& [name, bytes] : files)
        total += bytes.size();
    EXPECT_LT(fs::file_size(archive), total / 2);
    EXPECT_EQ(run("lhasa -v " + quoted(archive) + " | grep -q -- '-lh5-'"), 0);

    // And back with the library itself; the archive stays.
    ASSERT_EQ(
        command("x -n1 " + archive.string() + " " + (scratch / "back").string() + "/", &report),
        UNLHA_SUCCESS)
        << report;
    EXPECT_EQ(readfolder(scratch / "back"), files);
    EXPECT_TRUE(fs::exists(archive));
}

// Archives from another LHA archiver, with each header level. Its Japanese names are stored in
// Shift_JIS, as LHA archivers on Windows store them, and come out as UTF-8.
TEST_F(unlha32, extractsarchivesofanotherarchiver) {
    tfiles files = samplefiles();
    files.erase("name with blanks.txt");
    files["sub/inner.txt"] = bytesof("inside a folder, inside a folder, inside a folder\n");
    writefiles(scratch / "in", files);
    std::string names;
    for (const auto& [name, bytes] : files)
        names += " " + name;
    for (const char* level : {"0", "1", "2"}) {
        SCOPED_TRACE(level);
        fs::path archive = scratch / (std::string("level") + level + ".lzh");
        ASSERT_EQ(run("cd " + quoted(scratch / "in") + " && LC_ALL=C.UTF-8 jlha a" + level + "yq " +
                      quoted(archive) + names + " >/dev/null 2>&1"),
                  0);
        const std::vector<std::uint8_t> stored = readfile(archive);
        const std::uint8_t shiftjis[] = {0x83, 0x54, 0x83, 0x80}; // サム
        ASSERT_NE(
            std::search(stored.begin(), stored.end(), std::begin(shiftjis), std::end(shiftjis)),
            stored.end())
            << "the name is stored in Shift_JIS";
        ASSERT_EQ(run("lhasa -v " + quoted(archive) + " | grep -q -- '-lh5-'"), 0);
        fs::path out = scratch / (std::string("out") + level);
        std::string report;
        ASSERT_EQ(command("x -n1 " + archive.string() + " " + out.string() + "/", &report),
                  UNLHA_SUCCESS);
        EXPECT_EQ(readfolder(out), files);
    }
}

// Moving files into an existing archive replaces members of the same name and keeps the rest;
// a damaged archive is left alone, and so are the files.
TEST_F(unlha32, replacesmembersandneverlosesfiles) {
    fs::path archive = scratch / "a.lzh", in = scratch / "in";
    writefiles(in, {{"a", bytesof("first a")}, {"b", bytesof("first b")}});
    ASSERT_EQ(command("m -n1 " + archive.string() + " " + (in / "*.*").string()), UNLHA_SUCCESS);
    writefiles(in, {{"b", bytesof("second b")}, {"c", bytesof("new c")}});
    ASSERT_EQ(command("m -n1 " + archive.string() + " " + (in / "b").string() + " " +
                      (in / "c").string()),
              UNLHA_SUCCESS);
    ASSERT_EQ(command("x " + archive.string() + " " + (scratch / "out").string() + "/"),
              UNLHA_SUCCESS);
    EXPECT_EQ(
        readfolder(scratch / "out"),
        (tfiles{{"a", bytesof("first a")}, {"b", bytesof("second b")}, {"c", bytesof("new c")}}));
    EXPECT_EQ(run("lhasa -l " + quoted(archive) + " | grep -c ' [abc]$' | grep -q 3"), 0);

    std::vector<std::uint8_t> damaged = readfile(archive);
    damaged.resize(damaged.size() - 4);
    damaged[40] ^= 0xFF;
    writefile(archive, damaged);
    writefiles(in, {{"d", bytesof("precious")}});
    EXPECT_EQ(command("m -n1 " + archive.string() + " " + (in / "d").string()),
              UNLHA_ERROR_ARCHIVE);
    EXPECT_EQ(readfile(in / "d"), bytesof("precious"));
    EXPECT_EQ(readfile(archive), damaged);

    EXPECT_EQ(command("m -n1 " + archive.string() + " " + (scratch / "none" / "*.*").string()),
              UNLHA_ERROR_NOFILES);
}

// Paths with blanks, quoted or not; a wrong command and a missing archive are errors; the report
// is cut to the buffer.
TEST_F(unlha32, commandlines) {
    fs::path folder = scratch / "my cache";
    writefiles(folder, {{"x y", bytesof("spaced")}});
    fs::path archive = scratch / "my cache.lzh";
    ASSERT_EQ(command("m -n1 " + archive.string() + " " + (folder / "*.*").string()),
              UNLHA_SUCCESS);
    ASSERT_EQ(
        command("x -n1 \"" + archive.string() + "\" \"" + (scratch / "o u t").string() + "/\""),
        UNLHA_SUCCESS);
    EXPECT_EQ(readfile(scratch / "o u t" / "x y"), bytesof("spaced"));

    std::string report;
    EXPECT_EQ(command("q a.lzh", &report), UNLHA_ERROR_COMMAND);
    EXPECT_EQ(command("x", &report), UNLHA_ERROR_COMMAND);
    EXPECT_EQ(
        command("x " + (scratch / "missing.lzh").string() + " " + scratch.path().string() + "/",
                &report),
        UNLHA_ERROR_ARCHIVE);
    char small[8];
    unlha(0, "q a.lzh", small, sizeof small);
    EXPECT_EQ(std::string(small).size(), 7u);
    EXPECT_EQ(unlha(0, nullptr, nullptr, 0), UNLHA_ERROR_COMMAND);
}

// Names that climb out, absolute names and names through a link already in the folder are never
// written outside it; the other members are still extracted.
TEST_F(unlha32, membernamesneverleavethefolder) {
    fs::path out = scratch / "out", outside = scratch / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, out / "link");
    std::vector<lha::tmember> members = {
        {"../escaped", 0, bytesof("1")},         {"/tmp/absolute-unlha32-test", 0, bytesof("2")},
        {"sub/../../escaped2", 0, bytesof("3")}, {"link/through", 0, bytesof("4")},
        {"fine/inner", 0, bytesof("5")},         {"..\\dos", 0, bytesof("6")},
    };
    writefile(scratch / "evil.lzh", lha::writearchive(members));
    std::string report;
    EXPECT_NE(
        command("x -n1 " + (scratch / "evil.lzh").string() + " " + out.string() + "/", &report),
        UNLHA_SUCCESS);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(scratch / "escaped"));
    EXPECT_FALSE(fs::exists(scratch / "escaped2"));
    EXPECT_FALSE(fs::exists(scratch / "dos"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-unlha32-test"));
    EXPECT_EQ(readfile(out / "fine" / "inner"), bytesof("5"));
}

// Tiny members reach the compressor's special tables (a block of a single code, no distances, a
// stream ending on a byte boundary): lhasa and libarchive both read what the writer keeps.
TEST(lh5encoder, tinymembersarereadbylhasaandlibarchive) {
    tscratch scratch;
    std::vector<lha::tmember> members = {{"a", 0, bytesof("aa")},
                                         {"ab", 0, bytesof("ab")},
                                         {"abc", 0, bytesof("abcabcabcabc")},
                                         {"zero", 0, {0}},
                                         {"zeroone", 0, {0, 1}},
                                         {"runs", 0, std::vector<std::uint8_t>(70000, 0)}};
    std::vector<std::uint8_t> archive = lha::writearchive(members, false);
    writefile(scratch / "s.lzh", archive);
    ASSERT_EQ(
        run("lhasa -v " + quoted(scratch / "s.lzh") + " | grep -c -- '-lh5-' | grep -q '[3-6]'"),
        0);
    ASSERT_EQ(run("cd " + quoted(scratch.path()) + " && lhasa -xq s.lzh"), 0);
    std::size_t read = 0;
    EXPECT_TRUE(lha::readarchive(
        archive, [&](const lha::tentry& entry, std::span<const std::uint8_t> data) {
            EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), members[read].data)
                << entry.name;
            ++read;
            return true;
        }));
    EXPECT_EQ(read, members.size());
    for (const auto& member : members)
        EXPECT_EQ(readfile(scratch / member.name), member.data) << member.name;
}

} // namespace

// Extraction streams each member to disk and stops, with the write error and no partial file
// left, before it would fill the disk or once the archive expands past what pictures do.
TEST_F(unlha32, extractionstopsatitslimits) {
    tfiles files;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        files[name] = std::vector<std::uint8_t>(1 << 20, 0);
    writefiles(scratch / "in", files);
    const fs::path archive = scratch / "zeros.lzh";
    ASSERT_EQ(command("m -n1 " + archive.string() + " " + (scratch / "in").string() + "/*.*"),
              UNLHA_SUCCESS);
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(scratch.path().c_str(), &disk), 0);
    const std::uint64_t freebytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;

    struct row {
        const char* name;
        lha::tlimits limits;
        const char* says; // empty when everything comes out
    };
    const row rows[] = {
        {"defaults", {}, ""},
        {"total", {.total = 3 << 19}, "would be written"},
        {"ratio", {.ratio = 10, .ratiofloor = 0}, "expands more than 10 times"},
        {"free space", {.freemargin = freebytes - (5 << 19)}, "would be left free"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path out = scratch / "out" / r.name;
        std::string report;
        const int result = lha::extractarchive(archive, out, report, r.limits);
        const tfiles got = readfolder(out);
        if (*r.says == 0) {
            EXPECT_EQ(result, UNLHA_SUCCESS) << report;
            EXPECT_EQ(got, files);
            continue;
        }
        EXPECT_EQ(result, UNLHA_ERROR_WRITE) << report;
        EXPECT_NE(report.find(r.says), std::string::npos) << report;
        // What came out is whole; the member that was cut short is gone, temporary file too.
        EXPECT_LT(got.size(), files.size());
        for (const auto& [name, bytes] : got)
            EXPECT_EQ(bytes, files.at(name)) << name;
    }
}
