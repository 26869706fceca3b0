// The decoder front end with real files and our real plug-ins: the choice of decoder by
// extension, chunked progress of the internal loader, pictures inside ZIP and LZH archives,
// zoom in both stretch modes, brightness, and the settings in its profile.

#include "engine/internalgv.h"

#include "common/profiler.h"
#include "tests/common/dibfixtures.h"
#include "tests/common/samerecord.h"
#include "tests/engine/pluginhostfixture.h"

#include <gmock/gmock.h>

#include <QColor>
#include <QImage>

#include <fstream>

using ::testing::ElementsAre;

namespace {

// A 24-bit picture whose pixel (x, y) has red x, green y and blue 7.
tbitmapex gradient(int width, int height) {
    tbitmapex picture;
    picture.setbitcount(24);
    picture.setwidth(width);
    picture.setheight(height);
    tinternaldib& record = picture.writablerecord();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            record.setpixel(x, y,
                            static_cast<std::uint32_t>((x & 0xFF) | (y & 0xFF) << 8 | 7 << 16));
    }
    picture.changed();
    return picture;
}

class internalgvtest : public pluginhostfixture {
protected:
    internalgvtest() {
        installours("ifjpeg", "ifjpeg.spi");
        installours("ifpng", "ifpng.spi");
        installours("axarchive", "axarchive.spi");
        pictures = scratch / "pictures";
        std::filesystem::create_directories(pictures / "Sub");
        gradient(40, 30).savetofile(pictures / "upper.BMP");
        QImage png(23, 17, QImage::Format_RGB32);
        for (int y = 0; y < png.height(); ++y) {
            for (int x = 0; x < png.width(); ++x)
                png.setPixel(x, y, qRgb(x * 10, y * 10, 99));
        }
        png.save(QString::fromStdString((pictures / "Sub" / "Picture.PNG").string()));
    }

    // Pixel (x, y) of the PNG fixture as a colour value.
    static std::uint32_t pngpixel(int x, int y) {
        return static_cast<std::uint32_t>(x * 10 | (y * 10) << 8 | 99 << 16);
    }

    std::filesystem::path pictures;
};

TEST_F(internalgvtest, listsTheExtensionsOfEveryDecoderInOrder) {
    tinternalgv front;
    EXPECT_THAT(
        std::vector<std::string>(front.extensions().begin(), front.extensions().begin() + 6),
        ElementsAre(".bmp", ".jpg", ".jpeg", ".jpe", ".jfif", ".png"));
    EXPECT_TRUE(front.issupported("a/b/Picture.ZIP"));
    EXPECT_TRUE(front.issupported("x.LZH"));
    // Without a GV to send them to, GV's formats are not listed.
    EXPECT_FALSE(front.issupported("x.tif"));
    EXPECT_FALSE(front.issupported("README"));
    // They come with a GV chosen later, and go with it.
    writefile(scratch / "gv.exe", "a stand-in");
    front.setgvpath((scratch / "gv.exe").string());
    EXPECT_TRUE(front.issupported("x.tif"));
    EXPECT_EQ(front.extensions().front(), ".bmp");
    EXPECT_EQ(std::count(front.extensions().begin(), front.extensions().end(), ".bmp"), 1);
    front.setgvpath((scratch / "nothing.exe").string());
    EXPECT_FALSE(front.issupported("x.tif"));
    EXPECT_TRUE(front.issupported("x.png"));
}

TEST_F(internalgvtest, choosesTheDecoderByTheLowerCasedExtension) {
    tinternalgv front;
    std::vector<std::string> events;
    front.OnDecodeBegining = [&](const void* sender) {
        EXPECT_EQ(sender, &front);
        events.push_back("begin");
    };
    front.OnDecoding = [&](const void*, std::int64_t, std::int64_t) { events.push_back("chunk"); };
    front.OnAssignBegining = [&](const void*) { events.push_back("assign"); };
    front.OnDecodeCompleted = [&](const void*) { events.push_back("completed"); };
    front.OnSusieDecodeBegining = [&](const void* sender) {
        EXPECT_EQ(sender, &front.susie());
        events.push_back("susie begin");
    };
    front.OnSusieAssignBegining = [&](const void*) { events.push_back("susie assign"); };
    front.OnSusieDecodeCompleted = [&](const void*) { events.push_back("susie completed"); };

    // An upper-case ".BMP" goes to the internal loader.
    ASSERT_TRUE(front.decodefile((pictures / "upper.BMP").string()));
    EXPECT_EQ(front.bitmap().width(), 40);
    EXPECT_EQ(front.bitmap().pixel(5, 3), 0x070305u);
    EXPECT_THAT(events, ElementsAre("begin", "chunk", "assign", "completed"));

    // A PNG goes to its plug-in, loaded for the decode and unloaded after it.
    events.clear();
    ASSERT_TRUE(front.decodefile((pictures / "Sub" / "Picture.PNG").string()));
    EXPECT_EQ(front.bitmap().width(), 23);
    EXPECT_EQ(front.bitmap().pixel(2, 1), pngpixel(2, 1));
    EXPECT_THAT(events, ElementsAre("susie begin", "susie assign", "susie completed"));
    EXPECT_FALSE(front.susie().loaded());

    // Failures keep the picture: no such file, a format nobody knows, a broken BMP, a PNG that
    // is not one.
    writefile(pictures / "broken.bmp", "BM this is no bitmap");
    writefile(pictures / "fake.png", "no PNG at all");
    writefile(pictures / "x.tif", "II*\0");
    for (const char* name : {"missing.bmp", "x.tif", "broken.bmp", "fake.png"}) {
        EXPECT_FALSE(front.decodefile((pictures / name).string())) << name;
        EXPECT_EQ(front.bitmap().width(), 23) << name;
    }
    EXPECT_FALSE(front.decodefile(pictures.string())); // a folder

    // With UseGVOnly and no GV, even a BMP has no decoder, and archives are refused.
    front.setUseGVOnly(true);
    EXPECT_FALSE(front.decodefile((pictures / "upper.BMP").string()));
    EXPECT_EQ(front.bitmap().width(), 23);
}

TEST_F(internalgvtest, readsABitmapFileInChunksOf256KilobytesWithProgress) {
    gradient(600, 400).savetofile(pictures / "large.bmp");
    // Bytes after the pixels, as some writers leave them: progress still ends at the file size.
    std::ofstream(pictures / "large.bmp", std::ios::binary | std::ios::app)
        << std::string(1000, 'x');
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(pictures / "large.bmp"));
    ASSERT_EQ(size, 54 + 600 * 3 * 400 + 1000);
    tinternalgv front;
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    front.OnDecoding = [&](const void*, std::int64_t position, std::int64_t total) {
        chunks.emplace_back(position, total);
    };
    // "Assigning." comes once the file is read and before the picture is handed over.
    std::size_t chunksatassign = 0;
    int widthatassign = 0;
    front.OnAssignBegining = [&](const void*) {
        chunksatassign = chunks.size();
        widthatassign = front.bitmap().width();
    };
    ASSERT_TRUE(front.decodefile((pictures / "large.bmp").string()));
    EXPECT_THAT(chunks, ElementsAre(std::pair{262144, size}, std::pair{524288, size},
                                    std::pair{size, size}));
    EXPECT_EQ(chunksatassign, 3u);
    EXPECT_EQ(widthatassign, 1); // still the empty picture
    EXPECT_EQ(front.bitmap().width(), 600);
    EXPECT_EQ(front.bitmap().pixel(599, 399), (599 & 0xFF) | (399 & 0xFF) << 8 | 7 << 16);
}

// The internal loader reads a file's rows straight into the record; the result must be what the
// stream reader makes of the same bytes, whatever the file holds: the BMP Suite's good, odd and
// broken files, and cut, padded and oversized ones of our own.
TEST_F(internalgvtest, readsEveryBitmapFileAsTheStreamReaderDoes) {
    using fixtures::tdib;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
    const auto ramp = [](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    };
    // 5 pixels of 24 bits: 15 bytes and one of padding a row.
    const tdib bottomup = fixtures::makedib(5, 3, 24, ramp(48));
    const tdib topdown = fixtures::makedib(5, -3, 24, ramp(48));
    const tdib palette = fixtures::makedib(7, 2, 8, ramp(16), fixtures::greytable(3), 3);
    const tdib fields = fixtures::makedib(3, 2, 16, ramp(16));
    const tdib rle =
        fixtures::makedib(4, 2, 8, {4, 1, 0, 0, 4, 0, 0, 1}, fixtures::greytable(2), 2, 1);
    // Across two chunks of the loader.
    const tdib large = fixtures::makedib(301, 300, 24, ramp(904 * 300));
    cases.emplace_back("bottom-up", fixtures::bmpfile(bottomup));
    cases.emplace_back("top-down", fixtures::bmpfile(topdown));
    cases.emplace_back("8 bits", fixtures::bmpfile(palette));
    cases.emplace_back("16 bits", fixtures::bmpfile(fields));
    cases.emplace_back("RLE8", fixtures::bmpfile(rle));
    cases.emplace_back("two chunks", fixtures::bmpfile(large));
    std::vector<std::uint8_t> cut = fixtures::bmpfile(large);
    cut.pop_back();
    cases.emplace_back("one byte cut", cut);
    std::vector<std::uint8_t> trailing = fixtures::bmpfile(bottomup);
    trailing.resize(trailing.size() + 300000, 0xEE);
    cases.emplace_back("trailing bytes", trailing);
    cases.emplace_back("size field too large", fixtures::bmpfile(bottomup, 1 << 20));
    cases.emplace_back("size field too small", fixtures::bmpfile(bottomup, 100));
    cases.emplace_back("header only", std::vector<std::uint8_t>(cut.begin(), cut.begin() + 54));
    const char* corpus = std::getenv("PANOREL_CORPUS_DIR");
    const std::filesystem::path suite = corpus ? std::filesystem::path(corpus) / "bmpsuite"
                                               : std::filesystem::path(PANOREL_SOURCE_DIR) / ".." /
                                                     "shared" / "corpus" / "bmpsuite";
    for (const char* folder : {"g", "q", "b", "x"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(suite / folder, error))
            cases.emplace_back(entry.path().filename().string(), readfile(entry.path()));
    }

    tinternalgv front;
    const std::filesystem::path file = pictures / "case.bmp";
    for (const auto& [name, bytes] : cases) {
        const std::unique_ptr<tinternaldib> reference = fixtures::streamrecord(bytes);
        writefile(file,
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        front.clear();
        const bool decoded = front.decodefile(file.string());
        EXPECT_EQ(fixtures::recorddifference(reference.get(),
                                             decoded ? &front.bitmap().record() : nullptr),
                  "")
            << name << " from the file";
        front.clear();
        const bool streamed = front.decodestream(bytes, "case.bmp");
        EXPECT_EQ(fixtures::recorddifference(reference.get(),
                                             streamed ? &front.bitmap().record() : nullptr),
                  "")
            << name << " from memory";
    }
}

struct tarchivemaker {
    const char* archive;
    const char* make; // run in the pictures folder; {} is the archive
};

class internalgvarchives : public internalgvtest,
                           public ::testing::WithParamInterface<tarchivemaker> {};

TEST_P(internalgvarchives, decodesPicturesInsideArchives) {
    const std::filesystem::path archive = scratch / GetParam().archive;
    std::string command = GetParam().make;
    command.replace(command.find("{}"), 2, archive.string());
    ASSERT_EQ(run("cd '" + pictures.string() + "' && " + command + " >/dev/null"), 0);
    tinternalgv front;
    std::vector<std::string> events;
    front.OnSusieaxDecodeBegining = [&](const void*) { events.push_back("archive begin"); };
    front.OnSusieaxAssignBegining = [&](const void*) { events.push_back("archive assign"); };
    front.OnSusieaxDecodeCompleted = [&](const void*) { events.push_back("archive completed"); };
    front.OnSusieDecodeBegining = [&](const void*) { events.push_back("susie begin"); };

    // The member is found without regard to case and decoded by the PNG plug-in.
    ASSERT_TRUE(front.decodefromarchive(archive.string(), "picture.png"));
    EXPECT_EQ(front.bitmap().width(), 23);
    EXPECT_EQ(front.bitmap().pixel(22, 16), pngpixel(22, 16));
    EXPECT_THAT(events,
                ElementsAre("archive begin", "archive assign", "archive completed", "susie begin"));
    EXPECT_FALSE(front.susieax().loaded());
    // A BMP member goes to the internal loader.
    ASSERT_TRUE(front.decodefromarchive(archive.string(), "UPPER.BMP"));
    EXPECT_EQ(front.bitmap().width(), 40);
    // A missing member, a missing archive: false, and the picture stays.
    EXPECT_FALSE(front.decodefromarchive(archive.string(), "nothing.png"));
    EXPECT_FALSE(front.decodefromarchive((scratch / "missing.zip").string(), "upper.bmp"));
    EXPECT_FALSE(front.decodefromarchive((pictures / "upper.BMP").string(), "upper.bmp"));
    EXPECT_EQ(front.bitmap().width(), 40);
    EXPECT_FALSE(front.susieax().loaded());
    // Kept loaded while StationingPlugin is set.
    front.setStationingPlugin(true);
    ASSERT_TRUE(front.decodefromarchive(archive.string(), "picture.png"));
    EXPECT_TRUE(front.susieax().loaded());
    EXPECT_TRUE(front.susie().loaded());
    front.setStationingPlugin(false);
    EXPECT_FALSE(front.susie().loaded());
    // UseGVOnly refuses archives.
    front.setUseGVOnly(true);
    EXPECT_FALSE(front.decodefromarchive(archive.string(), "picture.png"));
}

INSTANTIATE_TEST_SUITE_P(
    tools, internalgvarchives,
    ::testing::Values(tarchivemaker{"pictures.zip", "zip -q -r {} upper.BMP Sub"},
                      tarchivemaker{"pictures.lzh", "jlha a2q {} upper.BMP Sub/Picture.PNG"}),
    [](const auto& info) { return std::string(info.param.archive).substr(9); });

TEST_F(internalgvtest, zoomsWithBothStretchModes) {
    tinternalgv front;
    front.bitmap().assign(gradient(101, 51));
    // Factor 1 leaves the very same picture.
    const tinternaldib* before = &front.bitmap().record();
    front.zoom(1.0);
    EXPECT_EQ(&front.bitmap().record(), before);
    // 0.5 truncates 101 x 51 to 50 x 25 and picks every second pixel.
    front.zoom(0.5);
    EXPECT_EQ(front.bitmap().width(), 50);
    EXPECT_EQ(front.bitmap().height(), 25);
    EXPECT_EQ(front.bitmap().bitcount(), 24);
    EXPECT_EQ(front.bitmap().pixel(10, 4), front.bitmap().pixel(10, 4));
    EXPECT_EQ(front.bitmap().pixel(10, 4) & 0xFFFF, static_cast<std::uint32_t>(20 | 8 << 8));
    // A factor that makes the picture empty (or is no number) fails and keeps it.
    for (double factor : {0.01, 0.0, -2.0, std::nan("")}) {
        front.zoom(factor);
        EXPECT_EQ(front.bitmap().width(), 50);
        EXPECT_EQ(front.bitmap().height(), 25);
    }
    front.zoom(2.0);
    EXPECT_EQ(front.bitmap().width(), 100);
    EXPECT_EQ(front.bitmap().pixel(3, 3), (2 | 2 << 8 | 7 << 16)) << "nearest when growing";

    // The outline-keeping mode: a one-pixel black line on white survives halving, where colour
    // on colour may drop it.
    tbitmapex lines;
    lines.setbitcount(24);
    lines.setwidth(8);
    lines.setheight(8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            lines.setpixel(x, y, x == 3 ? 0x000000 : 0xFFFFFF);
    }
    front.bitmap().assign(lines);
    front.zoom(0.5);
    EXPECT_EQ(front.bitmap().pixel(1, 0), 0xFFFFFFu) << "nearest drops column 3";
    front.setstretchmode(tinternalgv::blackonwhite);
    front.bitmap().assign(lines);
    front.zoom(0.5);
    EXPECT_EQ(front.bitmap().pixel(1, 0), 0x000000u);
    EXPECT_EQ(front.bitmap().pixel(0, 3), 0xFFFFFFu);
    front.zoom(3.0);
    EXPECT_EQ(front.bitmap().width(), 12);
    EXPECT_EQ(front.bitmap().pixel(4, 4), 0x000000u);
    EXPECT_EQ(front.bitmap().pixel(2, 4), 0xFFFFFFu);
}

TEST_F(internalgvtest, zoomKeepsThePaletteOfPalettePictures) {
    tinternalgv front;
    tbitmapex palette;
    palette.setwidth(6);
    palette.setheight(2);
    palette.setbitcount(8);
    palette.setcolourcount(3);
    palette.setpaletteentry(0, 0xFFFFFF);
    palette.setpaletteentry(1, 0x0000FF);
    palette.setpaletteentry(2, 0x00FF00);
    for (int x = 0; x < 6; ++x) {
        palette.setpixel(x, 0, static_cast<std::uint32_t>(x % 3));
        palette.setpixel(x, 1, 1);
    }
    for (int mode : {tinternalgv::colouroncolour, tinternalgv::blackonwhite}) {
        SCOPED_TRACE(mode);
        front.setstretchmode(mode);
        front.bitmap().assign(palette);
        front.zoom(0.5);
        EXPECT_EQ(front.bitmap().bitcount(), 8);
        EXPECT_EQ(front.bitmap().colourcount(), 3);
        EXPECT_EQ(front.bitmap().paletteentry(2), 0x00FF00u);
        EXPECT_EQ(front.bitmap().width(), 3);
        // Colour on colour picks source column 2 (green); the outline mode ANDs green, white
        // and red to black, whose nearest entry is red.
        EXPECT_EQ(front.bitmap().pixel(1, 0), mode == tinternalgv::blackonwhite ? 1u : 2u);
    }
}

TEST_F(internalgvtest, brightnessChangesPixelsOrThePalette) {
    tinternalgv front;
    tbitmapex picture;
    picture.setbitcount(24);
    picture.setwidth(2);
    picture.setpixel(0, 0, 200 | 100 << 8 | 0 << 16);
    picture.setpixel(1, 0, 10 | 255 << 8 | 33 << 16);
    for (int ignored : {100, -1, 201}) {
        front.bitmap().assign(picture);
        front.brightness(ignored);
        EXPECT_EQ(front.bitmap().pixel(0, 0), 200u | 100u << 8);
    }
    front.bitmap().assign(picture);
    front.brightness(150);
    EXPECT_EQ(front.bitmap().pixel(0, 0), 255u | 150u << 8);
    EXPECT_EQ(front.bitmap().pixel(1, 0), 15u | 255u << 8 | 49u << 16);
    EXPECT_EQ(picture.pixel(0, 0), 200u | 100u << 8) << "the shared original is not written";
    // The factor is a single (0.7 is 0.69999999) and the product is truncated exactly.
    struct row {
        int percent, channel, result;
    };
    for (row r : {row{70, 10, 6}, row{70, 100, 69}, row{70, 200, 139}, row{30, 10, 3},
                  row{110, 100, 110}, row{199, 128, 254}}) {
        picture.setpixel(0, 0, static_cast<std::uint32_t>(r.channel));
        front.bitmap().assign(picture);
        front.brightness(r.percent);
        EXPECT_EQ(front.bitmap().pixel(0, 0) & 0xFF, static_cast<std::uint32_t>(r.result))
            << r.percent << "% of " << r.channel;
    }
    front.bitmap().assign(picture);
    front.brightness(0);
    EXPECT_EQ(front.bitmap().pixel(1, 0), 0u);

    tbitmapex palette;
    palette.setwidth(2);
    palette.setbitcount(8);
    palette.setcolourcount(2);
    palette.setpaletteentry(0, 200 | 100 << 8);
    palette.setpaletteentry(1, 40 | 40 << 8 | 40 << 16);
    palette.setpixel(1, 0, 1);
    front.bitmap().assign(palette);
    front.brightness(50);
    EXPECT_EQ(front.bitmap().paletteentry(0), 100u | 50u << 8);
    EXPECT_EQ(front.bitmap().paletteentry(1), 20u | 20u << 8 | 20u << 16);
    EXPECT_EQ(front.bitmap().pixel(0, 0), 0u);
    EXPECT_EQ(front.bitmap().pixel(1, 0), 1u);
}

TEST_F(internalgvtest, keepsItsSettingsInItsProfile) {
    {
        tinternalgv front;
        EXPECT_EQ(front.stretchmode(), 3);
        EXPECT_FALSE(front.UseGVOnly());
        EXPECT_FALSE(front.StationingPlugin());
        front.setstretchmode(1);
        front.setUseGVOnly(true);
        front.setStationingPlugin(true);
    }
    {
        tprofiler profile("profile_internalgv");
        EXPECT_EQ(profile.readinteger("stretchbltmode", 0), 1);
        EXPECT_TRUE(profile.readbool("usegvonly", false));
        EXPECT_TRUE(profile.readbool("stationingplugin", false));
    }
    {
        tinternalgv front;
        EXPECT_EQ(front.stretchmode(), 1);
        EXPECT_TRUE(front.UseGVOnly());
        EXPECT_TRUE(front.StationingPlugin());
    }
    {
        tinternalgv design("internalgv", true);
        design.setstretchmode(3);
    }
    EXPECT_EQ(tprofiler("profile_internalgv").readinteger("stretchbltmode", 0), 1);
    tinternalgv front;
    front.clear();
    EXPECT_EQ(front.bitmap().width(), 1);
}

} // namespace
