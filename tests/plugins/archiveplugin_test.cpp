// The archive plug-in, loaded from its file, lists archives made by zip, tar and an LHA archiver
// and extracts every member from the archive's tail at the member's position, as the host does.

#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

using namespace spitest;

namespace {

struct tcase {
    const char* name;
    const char* archive;
    // Run inside the folder of the members; {} stands for the archive's path.
    const char* make;
    const char* method; // method text of the compressible member
};

const tcase cases[] = {
    {"zipdeflate", "a.zip", "zip -q -r {} .", "Deflate"},
    {"zipstored", "b.zip", "zip -q -0 -r {} .", "Store"},
    // Written to a pipe, zip puts the sizes after each member's data.
    {"zipstreamed", "c.zip", "zip -q -r - . | cat > {}", "Deflate"},
    {"tar", "a.tar", "tar -cf {} .", "tar"},
    {"targzip", "a.tar.gz", "tar -czf {} .", "tar.gz"},
    {"tarbzip2", "a.tar.bz2", "tar -cjf {} .", "tar.bz2"},
    {"tarxz", "a.tar.xz", "tar -cJf {} .", "tar.xz"},
    {"lzhlevel0", "a.lzh", "jlha a0q ../a.lzh small.txt text.txt Sub/Picture.BMP empty.txt",
     "-lh5-"},
    {"lzhlevel1", "b.lzh", "jlha a1q ../b.lzh small.txt text.txt Sub/Picture.BMP empty.txt",
     "-lh5-"},
    {"lzhlevel2", "c.lzh", "jlha a2q ../c.lzh small.txt text.txt Sub/Picture.BMP empty.txt",
     "-lh5-"},
};

std::string withpath(std::string command, const std::string& path) {
    for (std::size_t at; (at = command.find("{}")) != std::string::npos;)
        command.replace(at, 2, path);
    return command;
}

// The members: a small text, a compressible text, random bytes in a subfolder, an empty file.
std::map<std::string, std::vector<std::uint8_t>> makemembers(const std::filesystem::path& folder) {
    std::map<std::string, std::vector<std::uint8_t>> members;
    members["small.txt"] = {'h', 'e', 'l', 'l', 'o', '\n'};
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += std::to_string(i * 7) + (i % 10 ? " " : "\n");
    members["text.txt"].assign(text.begin(), text.end());
    std::mt19937 random(5);
    for (int i = 0; i < 30000; ++i)
        members["Sub/Picture.BMP"].push_back(static_cast<std::uint8_t>(random()));
    members["empty.txt"] = {};
    std::filesystem::create_directories(folder / "Sub");
    for (const auto& [name, bytes] : members)
        writefile(folder / name, bytes);
    return members;
}

std::vector<susie_fileinfo> records(const susie_block block) {
    std::vector<susie_fileinfo> list;
    std::uint64_t size = susie_blocksize(block);
    EXPECT_EQ(size % sizeof(susie_fileinfo), 0u);
    for (std::uint64_t at = 0; at + sizeof(susie_fileinfo) <= size; at += sizeof(susie_fileinfo)) {
        susie_fileinfo record;
        std::memcpy(&record, susie_blockdata(block) + at, sizeof record);
        if (record.method[0] == 0)
            break;
        list.push_back(record);
    }
    return list;
}

// Makes the archive by running `make` ({} is the archive) in `folder`, checks that the plug-in
// takes its head, and lists it from memory: its bytes go to `content`, its members to `list`.
void makeandlist(tlibrary& plugin, const std::string& make, const std::filesystem::path& folder,
                 const std::filesystem::path& archive, std::vector<std::uint8_t>& content,
                 std::vector<susie_fileinfo>& list) {
    ASSERT_EQ(run("cd " + quoted(folder) + " && (" + withpath(make, archive.string()) +
                  ") >/dev/null 2>&1"),
              0);
    content = readfile(archive);
    std::vector<std::uint8_t> head = content;
    head.resize(std::max<std::size_t>(head.size(), SUSIE_CHECKBYTES));
    EXPECT_NE(plugin.entry<susie_issupported>("IsSupported")(archive.c_str(), head.data()), 0);
    susie_block block = nullptr;
    ASSERT_EQ(plugin.entry<susie_getarchiveinfo>("GetArchiveInfo")(
                  reinterpret_cast<const char*>(content.data()),
                  static_cast<intptr_t>(content.size()), SUSIE_INPUTMEMORY, &block),
              SUSIE_SUCCESS);
    list = records(block);
    std::free(block);
}

class archiveplugin : public ::testing::TestWithParam<tcase> {};

TEST_P(archiveplugin, listsandextractseverymemberfromitsposition) {
    const tcase& c = GetParam();
    tscratch scratch;
    std::filesystem::path folder = scratch / "members", archive = scratch / c.archive;
    auto members = makemembers(folder);
    tlibrary plugin("axarchive.spi");
    ASSERT_TRUE(plugin.loaded());
    std::vector<std::uint8_t> content;
    std::vector<susie_fileinfo> list;
    ASSERT_NO_FATAL_FAILURE(makeandlist(plugin, c.make, folder, archive, content, list));

    auto getfile = plugin.entry<susie_getfile>("GetFile");
    std::map<std::string, std::vector<std::uint8_t>> extracted;
    std::uint32_t previous = 0;
    for (const susie_fileinfo& record : list) {
        std::string name = std::string(record.path) + record.filename;
        if (name.starts_with("./"))
            name.erase(0, 2);
        SCOPED_TRACE(name);
        EXPECT_GE(record.position, previous) << "archive order";
        previous = record.position;
        ASSERT_LT(record.position, content.size());
        EXPECT_EQ(record.filesize, members[name].size());
        EXPECT_GT(record.timestamp, 1600000000);
        if (name == "text.txt") {
            EXPECT_STREQ(reinterpret_cast<const char*>(record.method), c.method);
        }
        susie_block member = nullptr;
        ASSERT_EQ(getfile(reinterpret_cast<const char*>(content.data()) + record.position,
                          static_cast<intptr_t>(content.size() - record.position),
                          reinterpret_cast<char*>(&member), SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY,
                          nullptr, 0),
                  SUSIE_SUCCESS);
        extracted[name].assign(susie_blockdata(member),
                               susie_blockdata(member) + susie_blocksize(member));
        std::free(member);
    }
    EXPECT_EQ(extracted, members);
}

INSTANTIATE_TEST_SUITE_P(archives, archiveplugin, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Japanese member names stored in Shift_JIS (LZH files, ZIP files without the UTF-8 flag) are
// listed as UTF-8, like those stored in UTF-8; the member is found at its position.
TEST(archiveplugin, shiftjisnamescomeoutasutf8) {
    const std::string utf8 = "\xe3\x82\xb5\xe3\x83\xa0.bmp"; // サム.bmp
    const std::string shiftjis = "\x83\x54\x83\x80.bmp";     // the same in Shift_JIS
    struct row {
        const char* name;
        const char* archive;
        bool shiftjisfile; // the file on disk is named in Shift_JIS bytes
        const char* make;  // run in the folder of the file; {} is the archive
    };
    const row rows[] = {
        {"lzh level 0", "a.lzh", false, "LC_ALL=C.UTF-8 jlha a0yq {} *"},
        {"lzh level 1", "b.lzh", false, "LC_ALL=C.UTF-8 jlha a1yq {} *"},
        {"lzh level 2", "c.lzh", false, "LC_ALL=C.UTF-8 jlha a2yq {} *"},
        {"zip without the UTF-8 flag", "d.zip", true, "LC_ALL=C zip -q {} *"},
        {"zip with the UTF-8 flag", "e.zip", false, "LC_ALL=C.UTF-8 zip -q {} *"},
    };
    tlibrary plugin("axarchive.spi");
    ASSERT_TRUE(plugin.loaded());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tscratch scratch;
        const std::filesystem::path folder = scratch / "in", archive = scratch / r.archive;
        std::filesystem::create_directories(folder);
        writefile(folder / (r.shiftjisfile ? shiftjis : utf8), {'B', 'M', '!'});
        std::vector<std::uint8_t> content;
        std::vector<susie_fileinfo> list;
        ASSERT_NO_FATAL_FAILURE(makeandlist(plugin, r.make, folder, archive, content, list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(std::string(list[0].path) + list[0].filename, utf8);
        susie_block member = nullptr;
        ASSERT_EQ(plugin.entry<susie_getfile>("GetFile")(
                      reinterpret_cast<const char*>(content.data()) + list[0].position,
                      static_cast<intptr_t>(content.size() - list[0].position),
                      reinterpret_cast<char*>(&member), SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY,
                      nullptr, 0),
                  SUSIE_SUCCESS);
        EXPECT_EQ(susie_blocksize(member), 3u);
        std::free(member);
    }
}

// What is not an archive is refused; output to disk is refused and writes nothing; a tail that
// is no member's start is an error, not a crash.
TEST(archiveplugin, refusesotherdataandneverwritestodisk) {
    tscratch scratch;
    tlibrary plugin("axarchive.spi");
    char buf[256];
    plugin.entry<susie_getplugininfo>("GetPluginInfo")(0, buf, 255);
    EXPECT_STREQ(buf, "00AM");
    for (const char* symbol : {"IsSupported", "GetArchiveInfo", "GetFile", "GetFileInfo"})
        EXPECT_NE(plugin.symbol(symbol), nullptr) << symbol;

    std::vector<std::uint8_t> text(SUSIE_CHECKBYTES, 'a');
    EXPECT_EQ(plugin.entry<susie_issupported>("IsSupported")("a.zip", text.data()), 0);
    susie_block block = reinterpret_cast<susie_block>(1);
    EXPECT_EQ(plugin.entry<susie_getarchiveinfo>("GetArchiveInfo")(
                  reinterpret_cast<const char*>(text.data()), static_cast<intptr_t>(text.size()),
                  SUSIE_INPUTMEMORY, &block),
              SUSIE_UNKNOWNFORMAT);
    EXPECT_EQ(block, nullptr);

    std::filesystem::path folder = scratch / "members", archive = scratch / "a.zip";
    makemembers(folder);
    // A Japanese name ("写真.bmp") comes out as UTF-8 whatever the process's locale.
    writefile(folder / "\xe5\x86\x99\xe7\x9c\x9f.bmp", {'j', 'p'});
    ASSERT_EQ(run("cd " + quoted(folder) + " && zip -q -r " + quoted(archive) + " ."), 0);
    std::vector<std::uint8_t> content = readfile(archive);
    std::filesystem::path out = scratch / "out";
    std::filesystem::create_directories(out);
    auto getfile = plugin.entry<susie_getfile>("GetFile");
    EXPECT_EQ(getfile(reinterpret_cast<const char*>(content.data()),
                      static_cast<intptr_t>(content.size()), out.string().data(),
                      SUSIE_INPUTMEMORY | SUSIE_OUTPUTFILE, nullptr, 0),
              SUSIE_NOTIMPLEMENTED);
    EXPECT_TRUE(std::filesystem::is_empty(out));
    susie_block member = nullptr;
    EXPECT_NE(getfile(reinterpret_cast<const char*>(content.data()) + 3,
                      static_cast<intptr_t>(content.size() - 3), reinterpret_cast<char*>(&member),
                      SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY, nullptr, 0),
              SUSIE_SUCCESS);
    EXPECT_EQ(member, nullptr);

    // A member's record found by name in any case, and that member through file input.
    susie_fileinfo record{};
    EXPECT_EQ(plugin.entry<susie_getfileinfo>("GetFileInfo")(
                  reinterpret_cast<const char*>(content.data()),
                  static_cast<intptr_t>(content.size()), "sub/picture.bmp", SUSIE_INPUTMEMORY,
                  &record),
              SUSIE_SUCCESS);
    EXPECT_STREQ(record.filename, "Picture.BMP");
    susie_fileinfo japanese{};
    EXPECT_EQ(plugin.entry<susie_getfileinfo>("GetFileInfo")(
                  reinterpret_cast<const char*>(content.data()),
                  static_cast<intptr_t>(content.size()), "\xe5\x86\x99\xe7\x9c\x9f.bmp",
                  SUSIE_INPUTMEMORY, &japanese),
              SUSIE_SUCCESS);
    EXPECT_EQ(japanese.filesize, 2u);
    EXPECT_STREQ(record.path, "Sub/");
    EXPECT_EQ(record.filesize, 30000u);
    ASSERT_EQ(getfile(archive.c_str(), record.position, reinterpret_cast<char*>(&member),
                      SUSIE_INPUTFILE | SUSIE_OUTPUTMEMORY, nullptr, 0),
              SUSIE_SUCCESS);
    EXPECT_EQ(susie_blocksize(member), 30000u);
    std::free(member);
}

} // namespace

// A member larger than the largest picture any decoder takes (2^27 pixels of 4 bytes) is refused
// as "no memory": at once when its header states the size, and as soon as it passes that size
// when the size comes only after its data. Members of a sane size in the same archive still come
// out.
TEST(archiveplugin, refusesamemberlargerthananypicture) {
    tscratch scratch;
    tlibrary plugin("axarchive.spi");
    auto getfile = plugin.entry<susie_getfile>("GetFile");
    auto get = [&](const std::vector<std::uint8_t>& archive, std::size_t position,
                   std::size_t* size = nullptr) {
        susie_block member = nullptr;
        const int answer = getfile(reinterpret_cast<const char*>(archive.data()) + position,
                                   static_cast<intptr_t>(archive.size() - position),
                                   reinterpret_cast<char*>(&member),
                                   SUSIE_INPUTMEMORY | SUSIE_OUTPUTMEMORY, nullptr, 0);
        if (size)
            *size = member ? static_cast<std::size_t>(susie_blocksize(member)) : 0;
        std::free(member);
        return answer;
    };
    const std::uint64_t limit = (std::uint64_t{1} << 29) + (1 << 20);

    // A small member whose header claims 600 MB: nothing is expanded.
    writefile(scratch / "small.bmp", {'B', 'M', 1, 2, 3});
    ASSERT_EQ(run("cd " + quoted(scratch.path()) + " && zip -q -0 claimed.zip small.bmp"), 0);
    std::vector<std::uint8_t> claimed = readfile(scratch / "claimed.zip");
    std::size_t sizes = 22; // the uncompressed size in the local header
    ASSERT_EQ(get(claimed, 0), SUSIE_SUCCESS);
    const std::uint32_t forged = 600000000;
    std::memcpy(claimed.data() + sizes, &forged, 4);
    EXPECT_EQ(get(claimed, 0), SUSIE_NOMEMORY);

    // A streamed member of zeros just past the limit, then a small one.
    const std::string make = "cd " + quoted(scratch.path()) + " && head -c " +
                             std::to_string(limit + 4096) +
                             " /dev/zero | zip -q -1 - - | cat > streamed.zip && zip -q "
                             "streamed.zip small.bmp";
    ASSERT_EQ(run(make), 0);
    const std::vector<std::uint8_t> streamed = readfile(scratch / "streamed.zip");
    EXPECT_EQ(get(streamed, 0), SUSIE_NOMEMORY);
    const std::uint8_t localheader[] = {'P', 'K', 3, 4};
    const auto second = std::search(streamed.begin() + 4, streamed.end(), std::begin(localheader),
                                    std::end(localheader));
    ASSERT_NE(second, streamed.end());
    std::size_t size = 0;
    EXPECT_EQ(get(streamed, static_cast<std::size_t>(second - streamed.begin()), &size),
              SUSIE_SUCCESS);
    EXPECT_EQ(size, 5u);
}
