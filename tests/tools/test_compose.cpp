/*
 * Checks the compose tool in two ways: parsecomposeoptions is called directly with argument lists,
 * and the built executable is run through the shell with the build's plug-ins beside it. The
 * fixture copies the tool and the .spi files into a scratch directory. It runs each command from
 * the pictures subfolder, so that output names such as ../out.bmp land in the scratch root, and it
 * captures stdout and stderr in out.txt. Tests then load the written BMP with tbitmapex and check
 * its size and sample pixels, or they match a failure's exit code and reason.
 */
#include "common/bitmapex.h"
#include "tests/common/scratchdirectory.h"
#include "tools/compose/composeoptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(composeoptions, readsEveryOption) {
    // One argument per option: "0x0000FF" is read as hexadecimal 255, "800x600" splits into screen
    // width and height, and the two positional names become picture and then output, even though
    // they come after the options.
    std::vector<std::string> args{
        "--rotation",   "90",     "--zoom",     "50",          "--fit",        "800x600",
        "--brightness", "150",    "--negative", "--interlace", "--monochrome", "--colorfilter",
        "0x0000FF",     "--blur", "30",         "--rgbnoise",  "20",           "--no-padding",
        "--archive",    "/a.zip", "/a/x.jpg",   "out.bmp"};
    std::string error;
    auto o = parsecomposeoptions(args, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->picture, "/a/x.jpg");
    EXPECT_EQ(o->output, "out.bmp");
    EXPECT_EQ(o->archive, "/a.zip");
    EXPECT_EQ(o->rotation, 90);
    EXPECT_EQ(o->zoom, 50);
    EXPECT_EQ(o->screenwidth, 800);
    EXPECT_EQ(o->screenheight, 600);
    EXPECT_EQ(o->brightness, 150);
    EXPECT_EQ(o->colorfilter, 0xFF);
    EXPECT_EQ(o->blur, 30);
    EXPECT_EQ(o->rgbnoise, 20);
    EXPECT_TRUE(o->negative && o->interlace && o->monochrome);
    EXPECT_FALSE(o->padding);
}

TEST(composeoptions, refusesWhatItDoesNotUnderstand) {
    // Each list breaks one rule: no positionals, one, three, a non-numeric zoom, a fit with no
    // 'x', non-hex digits after 0x, an unknown option, and an option with no value at the end.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only.bmp"},
        {"a.bmp", "b.bmp", "c.bmp"},
        {"--zoom", "big", "a.bmp", "b.bmp"},
        {"--fit", "800", "a.bmp", "b.bmp"},
        {"--colorfilter", "0xZZ", "a.bmp", "b.bmp"},
        {"--frobnicate", "a.bmp", "b.bmp"},
        {"a.bmp", "b.bmp", "--rotation"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(parsecomposeoptions(args, error));
        // Every refusal must also set a message.
        EXPECT_FALSE(error.empty());
    }
}

// The real tool with the real plug-ins, copied into a folder of their own so that the tool's
// profile files land there.
class composetool : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path bin = fs::path(PANOREL_BINARY_DIR) / "bin";
        // Only files ending in .spi and the compose executable are copied, and pictures becomes
        // the working folder for run().
        for (const auto& entry : fs::directory_iterator(bin))
            if (entry.path().extension() == ".spi" || entry.path().filename() == "compose")
                fs::copy_file(entry.path(), dir / entry.path().filename());
        fs::create_directories(dir / "pictures");
    }

    int run(const std::string& arguments) {
        // Both output streams go into out.txt, which output() reads back; every path is
        // single-quoted for the shell.
        std::string command = "cd '" + (dir / "pictures").string() + "' && '" +
                              (dir / "compose").string() + "' " + arguments + " >'" +
                              (dir / "out.txt").string() + "' 2>&1";
        int status = std::system(command.c_str());
        // std::system returns a wait status: a normal exit yields the tool's code, and any other
        // ending yields -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() {
        std::ifstream in(dir / "out.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    tbitmapex result(const std::string& name) {
        tbitmapex b;
        b.loadfromfile(dir / name);
        return b;
    }

    scratchdirectory dir;
};

TEST_F(composetool, composesABmpFile) {
    tbitmapex source;
    source.setbitcount(24);
    source.setwidth(200);
    source.setheight(100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            source.setpixel(x, y, 0x0000FF);
    source.savetofile(dir / "pictures/red.BMP");

    // The uppercase .BMP extension is accepted.
    ASSERT_EQ(run("--negative red.BMP ../out.bmp"), 0) << output();
    tbitmapex out = result("out.bmp");
    // 200×100 pads up to 256×128 with the picture centred, (256-200)/2 = 28 and (128-100)/2 = 14,
    // so (28,14) is the picture's top-left pixel, negated from 0x0000FF to 0xFFFF00.
    EXPECT_EQ(out.width(), 256);
    EXPECT_EQ(out.height(), 128);
    EXPECT_EQ(out.pixel(28, 14), 0xFFFF00u);

    // Without padding the picture keeps its own size, and a 90-degree turn swaps it to 100×200.
    ASSERT_EQ(run("--no-padding --rotation 90 red.BMP ../turned.bmp"), 0) << output();
    EXPECT_EQ(result("turned.bmp").width(), 100);
    EXPECT_EQ(result("turned.bmp").height(), 200);
}

TEST_F(composetool, composesPicturesInsideZipAndLzhArchives) {
    std::string pictures = (dir / "pictures").string();
    // Uses ImageMagick convert, zip and jlha; the loose pictures are deleted afterwards, so the
    // tool can find them only inside the archives.
    ASSERT_EQ(std::system(("cd '" + pictures +
                           "' && convert -size 300x140 xc:'#00FF00' Green.jpg"
                           " && convert -size 64x64 xc:'#0000FF' blue.png"
                           " && zip -q pics.zip Green.jpg && jlha a2q pics.lzh blue.png"
                           " && rm Green.jpg blue.png")
                              .c_str()),
              0);
    ASSERT_EQ(run("--archive " + pictures + "/pics.zip " + pictures + "/Green.jpg ../zip.bmp"), 0)
        << output();
    tbitmapex zip = result("zip.bmp");
    // 300×140 pads to 384×256 and (192,128) is its centre. JPEG is lossy, so green is checked
    // within a margin: red (low byte) below 8 and green above 247.
    EXPECT_EQ(zip.width(), 384);
    EXPECT_EQ(zip.height(), 256);
    std::uint32_t green = zip.pixel(192, 128);
    EXPECT_LT(green & 0xFF, 8u);
    EXPECT_GT((green >> 8) & 0xFF, 247u);

    ASSERT_EQ(run("--archive " + pictures + "/pics.lzh " + pictures + "/blue.png ../lzh.bmp"), 0)
        << output();
    tbitmapex lzh = result("lzh.bmp");
    // 64×64 pads to 128×128; PNG is lossless, so the blue comes back exactly, as 0xFF0000 in
    // 0x00BBGGRR order.
    EXPECT_EQ(lzh.width(), 128);
    EXPECT_EQ(lzh.pixel(64, 64), 0xFF0000u);
}

TEST_F(composetool, saysWhatWentWrong) {
    // A BMP cut short, one that claims a gigantic picture, a PNG whose signature is followed by
    // garbage, a picture in an archive that does not hold it.
    tbitmapex small;
    small.setbitcount(24);
    small.setwidth(64);
    small.setheight(64);
    small.savetofile(dir / "pictures/whole.bmp");
    // The whole 64×64 file is read back so that the cut and enlarged copies can be written from
    // its bytes.
    std::vector<char> bytes(std::filesystem::file_size(dir / "pictures/whole.bmp"));
    std::ifstream(dir / "pictures/whole.bmp", std::ios::binary)
        .read(bytes.data(), std::ssize(bytes));
    std::ofstream(dir / "pictures/cut.bmp", std::ios::binary)
        .write(bytes.data(), std::ssize(bytes) / 2);
    bytes[18] = bytes[22] = 0x7F; // 2 139 062 143 × 2 139 062 143 pixels
    bytes[19] = bytes[20] = bytes[21] = bytes[23] = bytes[24] = bytes[25] = 0x7F;
    // Only the first 200 bytes are written, with the width and height fields (bytes 18 to 25) all
    // set to 0x7F.
    std::ofstream(dir / "pictures/huge.bmp", std::ios::binary).write(bytes.data(), 200);
    std::ofstream(dir / "pictures/broken.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(300, 'x');
    std::ofstream(dir / "pictures/notes.xyz") << "words";
    ASSERT_EQ(
        std::system(
            ("cd '" + (dir / "pictures").string() + "' && zip -q pics.zip notes.xyz").c_str()),
        0);
    const std::string pictures = (dir / "pictures").string();
    struct row {
        std::string arguments, reason;
    };
    for (const row& r : {
             row{"missing.jpg", "cannot decode missing.jpg: no such file"},
             row{"notes.xyz", "cannot decode notes.xyz: no decoder for the extension .xyz"},
             row{"cut.bmp", "the BMP loader refused it: bitmap: pixel data cut short"},
             row{"huge.bmp", "picture too large"},
             row{"broken.png", "ifpng.spi: damaged or truncated data"},
             row{"--archive " + pictures + "/pics.zip " + pictures + "/gone.jpg",
                 "no member gone.jpg in " + pictures + "/pics.zip"},
         }) {
        // Every failure must exit with 1 and print its reason; all runs share one output name so
        // that the final check covers them all.
        EXPECT_EQ(run(r.arguments + " ../x.bmp"), 1) << r.arguments;
        EXPECT_NE(output().find(r.reason), std::string::npos) << output();
    }
    // --help succeeds and its output begins with the usage text, while an option missing its value
    // exits with 2 and still prints usage.
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(output().rfind("usage: compose", 0), 0u) << output();
    EXPECT_EQ(run("--zoom"), 2);
    EXPECT_NE(output().find("usage: compose"), std::string::npos);
    // No failing run may leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "x.bmp"));
}

} // namespace
