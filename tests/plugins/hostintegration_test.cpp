// Our plug-in files driven by the program's own hosts: pictures made by outside tools decode to
// the pixels Pillow sees, and archives made by zip, tar and an LHA archiver list and extract.

#include "common/bitmapex.h"
#include "engine/susie.h"
#include "engine/susieax.h"
#include "platform/applicationdirectory.h"
#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace spitest;
namespace fs = std::filesystem;

namespace {

// Runs the program's own image and archive hosts against the built plug-in files. The fixture
// copies five plug-in files from the build's bin folder into a fresh program folder inside the
// scratch folder and points the application directory there, so each host's loadplugins sees only
// those files. The destructor resets the directory to an empty path. The image test makes one
// picture per format with ImageMagick and compares every decoded pixel with djpeg or Pillow. The
// archive test packs one small folder with zip, tar and jlha, then checks the listing, lookup by
// name and extraction.
class hostintegration : public ::testing::Test {
protected:
    // Built before the constructor body, which writes into it, and removed with its contents only
    // after the destructor has reset the directory.
    tscratch scratch;
    // The program directory holds exactly our plug-in files.
    hostintegration() {
        fs::create_directories(scratch / "program");
        for (const char* file :
             {"ifjpeg.spi", "ifpng.spi", "ifgif.spi", "ifwebp.spi", "axarchive.spi"})
            fs::copy_file(bindirectory() / file, scratch / "program" / file);
        // Set after the copies exist, so the hosts created in each test body find all five files.
        platform::setapplicationdirectory(scratch / "program");
    }
    ~hostintegration() override { platform::setapplicationdirectory({}); }
};

TEST_F(hostintegration, imagehostdecodeswithourplugins) {
    tsusie host;
    // The test expects four of the five files to load here and exactly one in the archive host
    // below.
    ASSERT_EQ(host.loadplugins(), 4);
    const char* makers[] = {
        "/usr/bin/convert -size 61x37 plasma:red-blue -quality 90 {}.jpg",
        "/usr/bin/convert -size 61x37 plasma:red-blue PNG24:{}.png",
        "/usr/bin/convert -size 61x37 plasma:red-blue -colors 64 {}.gif",
        "/usr/bin/convert -size 61x37 plasma:red-blue -quality 90 {}.webp",
    };
    const char* extensions[] = {".jpg", ".png", ".gif", ".webp"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(extensions[i]);
        std::string command = makers[i];
        fs::path base = scratch / "picture";
        // Only the first {} is replaced; each maker names its output once and appends its own
        // extension, so base picture becomes picture.jpg, picture.png and so on.
        command.replace(command.find("{}"), 2, base.string());
        ASSERT_EQ(run(command), 0);
        fs::path file = base.string() + extensions[i];
        EXPECT_TRUE(host.acceptsextension(file.string()));
        tbitmapex bitmap;
        ASSERT_TRUE(host.decode(readfile(file), &bitmap));
        // Index 0 is the JPEG maker and is checked against djpeg; the other formats are checked
        // against Pillow.
        trgbpicture reference = i == 0 ? decodewithdjpeg(file) : decodewithpillow(file);
        QImage image = bitmap.toimage();
        ASSERT_EQ(image.width(), reference.width);
        ASSERT_EQ(image.height(), reference.height);
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QRgb pixel = image.pixel(x, y);
                const std::uint8_t* rgb =
                    &reference.rgb[(static_cast<std::size_t>(y) * reference.width + x) * 3];
                // A pixel counts once however many of its channels differ, and alpha is not
                // compared.
                differing +=
                    qRed(pixel) != rgb[0] || qGreen(pixel) != rgb[1] || qBlue(pixel) != rgb[2];
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(hostintegration, archivehostlistsandextractswithourplugin) {
    fs::path folder = scratch / "members";
    fs::create_directories(folder / "sub");
    writefile(folder / "One.JPG", std::vector<std::uint8_t>(3000, 'a'));
    writefile(folder / "sub" / "two.png", {'p', 'n', 'g'});
    const char* makers[] = {"zip -q -r {}.zip .", "tar -czf {}.tar.gz .",
                            "jlha a2q {}.lzh One.JPG sub/two.png"};
    const char* extensions[] = {".zip", ".tar.gz", ".lzh"};
    tsusieax host;
    ASSERT_EQ(host.loadplugins(), 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(extensions[i]);
        std::string command = makers[i];
        fs::path base = scratch / "archive";
        command.replace(command.find("{}"), 2, base.string());
        // The makers run inside the members folder, so stored names are relative, such as One.JPG
        // and sub/two.png. Tool output is discarded.
        ASSERT_EQ(run("cd " + quoted(folder) + " && " + command + " >/dev/null 2>&1"), 0);
        std::string archive = base.string() + extensions[i];
        EXPECT_TRUE(host.acceptsarchive(archive));
        std::vector<std::string> members;
        ASSERT_TRUE(host.listmembers(archive, members, 1));
        // Only the two files are expected, so any folder entries the tools record must be left out
        // of the list.
        ASSERT_EQ(members.size(), 2u);
        // The lookup is in lower case against the stored One.JPG, and TWO.PNG below against
        // two.png, so the test expects name lookup to ignore case.
        std::int64_t position = host.findmember(archive, "one.jpg");
        ASSERT_GE(position, 0);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(host.extractmember(archive, position, bytes));
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(3000, 'a'));
        bytes.clear();
        ASSERT_TRUE(host.extractmember(archive, host.findmember(archive, "TWO.PNG"), bytes));
        EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'p', 'n', 'g'}));
    }
}

} // namespace
