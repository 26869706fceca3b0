// The archive plug-in host over real plug-in files: archives made by zip and an LHA archiver
// through our archive plug-in, and test plug-ins that answer nonsense or crash.

#include "engine/susieax.h"

#include "tests/engine/pluginhostfixture.h"

#include <gmock/gmock.h>

#include <string>

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

using susieaxhost = pluginhostfixture;

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Name and position of each listed line.
std::vector<std::string> names(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines)
        result.push_back(line.substr(0, line.find(',')));
    return result;
}

struct tarchivecase {
    const char* archive;
    const char* make; // run in the members' folder; {} is the archive
};

class susieaxarchives : public pluginhostfixture,
                        public ::testing::WithParamInterface<tarchivecase> {};

TEST_P(susieaxarchives, listsFindsAndExtractsMembersOfArchivesMadeByOutsideTools) {
    installours("axarchive", "axarchive.spi");
    const std::filesystem::path members = scratch / "members";
    std::filesystem::create_directories(members / "Sub");
    std::string big(70000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    writefile(members / "first.bmp", "BM first");
    writefile(members / "empty.txt", "");
    writefile(members / "Sub" / "UPPER.JPG", big);
    const std::filesystem::path archive = scratch / GetParam().archive;
    std::string command = GetParam().make;
    command.replace(command.find("{}"), 2, archive.string());
    ASSERT_EQ(run("cd '" + members.string() + "' && " + command + " >/dev/null"), 0);

    tsusieax host;
    EXPECT_TRUE(host.acceptsarchive(archive.string()));
    EXPECT_FALSE(host.acceptsarchive("picture.jpg"));
    ASSERT_EQ(host.loadplugins(), 1);
    std::vector<std::string> lines{"stale"};
    // Every member in archive order, with minimum size 0 or below.
    ASSERT_TRUE(host.listmembers(archive.string(), lines, 0));
    EXPECT_THAT(names(lines), ElementsAre("first.bmp", "empty.txt", "UPPER.JPG"));
    ASSERT_TRUE(host.listmembers(archive.string(), lines, -5));
    EXPECT_EQ(lines.size(), 3u);
    // Minimum size 1 leaves out the empty member.
    ASSERT_TRUE(host.listmembers(archive.string(), lines, 1));
    EXPECT_THAT(names(lines), ElementsAre("first.bmp", "UPPER.JPG"));
    EXPECT_THAT(lines[0], StartsWith("first.bmp,"));

    // Found without regard to case, at the position the listing gave, and extracted whole.
    const std::int64_t position = host.findmember(archive.string(), "upper.jpg");
    ASSERT_GE(position, 0);
    EXPECT_EQ(lines[1], "UPPER.JPG," + std::to_string(position) + "," +
                            lines[1].substr(lines[1].rfind(',') + 1));
    EXPECT_EQ(host.findmember(archive.string(), "missing.jpg"), -1);
    std::vector<std::uint8_t> stream;
    std::vector<std::string> events;
    host.OnDecodeBegining = [&](const void*) { events.push_back("begin"); };
    host.OnAssignBegining = [&](const void*) { events.push_back("assign"); };
    host.OnDecodeCompleted = [&](const void*) { events.push_back("completed"); };
    ASSERT_TRUE(host.extractmember(archive.string(), position, stream));
    EXPECT_EQ(text(stream), big);
    EXPECT_EQ(events.front(), "begin");
    EXPECT_EQ(events.back(), "completed");
    EXPECT_NE(std::find(events.begin(), events.end(), "assign"), events.end());
    // The catalog the file-list rebuild uses answers the same.
    std::vector<std::string> cataloged;
    host.catalog().loadplugins();
    EXPECT_TRUE(host.catalog().acceptsarchive(archive.string()));
    EXPECT_TRUE(host.catalog().listmembers(archive.string(), cataloged, 1));
    EXPECT_EQ(cataloged, lines);
}

INSTANTIATE_TEST_SUITE_P(tools, susieaxarchives,
                         ::testing::Values(tarchivecase{"a.zip", "zip -q -X {} first.bmp "
                                                                 "empty.txt Sub/UPPER.JPG"},
                                           tarchivecase{"a.lzh", "jlha a2q {} first.bmp "
                                                                 "empty.txt Sub/UPPER.JPG"}),
                         [](const auto& info) {
                             return std::string(info.param.archive).substr(2);
                         });

TEST_F(susieaxhost, anArchiveNoPluginTakesGivesNothing) {
    installours("axarchive", "axarchive.spi");
    tsusieax host;
    host.loadplugins();
    writefile(scratch / "fake.zip", "not an archive at all");
    std::vector<std::string> lines{"stale"};
    EXPECT_FALSE(host.listmembers((scratch / "fake.zip").string(), lines, 0));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(host.findmember((scratch / "fake.zip").string(), "a"), -1);
    std::vector<std::uint8_t> stream;
    EXPECT_FALSE(host.extractmember((scratch / "fake.zip").string(), 0, stream));
    EXPECT_FALSE(host.listmembers((scratch / "missing.zip").string(), lines, 0));
    EXPECT_TRUE(stream.empty());
}

// Two plug-ins take the same archive: the earlier one lists it once and extracts the member.
TEST_F(susieaxhost, theEarlierOfTwoPluginsAnswers) {
    install("tp_archive2", "b.spi");
    install("tp_archive1", "a.spi");
    writefile(scratch / "x.arc", "ARCaaaaaaaaaabbbbbbbbbbcccccccccc");
    tsusieax host;
    ASSERT_EQ(host.loadplugins(), 2);
    std::vector<std::string> lines;
    ASSERT_TRUE(host.listmembers((scratch / "x.arc").string(), lines, 0));
    EXPECT_THAT(lines, ElementsAre("zero.bmp,3,1000", "Upper.JPG,13,1001", "two.png,23,1002"));
    ASSERT_TRUE(host.listmembers((scratch / "x.arc").string(), lines, 2));
    EXPECT_THAT(lines, ElementsAre("two.png,23,1002"));
    EXPECT_EQ(host.findmember((scratch / "x.arc").string(), "UPPER.jpg"), 13);
    std::vector<std::int64_t> progress;
    host.OnDecoding = [&](const void*, std::int64_t position, std::int64_t) {
        progress.push_back(position);
    };
    std::vector<std::uint8_t> stream;
    ASSERT_TRUE(host.extractmember((scratch / "x.arc").string(), 13, stream));
    EXPECT_EQ(text(stream), "bb-1");
    EXPECT_THAT(progress, ElementsAre(1));
    // A position outside the archive reaches no plug-in.
    EXPECT_FALSE(host.extractmember((scratch / "x.arc").string(), 4000, stream));
    EXPECT_FALSE(host.extractmember((scratch / "x.arc").string(), -1, stream));
    EXPECT_EQ(text(stream), "bb-1");
}

// A record array without its end record, or a block whose header claims far more than it holds,
// is read as far as the block really goes; a plug-in that crashes ends the listing with false.
TEST_F(susieaxhost, survivesNonsenseAndCrashesOfArchivePlugins) {
    writefile(scratch / "x.arc", "ARCaaaaaaaaaabbbbbbbbbbcccccccccc");
    for (const char* plugin : {"tp_noend", "tp_liar"}) {
        SCOPED_TRACE(plugin);
        std::filesystem::remove(scratch / "a.spi");
        install(plugin, "a.spi");
        tsusieax host;
        host.loadplugins();
        std::vector<std::string> lines;
        ASSERT_TRUE(host.listmembers((scratch / "x.arc").string(), lines, 0));
        EXPECT_THAT(names(lines), ElementsAre("zero.bmp", "Upper.JPG", "two.png"));
    }
    std::filesystem::remove(scratch / "a.spi");
    install("tp_crashlist", "a.spi");
    install("tp_archive1", "b.spi");
    tsusieax host;
    ASSERT_EQ(host.loadplugins(), 2);
    std::vector<std::string> lines{"stale"};
    EXPECT_FALSE(host.listmembers((scratch / "x.arc").string(), lines, 0));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(host.findmember((scratch / "x.arc").string(), "two.png"), -1);
    // The program goes on, and the host with it.
    std::vector<std::uint8_t> stream;
    EXPECT_TRUE(host.extractmember((scratch / "x.arc").string(), 23, stream));
}

TEST_F(susieaxhost, aFailedEnumerationAnswersMinusOneWithTheArchiveCaption) {
    install("tp_archive1", "a.spi");
    tsusieax host;
    install("tp_archivecrashinfo", "b.spi");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(host.loadplugins(), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "失敗 - 00AM Plugin Loading Failure");
    EXPECT_EQ(host.count(), 1);
}

} // namespace
