// The image plug-in host over real plug-in files: enumeration, the folder rule, decoding with
// progress, and plug-ins that crash or answer nonsense.

#include "engine/susie.h"

#include "common/bitmapex.h"
#include "platform/problemreport.h"
#include "platform/registry.h"
#include "tests/common/dibfixtures.h"
#include "tests/common/samerecord.h"
#include "tests/engine/pluginhostfixture.h"
#include "tests/platform/otheruser.h"

#include <gmock/gmock.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::ElementsAre;

namespace {

const std::string picturedata = "IMG picture";

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The red channel of the decoded picture tells which test plug-in made it (10 x its number).
int decodedby(const tbitmapex& bitmap) {
    return static_cast<int>(bitmap.pixel(0, 0) & 0xFF) / 10;
}

using susiehost = pluginhostfixture;

TEST_F(susiehost, enumeratesImagePluginsWithTheirListsAndSkipsOtherKinds) {
    install("tp_image1", "a.spi");
    install("tp_archive1", "b.spi"); // an archive plug-in in the same folder
    install("tp_otherversion", "c.spi");
    writefile(scratch / "notaplugin.SPI", "not a library");
    tsusie host;
    EXPECT_EQ(host.directory(), scratch.path() / "");
    // One plug-in declaring several formats gives only its first filter and type name.
    EXPECT_THAT(host.extensions(), ElementsAre(".jpg", ".jpeg", ".jpe"));
    EXPECT_THAT(host.descriptions(), ElementsAre("a.spi test plug-in 1"));
    EXPECT_FALSE(host.loaded());
    EXPECT_EQ(host.filter(), "");
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(host.loadplugins(), 1);
    EXPECT_EQ(host.loadplugins(), 1); // already loaded: only the count
    EXPECT_TRUE(host.loaded());
    EXPECT_EQ(host.filter(), "AllType   [*.*]|*.*|Test type 1   [*.JPG;*.JPEG;*.JPE]|"
                             "*.JPG;*.JPEG;*.JPE|");
    host.unloadplugins();
    EXPECT_FALSE(host.loaded());
    EXPECT_EQ(host.filter(), "");
    EXPECT_THAT(host.extensions(), ElementsAre(".jpg", ".jpeg", ".jpe"));

    struct {
        const char* name;
        bool accepted;
    } const names[] = {
        {"Photo.JPEG", true}, {"/some/dir/x.jpe", true}, {"x.JpG", true},     {"x.second", false},
        {"jpg", false},       {"dir.jpg/file", false},   {"x.jpg.gz", false}, {"", false}};
    for (const auto& name : names)
        EXPECT_EQ(host.acceptsextension(name.name), name.accepted) << name.name;
}

TEST_F(susiehost, choosesThePluginFolder) {
    const std::filesystem::path other = scratch / "registered";
    std::filesystem::create_directories(other);
    install("tp_image2", "other.spi", other);
    platform::tregistry registry;
    const std::string key(tpluginhost::registrykey);

    // No plug-in beside the program and no registry value: the program's folder.
    EXPECT_EQ(tsusie().directory(), scratch.path() / "");
    // A registered folder that does not exist.
    registry.writestring(platform::thive::currentuser, key, "Path", (scratch / "missing").string());
    EXPECT_EQ(tsusie().directory(), scratch.path() / "");
    // An empty value does not name the root folder.
    registry.writestring(platform::thive::currentuser, key, "Path", "");
    EXPECT_EQ(tsusie().directory(), scratch.path() / "");
    // The registered folder.
    registry.writestring(platform::thive::currentuser, key, "Path", other.string());
    tsusie registered;
    EXPECT_EQ(registered.directory(), other / "");
    EXPECT_THAT(registered.descriptions(), ElementsAre("other.spi test plug-in 2"));
    // A plug-in beside the program wins over the registry.
    install("tp_image1", "own.spi");
    tsusie own;
    EXPECT_EQ(own.directory(), scratch.path() / "");
    EXPECT_THAT(own.descriptions(), ElementsAre("own.spi test plug-in 1"));
}

// Code is loaded only from folders that no other user can change. A folder that another user
// made (here really made by a second user, in a shared folder like /tmp) and registered as the
// plug-in path is refused with the reason, and so is a plug-in file that others may write.
TEST_F(susiehost, loadsNoCodeThatAnotherUserCanChange) {
    REQUIRE_OTHER_USER(other);
    std::vector<std::string> problems;
    platform::setproblemreceiver([&](std::string_view line) { problems.emplace_back(line); });
    const std::filesystem::path shared = scratch / "shared";
    std::filesystem::create_directories(shared);
    ::chmod(scratch.path().c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    const std::filesystem::path theirs = shared / "plugins";
    ASSERT_EQ(testsupport::runasuser(other, [&] { return ::mkdir(theirs.c_str(), 0755); }), 0);
    install("tp_image1", "evil.spi", theirs);
    platform::tregistry().writestring(platform::thive::currentuser, tpluginhost::registrykey,
                                      "Path", theirs.string());
    tsusie refused;
    EXPECT_TRUE(refused.descriptions().empty());
    EXPECT_EQ(refused.loadplugins(), 0);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("owned by user " + std::to_string(other)), std::string::npos)
        << problems[0];

    problems.clear();
    install("tp_image2", "open.spi");
    ::chmod((scratch / "open.spi").c_str(), 0666);
    tsusie open;
    EXPECT_TRUE(open.descriptions().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("can be written by other users"), std::string::npos);
    platform::setproblemreceiver({});
}

// A relative plug-in path is taken from the program's folder, never from the current folder.
TEST_F(susiehost, aRelativePathIsTakenFromTheProgramFolder) {
    std::filesystem::create_directories(scratch / "plugins");
    std::filesystem::create_directories(scratch / "elsewhere/plugins");
    install("tp_image2", "ours.spi", scratch / "plugins");
    install("tp_image1", "planted.spi", scratch / "elsewhere/plugins");
    platform::tregistry().writestring(platform::thive::currentuser, tpluginhost::registrykey,
                                      "Path", "plugins");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch / "elsewhere");
    tsusie host;
    std::filesystem::current_path(before);
    EXPECT_EQ(host.directory(), scratch / "plugins" / "");
    EXPECT_THAT(host.descriptions(), ElementsAre("ours.spi test plug-in 2"));
}

TEST_F(susiehost, decodesWithTheEarlierPluginAndRaisesItsEventsInOrder) {
    install("tp_image2", "b.spi");
    install("tp_image1", "a.spi");
    tsusie host;
    std::vector<std::string> events;
    const void* sender = nullptr;
    host.OnDecodeBegining = [&](const void* s) {
        sender = s;
        events.push_back("begin");
    };
    host.OnDecoding = [&](const void* s, std::int64_t position, std::int64_t total) {
        EXPECT_EQ(s, &host);
        events.push_back(std::to_string(position) + "/" + std::to_string(total));
    };
    host.OnAssignBegining = [&](const void*) { events.push_back("assign"); };
    host.OnDecodeCompleted = [&](const void*) { events.push_back("completed"); };
    ASSERT_EQ(host.loadplugins(), 2);

    tbitmapex bitmap;
    ASSERT_TRUE(host.decode(bytes(picturedata), &bitmap));
    EXPECT_EQ(sender, &host);
    EXPECT_EQ(bitmap.width(), 2);
    EXPECT_EQ(bitmap.height(), 2);
    EXPECT_EQ(bitmap.bitcount(), 24);
    EXPECT_EQ(bitmap.pixel(1, 1), 0x1E140Au); // blue 30, green 20, red 10
    EXPECT_EQ(decodedby(bitmap), 1);
    EXPECT_THAT(events, ElementsAre("begin", "0/2", "1/2", "2/2", "assign", "completed"));

    // Data that no plug-in takes: false, the picture kept, the begin and end events raised.
    events.clear();
    EXPECT_FALSE(host.decode(bytes("PNG? no"), &bitmap));
    EXPECT_EQ(decodedby(bitmap), 1);
    EXPECT_THAT(events, ElementsAre("begin", "completed"));
    // Missing memory or bitmap: nothing at all.
    events.clear();
    EXPECT_FALSE(host.decode({}, &bitmap));
    EXPECT_FALSE(host.decode(bytes(picturedata), nullptr));
    EXPECT_TRUE(events.empty());
}

TEST_F(susiehost, anExceptionOfTheProgressEventStopsThePluginAndReachesTheCaller) {
    install("tp_image1", "a.spi");
    tsusie host;
    host.loadplugins();
    host.OnDecoding = [](const void*, std::int64_t, std::int64_t) {
        throw std::runtime_error("gauge failed");
    };
    tbitmapex bitmap;
    EXPECT_THROW(host.decode(bytes(picturedata), &bitmap), std::runtime_error);
    host.OnDecoding = nullptr;
    EXPECT_TRUE(host.decode(bytes(picturedata), &bitmap));
}

struct tfaultcase {
    const char* plugin;
    bool decoded; // the good plug-in after it decodes the picture
};

class susiefaults : public pluginhostfixture, public ::testing::WithParamInterface<tfaultcase> {};

// A plug-in that crashes, aborts, throws or answers a block shorter than its header says ends
// the decode with false and the bitmap untouched; one that merely fails leaves the picture to
// the next plug-in. Either way the host goes on working.
TEST_P(susiefaults, aMisbehavingPluginIsAFailedDecode) {
    install(GetParam().plugin, "a.spi");
    install("tp_image2", "b.spi");
    tsusie host;
    ASSERT_EQ(host.loadplugins(), 2);
    tbitmapex bitmap;
    bitmap.setwidth(5);
    EXPECT_EQ(host.decode(bytes(picturedata), &bitmap), GetParam().decoded);
    if (GetParam().decoded) {
        EXPECT_EQ(decodedby(bitmap), 2);
    } else {
        EXPECT_EQ(bitmap.width(), 5);
    }
    EXPECT_EQ(host.decode(bytes(picturedata), &bitmap), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    plugins, susiefaults,
    ::testing::Values(tfaultcase{"tp_crashpicture", false}, tfaultcase{"tp_abortpicture", false},
                      tfaultcase{"tp_throwpicture", false}, tfaultcase{"tp_crashsupported", false},
                      tfaultcase{"tp_shortblock", false}, tfaultcase{"tp_failpicture", true}),
    [](const auto& info) { return std::string(info.param.plugin + 3); });

// A plug-in that faults while it is queried, or lacks an entry point, stops the enumeration with
// the loading-failure box; those before it stay loaded. It is not loaded again, and a later load
// goes on past it.
TEST_F(susiehost, aPluginThatFailsToLoadStopsTheEnumerationOnce) {
    for (const char* broken : {"tp_crashinfo", "tp_noentry"}) {
        SCOPED_TRACE(broken);
        std::filesystem::remove_all(scratch / "plugins");
        std::filesystem::create_directories(scratch / "plugins");
        install("tp_image1", "a.spi", scratch / "plugins");
        install(broken, "b.spi", scratch / "plugins");
        install("tp_image2", "c.spi", scratch / "plugins");
        platform::tregistry().writestring(platform::thive::currentuser, tpluginhost::registrykey,
                                          "Path", (scratch / "plugins").string());
        boxes.clear();
        tsusie host;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  (scratch / "plugins" / "b.spi").string() + "' のロードに失敗しました。");
        EXPECT_EQ(boxes[0].caption, "失敗 - 00IN Plugin Loading Failure");
        EXPECT_THAT(host.descriptions(), ElementsAre("a.spi test plug-in 1"));
        EXPECT_EQ(host.loadplugins(), 2);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_THAT(host.descriptions(),
                    ElementsAre("a.spi test plug-in 1", "c.spi test plug-in 2"));
    }
}

struct tblockcase {
    const char* name;
    fixtures::tdib picture;  // its header and table make the info block
    std::uint32_t imagesize; // the header's image-size field
    std::size_t bitssize;    // the bits block: the picture's pixels, cut or padded to this
    std::size_t infocut = 0; // bytes taken off the end of the info block
};

class susieblocks : public ::testing::TestWithParam<tblockcase> {};

// The host copies a plug-in's rows straight from its bits block into the record; that must give
// what loading the BMP file image of the two blocks gives, refusals included.
TEST_P(susieblocks, makeTheRecordOfTheirBitmapFileImage) {
    const tblockcase& c = GetParam();
    std::vector<std::uint8_t> info = fixtures::headerandtable(c.picture);
    for (int i = 0; i < 4; ++i)
        info[20 + i] = static_cast<std::uint8_t>(c.imagesize >> (8 * i));
    info.resize(info.size() - c.infocut);
    std::vector<std::uint8_t> bits = c.picture.pixels;
    bits.resize(c.bitssize, 0x5A);

    const auto file = makebitmapfile(info, bits);
    const std::unique_ptr<tinternaldib> reference = file ? fixtures::streamrecord(*file) : nullptr;
    std::unique_ptr<tinternaldib> record;
    try {
        record = makepicturerecord(info, bits);
    } catch (const tbitmaperror&) {
    }
    EXPECT_EQ(fixtures::recorddifference(reference.get(), record.get()), "");
}

std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    plugins, susieblocks,
    ::testing::Values(
        // 5 pixels of 24 bits: 15 bytes and one of padding a row.
        tblockcase{"bottomup", fixtures::makedib(5, 3, 24, ramp(48)), 48, 48},
        tblockcase{"topdown", fixtures::makedib(5, -3, 24, ramp(48)), 0, 48},
        tblockcase{"longerbits", fixtures::makedib(5, 3, 24, ramp(48)), 0, 4000},
        tblockcase{"shortbits", fixtures::makedib(5, 3, 24, ramp(48)), 0, 47},
        tblockcase{"imagesizetoosmall", fixtures::makedib(5, 3, 24, ramp(48)), 40, 48},
        tblockcase{"eightbits", fixtures::makedib(7, 2, 8, ramp(16), fixtures::greytable(256)), 16,
                   16},
        // Fewer colours used than the bit count gives: the rows are found at the pixel offset,
        // after the whole table the block holds, not inside it.
        tblockcase{"fewcolours", fixtures::makedib(7, 2, 8, ramp(16), fixtures::greytable(256), 3),
                   16, 16},
        tblockcase{"onebit", fixtures::makedib(9, 2, 1, ramp(8), fixtures::greytable(2)), 0, 8},
        tblockcase{
            "rle8",
            fixtures::makedib(4, 2, 8, {4, 1, 0, 0, 4, 0, 0, 1}, fixtures::greytable(256), 0, 1), 8,
            8},
        tblockcase{"thirtytwobits", fixtures::makedib(3, 2, 32, ramp(24)), 24, 24},
        tblockcase{"shorttable", fixtures::makedib(7, 2, 8, ramp(16), fixtures::greytable(256)), 16,
                   16, 4},
        tblockcase{"shortheader", fixtures::makedib(5, 3, 24, ramp(48)), 48, 48, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Our JPEG plug-in through the host gives the pixels of libjpeg-turbo's own djpeg.
TEST_F(susiehost, decodesARealJpegToThePixelsOfDjpeg) {
    installours("ifjpeg", "ifjpeg.spi");
    installours("ifpng", "ifpng.spi");
    const std::filesystem::path jpeg = scratch / "photo.jpg";
    const std::filesystem::path ppm = scratch / "photo.ppm";
    ASSERT_EQ(run("convert -size 61x37 plasma:fractal -seed 4 -quality 85 '" + jpeg.string() +
                  "' && djpeg -pnm -outfile '" + ppm.string() + "' '" + jpeg.string() + "'"),
              0);
    tsusie host;
    EXPECT_TRUE(host.acceptsextension(jpeg.string()));
    EXPECT_TRUE(host.acceptsextension("x.png"));
    ASSERT_EQ(host.loadplugins(), 2);
    const std::vector<std::uint8_t> content = readfile(jpeg);
    tbitmapex bitmap;
    ASSERT_TRUE(host.decode(content, &bitmap));
    const std::vector<std::uint8_t> reference = readfile(ppm);
    const std::string header = "P6\n61 37\n255\n";
    ASSERT_EQ(std::string(reference.begin(), reference.begin() + 13), header);
    ASSERT_EQ(bitmap.width(), 61);
    ASSERT_EQ(bitmap.height(), 37);
    int differing = 0;
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 61; ++x) {
            const std::uint8_t* rgb = reference.data() + header.size() + (y * 61 + x) * 3;
            const std::uint32_t expected = rgb[0] | rgb[1] << 8 | rgb[2] << 16;
            differing += bitmap.pixel(x, y) != expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
