/*
 * Tests twallpapercontroler against real BMP files through a decoder that also records every zoom
 * factor, brightness value and archive request the controller makes. Each test's fixture points
 * the registry at its scratch folder. A test writes pictures there, sets controller fields such as
 * screen size, zoom, rotation and origin, and then calls applywallpaper or showfile. It then
 * checks the order of events, the composed current, past and material bitmaps, and the desktop
 * values written to the registry. The last test checks which settings the controller reads at
 * construction and writes back when it is destroyed.
 */
#include "common/bitmapex.h"
#include "common/canvasex.h"
#include "engine/picturedecoder.h"
#include "engine/wallpapercontroler.h"
#include "engine/wallpaperprofiler.h"
#include "platform/registry.h"
#include "tests/common/scratchdirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Decodes real BMP files with the bitmap library and records what the controller asks of it;
// zoom is a nearest-neighbour stretch, as the front end's colour-on-colour mode.
class bmpdecoder : public tpicturedecoder {
public:
    // The suffix check is case-sensitive, so a name ending in ".BMP" is refused.
    bool issupported(std::string_view name) override { return name.ends_with(".bmp"); }
    // Any exception from loadfromfile becomes false, so a broken file such as broken.bmp makes
    // applywallpaper fail instead of throwing.
    bool decodefile(std::string_view name) override {
        try {
            picture.loadfromfile(std::string(name));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Records the request as "archive|member" and always fails, so the archive path can be checked
    // without any archive plug-in.
    bool decodefromarchive(std::string_view archive, std::string_view member) override {
        archivecalls.push_back(std::string(archive) + "|" + std::string(member));
        return false;
    }
    // Every factor is recorded, including 1, which leaves the picture as it is. Other factors
    // truncate the new size: 1024 × 0.78 is 798.72, so the width becomes 798.
    void zoom(double factor) override {
        zooms.push_back(factor);
        if (factor == 1)
            return;
        tbitmapex scaled;
        scaled.setbitcount(24);
        scaled.setwidth(static_cast<int>(factor * picture.width()));
        scaled.setheight(static_cast<int>(factor * picture.height()));
        {
            // The inner scope destroys the canvas before the scaled bitmap replaces the picture.
            tcanvasex canvas(scaled);
            canvas.stretchdraw(QRect(0, 0, scaled.width(), scaled.height()), picture);
        }
        picture = scaled;
    }
    // Brightness is only recorded and never applied, so the composed pixels in the tests show the
    // negative effect alone.
    void brightness(int percent) override { brightnesses.push_back(percent); }
    tbitmapex& bitmap() override { return picture; }
    void clear() override { picture.assignnull(); }

    tbitmapex picture;
    std::vector<double> zooms;
    std::vector<int> brightnesses;
    std::vector<std::string> archivecalls;
};

// Writes a 24-bit BMP filled with one colour, creating its folders first.
void writebmp(const std::filesystem::path& file, int width, int height, std::uint32_t colour) {
    std::filesystem::create_directories(file.parent_path());
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(width);
    b.setheight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setpixel(x, y, colour);
    b.savetofile(file);
}

struct fixture {
    scratchdirectory dir;
    // Each test gets its own registry folder, and the destructor resets it so that no values leak
    // into the next test.
    fixture() { platform::setregistrydirectory(dir / "registry"); }
    ~fixture() { platform::setregistrydirectory({}); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Reads the desktop value the controller wrote; the optional is empty if the value was never
    // written.
    std::optional<std::string> desktop(std::string_view name) const {
        return platform::tregistry().readstring(platform::thive::currentuser,
                                                "Control Panel\\desktop", name);
    }
};

// Records the order of the controller's events.
void watch(twallpapercontroler& c, std::vector<std::string>& events) {
    // The lambdas hold events by reference, so the vector must outlive every call that can raise
    // these events.
    c.OnChanging = [&](auto&) { events.push_back("changing"); };
    c.OnEffecting = [&](auto&) { events.push_back("effecting"); };
    c.OnSPIDriving = [&](auto&) { events.push_back("spidriving"); };
    c.OnChanged = [&](auto&) { events.push_back("changed"); };
}

TEST(wallpapercontroler, fitPercentages) {
    struct row {
        int w, h, sw, sh, expected;
    };
    // Each row expects the smaller of the width and height ratios, in whole percent with the
    // fraction dropped. For example, 3000 × 3000 on 1024 × 768 gives 34.1 and 25.6, so 25; a zero
    // width gives 100.
    const row rows[] = {
        {1024, 768, 800, 600, 78},   {0, 768, 800, 600, 100},     {2000, 500, 1000, 1000, 50},
        {640, 2400, 1920, 1200, 50}, {3000, 3000, 1024, 768, 25},
    };
    for (const auto& r : rows)
        EXPECT_EQ(twallpapercontroler::fitpercentage(r.w, r.h, r.sw, r.sh), r.expected)
            << r.w << "x" << r.h << " on " << r.sw << "x" << r.sh;
}

TEST(wallpapercontroler, composesInOrderAndPadsTo128) {
    fixture f;
    writebmp(f.path("pics/a.bmp"), 200, 100, 0x0000FF);
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    // With no past.bmp in the profile folder, the controller starts with 2 pending changes.
    EXPECT_EQ(c.pendingchanges, 2);
    std::vector<std::string> events;
    watch(c, events);
    c.screenwidth = 800;
    c.screenheight = 600;
    c.currentfile = f.path("pics/a.bmp");
    c.originx = 5;
    c.brightness = 150;
    c.negative = true;
    ASSERT_TRUE(c.applywallpaper());
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "effecting", "spidriving", "changed"}));
    EXPECT_EQ(decoder.zooms, std::vector<double>{1.0});
    EXPECT_EQ(decoder.brightnesses, std::vector<int>{150});
    EXPECT_EQ(c.material.width(), 200);
    EXPECT_EQ(c.material.pixel(0, 0), 0x0000FFu) << "material is the picture before effects";
    // The 200 × 100 picture is padded to the next multiples of 128, which is 256 × 128. It is
    // centred at ((256 − 200) / 2, (128 − 100) / 2) = (28, 14), so its last pixel is (227, 113),
    // and 0x0000FF turns negative into 0xFFFF00.
    ASSERT_EQ(c.current.width(), 256);
    ASSERT_EQ(c.current.height(), 128);
    // The negative picture sits at (28, 14); the padding is black.
    EXPECT_EQ(c.current.pixel(28, 14), 0xFFFF00u);
    EXPECT_EQ(c.current.pixel(227, 113), 0xFFFF00u);
    EXPECT_EQ(c.current.pixel(27, 14), 0u);
    EXPECT_EQ(c.current.pixel(228, 113), 0u);
    // With padding on, the registry gets tiling 1 and origin 0, even though originx was set to 5.
    EXPECT_EQ(f.desktop("TileWallpaper"), "1");
    EXPECT_EQ(f.desktop("WallPaperOriginX"), "0");
    EXPECT_EQ(f.desktop("WallPaperStyle"), "0");
    // A reference count of 1 shows that the decoder's picture shares no data with the controller's
    // bitmaps afterwards.
    EXPECT_EQ(decoder.picture.referencecount(), 1) << "the working picture was released";

    // The next picture moves the current one to past.
    writebmp(f.path("pics/b.bmp"), 128, 128, 0x00FF00);
    c.currentfile = f.path("pics/b.bmp");
    c.negative = false;
    ASSERT_TRUE(c.applywallpaper());
    EXPECT_EQ(c.past.width(), 256);
    // A 128 × 128 picture is already a multiple of 128, so it is not padded, and past holds the
    // previous 256-wide composite.
    EXPECT_EQ(c.current.width(), 128);
    EXPECT_EQ(c.current.pixel(0, 0), 0x00FF00u);
}

TEST(wallpapercontroler, fitsLargePicturesOnlyWhenAsked) {
    fixture f;
    writebmp(f.path("big.bmp"), 1024, 768, 0x123456);
    writebmp(f.path("exact.bmp"), 800, 600, 0x123456);
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    c.screenwidth = 800;
    c.screenheight = 600;
    c.zoom = 50;
    c.currentfile = f.path("big.bmp");
    ASSERT_TRUE(c.applywallpaper());
    c.forceautoadjust = true;
    ASSERT_TRUE(c.applywallpaper());
    c.currentfile = f.path("exact.bmp");
    ASSERT_TRUE(c.applywallpaper());
    // Only a picture larger than the screen is fitted. The first apply uses the 50 % zoom; with
    // forceautoadjust, 1024 × 768 is fitted at 78 %. exact.bmp at 800 × 600 still gets 0.5.
    EXPECT_EQ(decoder.zooms, (std::vector<double>{0.5, 0.78, 0.5}));
    // 1024 x 768 at 78 % is 798 x 599, padded to 896 x 640; rotation 45 changes nothing.
    c.currentfile = f.path("big.bmp");
    c.rotation = 45;
    ASSERT_TRUE(c.applywallpaper());
    EXPECT_EQ(c.current.width(), 896);
    EXPECT_EQ(c.current.height(), 640);
}

TEST(wallpapercontroler, withoutPaddingCentresThroughTheOrigin) {
    fixture f;
    writebmp(f.path("a.bmp"), 300, 201, 0x010203);
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    c.screenwidth = 800;
    c.screenheight = 600;
    c.virtualorigincontrol = false;
    c.currentfile = f.path("a.bmp");
    c.originy = 7;
    c.rotation = 90;
    // Rotation 90 swaps the sides to 201 × 300. Without padding, WallPaperOriginX is (800 − 201) /
    // 2 = 299 with the fraction dropped, and WallPaperOriginY keeps originy, 7.
    ASSERT_TRUE(c.applywallpaper());
    EXPECT_EQ(c.current.width(), 201);
    EXPECT_EQ(c.current.height(), 300);
    EXPECT_EQ(f.desktop("WallPaperOriginX"), "299");
    EXPECT_EQ(f.desktop("WallPaperOriginY"), "7");
}

TEST(wallpapercontroler, failuresKeepThePictures) {
    fixture f;
    writebmp(f.path("good.bmp"), 10, 10, 0xFFFFFF);
    std::ofstream(f.dir / "broken.bmp") << "BM not really";
    std::ofstream(f.dir / "photo.jpg") << "jpeg";
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    c.currentfile = f.path("good.bmp");
    ASSERT_TRUE(c.applywallpaper());

    // The past reference count is kept to prove that failed applies neither replace nor share the
    // past picture.
    const long pastshare = c.past.referencecount();
    std::vector<std::string> events;
    watch(c, events);
    c.currentfile = f.path("missing.bmp");
    // A file that does not exist fails before any event is raised.
    EXPECT_FALSE(c.applywallpaper());
    EXPECT_TRUE(events.empty()) << "a missing file fires nothing";

    for (auto name : {"broken.bmp", "photo.jpg"}) {
        events.clear();
        c.currentfile = f.path(name);
        EXPECT_FALSE(c.applywallpaper()) << name;
        EXPECT_EQ(events, (std::vector<std::string>{"changing", "changed"})) << name;
        // The 10 × 10 picture from the successful apply stays as the current 128 × 128 composite.
        EXPECT_EQ(c.current.width(), 128);
        EXPECT_EQ(c.past.referencecount(), pastshare);
    }

    // A member of an existing archive is asked of the archive decoder by its file name.
    std::ofstream(f.dir / "pics.zip") << "zip";
    c.currentfile = f.path("in/zip/member.bmp");
    c.currentarchive = f.path("pics.zip");
    EXPECT_FALSE(c.applywallpaper());
    // The archive decoder receives the archive path and only the member's file name, without its
    // folders.
    EXPECT_EQ(decoder.archivecalls, std::vector<std::string>{f.path("pics.zip") + "|member.bmp"});
}

TEST(wallpapercontroler, clearingDeletesTheWorkFiles) {
    fixture f;
    std::filesystem::create_directories(f.dir / "profile");
    for (auto name : {"material.bmp", "processed.bmp", "infomation_material"})
        std::ofstream(f.dir / "profile" / name) << "x";
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    std::vector<std::string> events;
    watch(c, events);
    c.currentfile = "";
    // An empty file name clears the wallpaper and succeeds. No effecting event is raised, and the
    // three work files in the profile folder are deleted.
    EXPECT_TRUE(c.applywallpaper());
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "spidriving", "changed"}));
    for (auto name : {"material.bmp", "processed.bmp", "infomation_material"})
        EXPECT_FALSE(std::filesystem::exists(f.dir / "profile" / name)) << name;
}

TEST(wallpapercontroler, showFileTakesTheRecordAndCountsDown) {
    fixture f;
    writebmp(f.path("Walls/TILE/x.bmp"), 64, 64, 0x808080);
    writebmp(f.path("walls/y.bmp"), 64, 64, 0x808080);
    writebmp(f.dir / "profile/past.bmp", 128, 128, 0x404040);
    twallpaperprofiler profiler;
    profiler.writerecord(
        f.path("walls/y.bmp"), "Y",
        twallpaperproperties{.tile = false, .zoom = 200, .weight = 1, .backgroundcolor = 0x112233});
    profiler.writerecord(f.path("Walls/TILE/x.bmp"), "X", twallpaperproperties{.tile = false});
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    // A readable past.bmp in the profile folder leaves 1 pending change and is loaded as the
    // current picture.
    EXPECT_EQ(c.pendingchanges, 1);
    EXPECT_EQ(c.current.width(), 128);
    int handoffs = 0;
    c.OnHandOff = [&](auto&) { ++handoffs; };

    // The profiler's record for the file sets tile, zoom and background colour. showfile clears
    // the pending changes and raises OnHandOff once per call.
    ASSERT_TRUE(c.showfile(f.path("walls/y.bmp"), "", profiler, 0x808000));
    EXPECT_FALSE(c.tile);
    EXPECT_EQ(c.zoom, 200);
    EXPECT_EQ(c.backgroundcolor, 0x112233);
    EXPECT_EQ(c.pendingchanges, 0);
    EXPECT_EQ(handoffs, 1);
    EXPECT_EQ(c.past.pixel(0, 0), 0x404040u) << "past.bmp became the past picture";

    ASSERT_TRUE(c.showfile(f.path("Walls/TILE/x.bmp"), "", profiler, 0x808000));
    // The folder check ignores case: "TILE" forces tiling even though the record says tile is
    // false.
    EXPECT_TRUE(c.tile) << "a /tile/ folder forces tiling";
    EXPECT_EQ(c.previousfile, f.path("walls/y.bmp"));
    EXPECT_EQ(handoffs, 2);
}

TEST(wallpapercontroler, brokenPastBitmapCountsAsAbsent) {
    fixture f;
    std::filesystem::create_directories(f.dir / "profile");
    std::ofstream(f.dir / "profile/past.bmp") << "BM broken";
    bmpdecoder decoder;
    twallpapercontroler c(decoder);
    // A past.bmp that cannot be read counts as absent, giving 2 pending changes, the same as when
    // there is no past.bmp.
    EXPECT_EQ(c.pendingchanges, 2);
}

TEST(wallpapercontroler, settingsPersistWithPaddingAlwaysOnAtStart) {
    fixture f;
    bmpdecoder decoder;
    {
        tprofiler profile("profile_wallpapercontroler");
        profile.writebool("virtualorigincontrol", false);
        profile.writebool("forceautoadjust", true);
    }
    {
        twallpapercontroler c(decoder);
        // virtualorigincontrol is on at construction even though the profile stored false;
        // forceautoadjust is read from the profile, and autocentering is on when no value is
        // stored.
        EXPECT_TRUE(c.virtualorigincontrol);
        EXPECT_TRUE(c.forceautoadjust);
        EXPECT_TRUE(c.autocentering);
        c.autocentering = false;
    }
    // The session's values are written back: padding was on throughout.
    EXPECT_TRUE(tprofiler("profile_wallpapercontroler").readbool("virtualorigincontrol", false));
    EXPECT_FALSE(tprofiler("profile_wallpapercontroler").readbool("autocentering", true));
    {
        twallpapercontroler c(decoder);
        // A value changed during the session is written back when the controller is destroyed, so
        // false is read afterwards.
        c.virtualorigincontrol = false; // switched off for this session by the property wizard
    }
    EXPECT_FALSE(tprofiler("profile_wallpapercontroler").readbool("virtualorigincontrol", true));
}

} // namespace
