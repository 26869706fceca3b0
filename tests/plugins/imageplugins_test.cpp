// The image plug-ins, loaded from their files, decode pictures made by outside tools to the same
// pixels as an independent decoder.

#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace spitest;

namespace {

// Loads each image plug-in file with dlopen and drives its Susie-style entry points directly. Each
// tcase row names a fixture, the plug-in that must decode it, the shell command that makes it and
// the bit depth the answer must have. The parameterised test makes the file in a fresh scratch
// folder, checks IsSupported, decodes through decodewith and compares every RGB byte with djpeg or
// Pillow. Further tests check each plug-in's GetPluginInfo answers and its refusal of foreign
// data, error answers on damaged input and on abort, progress reports, file input at an offset and
// EXIF orientation.
struct tcase {
    const char* name;
    const char* plugin;
    const char* file;
    // The shell command that makes the file; {} stands for its path.
    const char* make;
    // The depth the answered header must report: 8 for palette answers and 24 for direct colour,
    // which here includes grey, 16-bit and alpha sources.
    int bitcount;
    bool djpeg; // compare with djpeg rather than Pillow
};

// ImageMagick's convert and Pillow make the fixtures; odd widths exercise the row padding.
const tcase cases[] = {
    {"jpegbaseline", "ifjpeg.spi", "a.jpg",
     "/usr/bin/convert -size 97x61 plasma:red-blue -quality 85 {}", 24, true},
    {"jpegprogressive", "ifjpeg.spi", "b.jpg",
     "/usr/bin/convert -size 130x47 gradient:yellow-navy -interlace JPEG -quality 70 {}", 24, true},
    {"jpegsubsampled", "ifjpeg.spi", "c.jpg",
     "/usr/bin/convert -size 33x17 plasma:green-white -sampling-factor 2x2 {}", 24, true},
    {"jpeggrey", "ifjpeg.spi", "d.jpg",
     "/usr/bin/convert -size 51x40 gradient:black-white -colorspace Gray {}", 24, true},
    {"pngrgb", "ifpng.spi", "a.png", "/usr/bin/convert -size 97x61 plasma:red-blue PNG24:{}", 24,
     false},
    {"pngrgba", "ifpng.spi", "b.png",
     "/usr/bin/python3 -c \"from PIL import Image; im=Image.radial_gradient('L').resize((41,29)); "
     "Image.merge('RGBA',(im,im.rotate(90),im.transpose(0),im)).save('{}')\"",
     24, false},
    {"pngpalette", "ifpng.spi", "c.png",
     "/usr/bin/convert -size 45x31 plasma:orange-teal -colors 40 PNG8:{}", 8, false},
    {"pngpalette2bit", "ifpng.spi", "d.png",
     "/usr/bin/python3 -c \"from PIL import Image; im=Image.linear_gradient('L').resize((37,19))"
     ".quantize(4); im.save('{}', bits=2)\"",
     8, false},
    {"pnginterlaced16bit", "ifpng.spi", "e.png",
     "/usr/bin/convert -size 53x27 gradient:red-cyan -depth 16 -interlace PNG PNG48:{}", 24, false},
    {"pnggrey", "ifpng.spi", "f.png",
     "/usr/bin/convert -size 29x13 gradient:black-white -depth 8 PNG:{}", 24, false},
    {"gif", "ifgif.spi", "a.gif", "/usr/bin/convert -size 97x61 plasma:red-blue -colors 200 {}", 8,
     false},
    {"gifinterlaced", "ifgif.spi", "b.gif",
     "/usr/bin/convert -size 60x45 gradient:blue-yellow -colors 16 -interlace GIF {}", 8, false},
    {"webplossy", "ifwebp.spi", "a.webp",
     "/usr/bin/convert -size 97x61 plasma:red-blue -quality 80 {}", 24, false},
    {"webplossless", "ifwebp.spi", "b.webp",
     "/usr/bin/python3 -c \"from PIL import Image; Image.radial_gradient('L').resize((35,22))"
     ".convert('RGBA').save('{}', lossless=True)\"",
     24, false},
    // Files over 256 KiB are fed to the decoder in several pieces.
    {"webplargelossless", "ifwebp.spi", "c.webp",
     "/usr/bin/python3 -c \"import random; from PIL import Image; r=random.Random(5); "
     "Image.frombytes('RGB',(401,300),r.randbytes(401*300*3)).save('{}', lossless=True)\"",
     24, false},
    {"webplargelossy", "ifwebp.spi", "d.webp",
     "/usr/bin/python3 -c \"import random; from PIL import Image; r=random.Random(6); "
     "Image.frombytes('RGB',(640,480),r.randbytes(640*480*3)).save('{}', quality=100)\"",
     24, false},
    // An animation shows its first frame.
    {"webpanimated", "ifwebp.spi", "e.webp",
     "/usr/bin/python3 -c \"from PIL import Image; g=Image.linear_gradient('L').resize((43,27)); "
     "f=[Image.merge('RGB',(g,g.rotate(k*90),g.transpose(0))) for k in range(3)]; "
     "f[0].save('{}', save_all=True, append_images=f[1:], duration=100, lossless=True)\"",
     24, false},
};

// Replaces each occurrence of {} with the path. The command is taken by value and returned
// changed.
std::string withpath(std::string command, const std::string& path) {
    for (std::size_t at; (at = command.find("{}")) != std::string::npos;)
        command.replace(at, 2, path);
    return command;
}

// Parameterised over the cases table; the generator at the instantiation gives each instance its
// row's name.
class imageplugins : public ::testing::TestWithParam<tcase> {};

TEST_P(imageplugins, decodesthesamepixelsasanindependentdecoder) {
    const tcase& c = GetParam();
    tscratch scratch;
    std::filesystem::path file = scratch / c.file;
    // The path is inserted unquoted. The Python makers wrap {} in single quotes inside their
    // double-quoted -c argument.
    ASSERT_EQ(run(withpath(c.make, file.string())), 0);
    tlibrary plugin(c.plugin);
    ASSERT_TRUE(plugin.loaded());
    std::vector<std::uint8_t> bytes = readfile(file);
    // IsSupported is handed a buffer of at least SUSIE_CHECKBYTES bytes, so a shorter file is
    // zero-padded for this call only; the file is reread afterwards so that decoding sees its
    // exact bytes.
    bytes.resize(std::max<std::size_t>(bytes.size(), SUSIE_CHECKBYTES));
    // The file name is empty, so the test expects the decision to come from the bytes alone.
    EXPECT_NE(plugin.entry<susie_issupported>("IsSupported")("", bytes.data()), 0);
    bytes = readfile(file);
    tdecoded decoded = decodewith(plugin, bytes);
    ASSERT_EQ(decoded.result, SUSIE_SUCCESS);
    EXPECT_EQ(decoded.bitcount, c.bitcount);
    trgbpicture reference = c.djpeg ? decodewithdjpeg(file) : decodewithpillow(file);
    ASSERT_EQ(decoded.picture.width, reference.width);
    ASSERT_EQ(decoded.picture.height, reference.height);
    // Equal sizes guard the loop below, which indexes both vectors by the reference length.
    ASSERT_EQ(decoded.picture.rgb.size(), reference.rgb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < reference.rgb.size(); ++i)
        differing += decoded.picture.rgb[i] != reference.rgb[i];
    EXPECT_EQ(differing, 0u);
}

// Each test is named after its row, e.g.
// files/imageplugins.decodesthesamepixelsasanindependentdecoder/pngrgba.
INSTANTIATE_TEST_SUITE_P(files, imageplugins, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One plug-in file and the filter string GetPluginInfo must write at index 2.
struct tplugininfo {
    const char* plugin;
    const char* filter;
};

class pluginidentity : public ::testing::TestWithParam<tplugininfo> {};

// Each file names itself "00IN", declares its own filter, refuses what is not its format and
// answers failures without blocks, whatever the bytes.
TEST_P(pluginidentity, declaresitselfandrefusesotherdata) {
    tlibrary plugin(GetParam().plugin);
    ASSERT_TRUE(plugin.loaded());
    char buf[256];
    auto info = plugin.entry<susie_getplugininfo>("GetPluginInfo");
    ASSERT_NE(info, nullptr);
    // Index 0 must return 4, the length of 00IN written into buf.
    EXPECT_EQ(info(0, buf, 255), 4);
    EXPECT_STREQ(buf, "00IN");
    info(2, buf, 255);
    EXPECT_STREQ(buf, GetParam().filter);
    // Index 3 only has to answer a positive length. Index 4 must answer 0 and leave an empty
    // string, so each file is expected to declare a single filter pair.
    EXPECT_GT(info(3, buf, 255), 0);
    EXPECT_EQ(info(4, buf, 255), 0);
    EXPECT_STREQ(buf, "");
    // With a 5-byte buffer the longer index-1 text is cut to 4 characters plus the terminator, and
    // the answer counts only what was written.
    EXPECT_EQ(info(1, buf, 5), 4) << "a long text is cut to the buffer";
    for (const char* symbol : {"IsSupported", "GetPictureInfo", "GetPicture"})
        EXPECT_NE(plugin.symbol(symbol), nullptr) << symbol;
    // A buffer of zeros stands for foreign data: IsSupported must answer 0 for it, and GetPicture
    // must answer SUSIE_UNKNOWNFORMAT.
    std::vector<std::uint8_t> zeros(SUSIE_CHECKBYTES, 0);
    EXPECT_EQ(plugin.entry<susie_issupported>("IsSupported")("x", zeros.data()), 0);
    EXPECT_EQ(decodewith(plugin, zeros).result, SUSIE_UNKNOWNFORMAT);
    // Empty input only has to fail, with any error code; decodewith still checks that no blocks
    // come back.
    EXPECT_NE(decodewith(plugin, {}).result, SUSIE_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(files, pluginidentity,
                         ::testing::Values(tplugininfo{"ifjpeg.spi", "*.jpg;*.jpeg;*.jpe;*.jfif"},
                                           tplugininfo{"ifpng.spi", "*.png"},
                                           tplugininfo{"ifgif.spi", "*.gif"},
                                           tplugininfo{"ifwebp.spi", "*.webp"}),
                         [](const auto& info) {
                             // The test name is the file name up to its first dot, e.g. ifjpeg.spi
                             // gives ifjpeg.
                             std::string name = info.param.plugin;
                             return name.substr(0, name.find('.'));
                         });

// Cut files, a header claiming a gigantic picture and an abort from the progress callback all
// end in an error answer without blocks.
TEST(imageplugin, damagedinputandabortanswererrors) {
    tscratch scratch;
    std::filesystem::path jpeg = scratch / "a.jpg", png = scratch / "a.png";
    ASSERT_EQ(run("/usr/bin/convert -size 64x64 plasma:red-blue " + quoted(jpeg)), 0);
    ASSERT_EQ(run("/usr/bin/convert -size 64x64 plasma:red-blue PNG24:" + png.string()), 0);
    tlibrary ifjpeg("ifjpeg.spi"), ifpng("ifpng.spi");
    std::vector<std::uint8_t> bytes = readfile(png);
    // Half a PNG loses the rest of its data and its end, which must be answered as
    // SUSIE_BROKENDATA.
    bytes.resize(bytes.size() / 2);
    EXPECT_EQ(decodewith(ifpng, bytes).result, SUSIE_BROKENDATA);
    bytes = readfile(jpeg);
    bytes.resize(200);
    tdecoded cut = decodewith(ifjpeg, bytes);
    // A JPEG cut at 200 bytes may be answered as broken or decoded as far as it goes. Both are
    // accepted, and decodewith checks the blocks either way.
    EXPECT_TRUE(cut.result == SUSIE_BROKENDATA || cut.result == SUSIE_SUCCESS);

    // A PNG header claiming 60000 x 60000 pixels (its CRC is valid).
    std::vector<std::uint8_t> huge = {
        0x89, 'P',  'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
        0,    0xEA, 0x60, 0,   0,    0xEA, 0x60, 8,    2, 0, 0, 0,  0x0F, 0xB0, 0xE2, 0x15};
    // This header must be answered with SUSIE_NOMEMORY, and decodewith checks that no blocks come
    // back.
    EXPECT_EQ(decodewith(ifpng, huge).result, SUSIE_NOMEMORY);

    auto getpicture = ifjpeg.entry<susie_getpicture>("GetPicture");
    bytes = readfile(jpeg);
    susie_block info = nullptr, bits = nullptr;
    int calls = 0;
    // susie_progress is a plain function pointer, so the captureless lambda reaches the count
    // through a static variable; the host data argument is 0.
    static int* counter;
    counter = &calls;
    susie_progress stop = [](int, int, intptr_t) {
        ++*counter;
        // A non-zero return asks the plug-in to stop.
        return 1;
    };
    EXPECT_EQ(getpicture(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<intptr_t>(bytes.size()), SUSIE_INPUTMEMORY, &info, &bits, stop,
                         0),
              SUSIE_ABORTED);
    // On abort both out-pointers stay null. The single expected call means the plug-in must stop
    // at its first report.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(calls, 1);
}

// Progress reaches the callback with the host's data, rising to the whole, and file input reads
// the picture from the given offset.
TEST(imageplugin, reportsprogressandreadsfiles) {
    tscratch scratch;
    std::filesystem::path jpeg = scratch / "a.jpg";
    ASSERT_EQ(run("/usr/bin/convert -size 300x200 plasma:red-blue " + quoted(jpeg)), 0);
    tlibrary ifjpeg("ifjpeg.spi");
    auto getpicture = ifjpeg.entry<susie_getpicture>("GetPicture");
    std::vector<std::uint8_t> bytes = readfile(jpeg);
    // State the callback updates through the host data, which GetPicture's last argument carries
    // as an intptr_t.
    struct tseen {
        int calls = 0;
        int last = -1;
        int denominator = 0;
        bool monotonic = true;
    } seen;
    susie_progress record = [](int numerator, int denominator, intptr_t data) {
        auto* s = reinterpret_cast<tseen*>(data);
        // Compares fractions rather than numerators, because the denominator may change between
        // calls. On the first call the previous fraction is -1 / max(1, 0) = -1, so any
        // non-negative fraction passes. Later, 5/10 after 2/4 passes because 0.5 >= 0.5.
        s->monotonic = s->monotonic &&
                       numerator * 1.0 / denominator >= s->last * 1.0 / std::max(1, s->denominator);
        ++s->calls;
        s->last = numerator;
        s->denominator = denominator;
        return 0;
    };
    susie_block info = nullptr, bits = nullptr;
    ASSERT_EQ(getpicture(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<intptr_t>(bytes.size()), SUSIE_INPUTMEMORY, &info, &bits,
                         record, reinterpret_cast<intptr_t>(&seen)),
              SUSIE_SUCCESS);
    // Both blocks are released with std::free, as decodewith does.
    std::free(info);
    std::free(bits);
    EXPECT_GE(seen.calls, 3);
    EXPECT_TRUE(seen.monotonic);
    // The last report must be the whole: numerator equal to denominator.
    EXPECT_EQ(seen.last, seen.denominator);

    // The picture placed after 100 bytes of something else, read through file input.
    std::vector<std::uint8_t> padded(100, 'x');
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    std::filesystem::path file = scratch / "padded.bin";
    writefile(file, padded);
    // For file input the first argument is a path and the second is the picture's byte offset in
    // the file, here after the 100 bytes of padding.
    ASSERT_EQ(getpicture(file.c_str(), 100, SUSIE_INPUTFILE, &info, &bits, nullptr, 0),
              SUSIE_SUCCESS);
    susie_bitmapinfoheader header;
    // The info block begins with the bitmap header; copying it out with memcpy makes no assumption
    // about the block's alignment.
    std::memcpy(&header, susie_blockdata(info), sizeof header);
    EXPECT_EQ(header.width, 300);
    EXPECT_EQ(header.height, 200);
    std::free(info);
    std::free(bits);
    susie_pictureinfo picture{};
    // Reads the same path at offset 100 and must report the size and 24-bit depth from the header
    // alone.
    ASSERT_EQ(ifjpeg.entry<susie_getpictureinfo>("GetPictureInfo")(file.c_str(), 100, 0, &picture),
              SUSIE_SUCCESS);
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 200);
    EXPECT_EQ(picture.colordepth, 24);
    // A path that does not exist must answer SUSIE_READERROR.
    EXPECT_EQ(
        getpicture((scratch / "missing.jpg").c_str(), 0, SUSIE_INPUTFILE, &info, &bits, nullptr, 0),
        SUSIE_READERROR);
}

} // namespace

// A photo carrying an EXIF orientation is answered upright, for each of the eight orientations,
// as Pillow's exif_transpose places libjpeg-turbo's pixels; its size is told the same way.
TEST(imageplugin, jpegphotosareanswereduprightbytheirexiforientation) {
    tscratch scratch;
    tlibrary ifjpeg("ifjpeg.spi");
    ASSERT_TRUE(ifjpeg.loaded());
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string n = std::to_string(orientation);
        const std::filesystem::path photo = scratch / (n + ".jpg"),
                                    stored = scratch / (n + ".stored.ppm"),
                                    upright = scratch / (n + ".upright.ppm");
        // EXIF tag 0x0112 holds the orientation. The three channels differ so that every turn and
        // mirror shows in the pixels, and subsampling 0 keeps full chroma.
        ASSERT_EQ(run("/usr/bin/python3 -c \"from PIL import Image; g=Image.linear_gradient('L')"
                      ".resize((37,23)); e=Image.Exif(); e[0x0112]=" +
                      n +
                      "; Image.merge('RGB',(g,g.transpose(0),g.rotate(90).resize((37,23))))"
                      ".save('" +
                      photo.string() + "', exif=e, quality=90, subsampling=0)\""),
                  0);
        // djpeg writes the stored pixels without turning them. The next step copies the EXIF block
        // onto that image and lets exif_transpose turn it upright, so the reference keeps
        // libjpeg-turbo's pixel values.
        ASSERT_EQ(run("djpeg -rgb -outfile " + quoted(stored) + " " + quoted(photo)), 0);
        ASSERT_EQ(run("/usr/bin/python3 -c \"import sys; from PIL import Image, ImageOps; "
                      "p=Image.open(sys.argv[2]); p.info['exif']=Image.open(sys.argv[1])"
                      ".info['exif']; ImageOps.exif_transpose(p).save(sys.argv[3])\" " +
                      quoted(photo) + " " + quoted(stored) + " " + quoted(upright)),
                  0);
        const trgbpicture reference = decodewithpillow(upright);
        const std::vector<std::uint8_t> bytes = readfile(photo);
        tdecoded decoded = decodewith(ifjpeg, bytes);
        ASSERT_EQ(decoded.result, SUSIE_SUCCESS);
        EXPECT_EQ(decoded.picture.width, reference.width);
        EXPECT_EQ(decoded.picture.height, reference.height);
        // Exact bytes are required. For orientations 5 to 8 width and height swap, so 37x23 is
        // answered as 23x37.
        EXPECT_EQ(decoded.picture.rgb, reference.rgb);
        susie_pictureinfo info{};
        ASSERT_EQ(ifjpeg.entry<susie_getpictureinfo>("GetPictureInfo")(
                      reinterpret_cast<const char*>(bytes.data()),
                      static_cast<intptr_t>(bytes.size()), SUSIE_INPUTMEMORY, &info),
                  SUSIE_SUCCESS);
        EXPECT_EQ(info.width, reference.width);
        EXPECT_EQ(info.height, reference.height);
        // std::free accepts null, so this holds whether or not the plug-in filled text.
        std::free(info.text);
    }
}
