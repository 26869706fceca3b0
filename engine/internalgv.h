#pragma once

#include "common/bitmapex.h"
#include "engine/decoderevents.h"
#include "engine/gv.h"
#include "engine/picturedecoder.h"
#include "engine/susie.h"
#include "engine/susieax.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class tprofiler;

// The decoder front end: the one component that turns a picture file, or a member of an archive,
// into a bitmap. It owns the decoded picture, the image and archive plug-in hosts and the GV
// bridge, and chooses among the internal BMP loader, the image plug-ins and GV by the file's
// extension. It also resamples the picture and changes its brightness for the wallpaper
// controller. Every decode answers false rather than raising, and a failed decode leaves the
// previous picture.
//
// Settings live in the profile "profile_" + its name: "stretchbltmode", "usegvonly" and
// "stationingplugin".
class tinternalgv : public tpicturedecoder {
public:
    static constexpr std::size_t chunksize = 262144;
    static constexpr int colouroncolour = 3; // nearest neighbour
    // The outline-keeping mode: a shrunken picture keeps the dark lines of the original, each
    // target pixel being the bitwise AND of the source pixels it covers (GDI's BLACKONWHITE).
    static constexpr int blackonwhite = 1;
    // Its twin for light lines on dark: the bitwise OR (GDI's WHITEONBLACK).
    static constexpr int whiteonblack = 2;

    explicit tinternalgv(std::string name = "internalgv", bool designmode = false);
    ~tinternalgv() override;
    tinternalgv(const tinternalgv&) = delete;
    tinternalgv& operator=(const tinternalgv&) = delete;

    bool StationingPlugin() const { return stationingplugin_; }
    // Turning it off unloads the image plug-ins at once.
    void setStationingPlugin(bool stationing);
    bool UseGVOnly() const { return usegvonly_; }
    void setUseGVOnly(bool gvonly) { usegvonly_ = gvonly; }
    int stretchmode() const { return stretchmode_; }
    void setstretchmode(int mode) { stretchmode_ = mode; }
    // Points the GV bridge at another GV and lists the extensions again, so that GV's formats
    // come or go with it. The file list's filter is to be refreshed from extensions() after.
    void setgvpath(std::string path);

    // The lower-cased extension of the name, with its dot, is one that some decoder accepts.
    bool issupported(std::string_view filename) override;
    bool decodefile(std::string_view filename) override;
    bool decodefromarchive(std::string_view archive, std::string_view member) override;
    // Decodes bytes in memory; the name only chooses the decoder.
    bool decodestream(std::span<const std::uint8_t> stream, std::string_view filename);
    // Resamples the picture by the factor with the stretch mode; a new size that is not a valid
    // picture size changes nothing.
    void zoom(double factor) override;
    // Multiplies every colour channel by percent / 100 (pixels, or the palette of a palette
    // picture); 100, below 0 and above 200 change nothing.
    void brightness(int percent) override;
    // The empty default picture.
    void clear() override;

    tbitmapex& bitmap() override { return bitmap_; }
    // Why the last decode answered false: no such file, no decoder for the extension, the
    // plug-in that refused it and why, the BMP loader's reason (truncated data, picture too
    // large...). Empty after a success.
    const std::string& failure() const { return failure_; }
    // The failure told for a name that issupported refuses.
    std::string nodecoderfor(std::string_view filename) const;
    const std::vector<std::string>& extensions() const { return extensions_; }
    tsusie& susie() { return *susie_; }
    tsusieax& susieax() { return *susieax_; }
    tgv& gv() { return *gv_; }

    tnotifyevent OnDecodeBegining;
    tprogressevent OnDecoding;
    tnotifyevent OnDecodeCompleted;
    tnotifyevent OnAssignBegining;
    // Declared for the writing of bitmaps; never raised by the front end.
    tnotifyevent OnEncodeBegining;
    tprogressevent OnEncoding;
    tnotifyevent OnEncodeCompleted;
    tnotifyevent OnSusieDecodeBegining;
    tprogressevent OnSusieDecoding;
    tnotifyevent OnSusieDecodeCompleted;
    tnotifyevent OnSusieAssignBegining;
    tnotifyevent OnSusieaxDecodeBegining;
    tprogressevent OnSusieaxDecoding;
    tnotifyevent OnSusieaxDecodeCompleted;
    tnotifyevent OnSusieaxAssignBegining;

private:
    // ".bmp", the image plug-ins', the archive plug-ins' and, while GV can be used, GV's.
    void listextensions();
    void sethostevents();
    // Records why a decode failed; answers false.
    bool fail(std::string why);
    bool decodebitmapfile(const std::string& filename);
    bool decodewithgv(const std::string& filename);
    bool loadbitmap(std::span<const std::uint8_t> stream);

    std::string name_;
    bool designmode_;
    tbitmapex bitmap_;
    std::unique_ptr<tsusie> susie_;
    std::unique_ptr<tsusieax> susieax_;
    std::unique_ptr<tgv> gv_;
    std::vector<std::string> extensions_;
    std::string failure_;
    int stretchmode_ = colouroncolour;
    bool usegvonly_ = false;
    bool stationingplugin_ = false;
    std::unique_ptr<tprofiler> profile_;
};

// The lower-cased extension of a file name with its dot ("" when it has none).
std::string lowerextension(std::string_view filename);
