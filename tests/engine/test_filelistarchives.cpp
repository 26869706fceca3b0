// The rebuild with the real archive plug-in host and our archive plug-in, over archives made by
// outside tools.
#include "engine/enginestatus.h"
#include "engine/filelistbuilder.h"
#include "engine/globalfilelist.h"
#include "engine/susieax.h"
#include "engine/wallpaperprofiler.h"
#include "tests/engine/pluginhostfixture.h"

#include <gtest/gtest.h>

namespace {

class filelistarchives : public pluginhostfixture {
protected:
    filelistarchives() { installours("axarchive", "axarchive.spi"); }
};

TEST_F(filelistarchives, rebuildListsPicturesInsideZipAndLzhArchives) {
    std::filesystem::path pictures = scratch / "pictures";
    std::filesystem::create_directories(pictures);
    ASSERT_EQ(
        run("cd '" + pictures.string() +
            "' && head -c 5000 /dev/zero > big.jpg && head -c 10 /dev/zero > tiny.png"
            " && printf x > note.txt"
            " && zip -q pics.zip big.jpg tiny.png note.txt && jlha a2q pics.lzh big.jpg tiny.png"
            " && rm big.jpg tiny.png note.txt"),
        0);

    twallpaperprofiler profiler;
    profiler.writerecord((pictures / "big.jpg").string(), "Big", twallpaperproperties{.weight = 2});
    tglobalfilelist list;
    list.extensionfilter = {".jpg", ".png", ".zip", ".lzh"};
    tsusieax archives;
    tenginestatus status;
    tfilelistbuilder builder(list, profiler, &archives.catalog(), status);

    builder.rebuild({pictures.string()}, 0, "");
    const std::string zip = (pictures / "pics.zip").string();
    const std::string lzh = (pictures / "pics.lzh").string();
    const std::string folder = pictures.string() + "/";
    // Members keep the archive's own order; a member that no decoder takes is left out.
    EXPECT_EQ(list.master().lines(), (std::vector<std::string>{
                                         folder + "big.jpg,2," + lzh,
                                         folder + "tiny.png,1," + lzh,
                                         folder + "big.jpg,2," + zip,
                                         folder + "tiny.png,1," + zip,
                                     }));

    // A minimum size applies to the members' uncompressed sizes.
    builder.rebuild({pictures.string()}, 100, "");
    EXPECT_EQ(list.master().lines(),
              (std::vector<std::string>{folder + "big.jpg,2," + lzh, folder + "big.jpg,2," + zip}));
}

} // namespace
