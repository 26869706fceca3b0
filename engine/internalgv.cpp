/*
 * Decodes a picture file or archive member into bitmap_, choosing among a built-in BMP reader, two
 * plug-in hosts and the outside viewer GV. decodefile routes by extension: ".bmp" goes to a
 * chunked reader, extensions accepted by the susie host go to decodestream with the whole file in
 * memory, and GV's extensions go to decodewithgv, which has GV copy its view to the clipboard.
 * usegvonly_ turns off the first two routes. Every failure leaves its reason in failure_. The
 * settings are read from a profile named after the instance and written back unless in design
 * mode. zoom and brightness then change bitmap_ in place.
 */
#include "engine/internalgv.h"

#include "platform/asciicase.h"

#include "common/bitmapclipboard.h"
#include "common/bitmaperror.h"
#include "common/canvasex.h"
#include "common/diagnosticlines.h"
#include "common/dibreader.h"
#include "common/profiler.h"
#include "engine/chunkedfilereader.h"
#include "engine/clipboardtime.h"
#include "engine/outlinestretch.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

namespace {

// Linear search; the first occurrence keeps its place, so the list order is that of the first
// source that named each extension.
void addunique(std::vector<std::string>& list, const std::string& entry) {
    if (std::find(list.begin(), list.end(), entry) == list.end())
        list.push_back(entry);
}

// The clipboard's text while GV borrows the clipboard, put back afterwards.
class tsavedcliptext {
public:
    // Without a Qt application there is no clipboard, so both ends do nothing. Only the first
    // 65535 characters of a longer text are kept and restored. setText replaces whatever GV put on
    // the clipboard, so GV's picture must be read before this object goes away, as decodewithgv
    // does inside its scope.
    static constexpr qsizetype maximum = 65535;
    tsavedcliptext() {
        if (QGuiApplication::instance() == nullptr)
            return;
        text_ = QGuiApplication::clipboard()->text();
        if (text_.size() > maximum)
            text_.truncate(maximum);
    }
    ~tsavedcliptext() {
        if (QGuiApplication::instance() == nullptr)
            return;
        freshenclipboardtime();
        QGuiApplication::clipboard()->setText(text_);
    }
    tsavedcliptext(const tsavedcliptext&) = delete;
    tsavedcliptext& operator=(const tsavedcliptext&) = delete;

private:
    QString text_;
};

} // namespace

// Lowers ASCII letters only. A dot before the last slash does not count: "/p/x.y/Photo.JPG" gives
// ".jpg", while "/p/x.y/README" gives an empty string, which no caller matches.
std::string lowerextension(std::string_view filename) {
    const std::size_t slash = filename.rfind('/');
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return platform::asciilower(filename.substr(dot));
}

tinternalgv::tinternalgv(std::string name, bool designmode)
    : name_(std::move(name)), designmode_(designmode), susie_(std::make_unique<tsusie>()),
      susieax_(std::make_unique<tsusieax>()), gv_(std::make_unique<tgv>()) {
    profile_ = std::make_unique<tprofiler>("profile_" + name_);
    listextensions();
    stretchmode_ = profile_->readinteger("stretchbltmode", stretchmode_);
    usegvonly_ = profile_->readbool("usegvonly", usegvonly_);
    // Goes through setStationingPlugin, so a stored false unloads the host's plug-ins when it
    // differs from the member's starting value.
    setStationingPlugin(profile_->readbool("stationingplugin", stationingplugin_));
}

tinternalgv::~tinternalgv() {
    // Design mode reads the settings but never writes them back.
    if (!designmode_) {
        profile_->writeinteger("stretchbltmode", stretchmode_);
        profile_->writebool("stationingplugin", stationingplugin_);
        profile_->writebool("usegvonly", usegvonly_);
    }
    // The members are released in an explicit order, the plug-in hosts first and the profile last,
    // not in reverse declaration order.
    susieax_.reset();
    susie_.reset();
    gv_.reset();
    profile_.reset();
}

// ".bmp" always comes first. It has to run again whenever the GV path changes, because GV's
// formats count only while GV is available; setgvpath does this.
void tinternalgv::listextensions() {
    extensions_.assign({".bmp"});
    for (const std::string& extension : susie_->extensions())
        addunique(extensions_, extension);
    for (const std::string& extension : susieax_->extensions())
        addunique(extensions_, extension);
    // GV's formats count only when there is a GV to send them to; otherwise every such file
    // would be listed and then fail to decode.
    if (gv_->available()) {
        for (const std::string& extension : gv_->extensions())
            addunique(extensions_, extension);
    }
}

void tinternalgv::setgvpath(std::string path) {
    gv_->setpath(std::move(path));
    listextensions();
}

// Only a change from on to off unloads; turning it on loads nothing, since the plug-ins are loaded
// at decode time.
void tinternalgv::setStationingPlugin(bool stationing) {
    if (stationing == stationingplugin_)
        return;
    stationingplugin_ = stationing;
    if (!stationing)
        susie_->unloadplugins();
}

bool tinternalgv::issupported(std::string_view filename) {
    const std::string extension = lowerextension(filename);
    return !extension.empty() &&
           std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

// Copies the handlers as they are now at every decode, so handlers assigned after construction
// still reach the hosts.
void tinternalgv::sethostevents() {
    susie_->OnDecodeBegining = OnSusieDecodeBegining;
    susie_->OnDecoding = OnSusieDecoding;
    susie_->OnDecodeCompleted = OnSusieDecodeCompleted;
    susie_->OnAssignBegining = OnSusieAssignBegining;
    susieax_->OnDecodeBegining = OnSusieaxDecodeBegining;
    susieax_->OnDecoding = OnSusieaxDecoding;
    susieax_->OnDecodeCompleted = OnSusieaxDecodeCompleted;
    susieax_->OnAssignBegining = OnSusieaxAssignBegining;
}

// Always answers false, so callers can write `return fail(...)`, and decodestream can end with
// `decoded || fail(...)`.
bool tinternalgv::fail(std::string why) {
    failure_ = std::move(why);
    return false;
}

// For "a.xyz" this gives "no decoder for the extension .xyz"; in GV-only mode the reason why GV
// was not used is added.
std::string tinternalgv::nodecoderfor(std::string_view filename) const {
    const std::string extension = lowerextension(filename);
    std::string why = extension.empty() ? std::string("no decoder for a name without extension")
                                        : "no decoder for the extension " + extension;
    return usegvonly_ ? why + " (every picture goes to GV, and GV cannot be used)" : why;
}

// The order of checks is: the file exists, then the built-in BMP reader, then the susie host, then
// GV, then failure. GV is reached only when neither earlier route applies or when usegvonly_ is
// set.
bool tinternalgv::decodefile(std::string_view name) {
    const std::string filename(name);
    failure_.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(filename, error))
        return fail("no such file");
    const std::string extension = lowerextension(filename);
    if (extension == ".bmp" && !usegvonly_)
        return decodebitmapfile(filename);
    if (susie_->acceptsextension(filename) && !usegvonly_) {
        std::ifstream in(filename, std::ios::binary);
        std::vector<std::uint8_t> content;
        in.seekg(0, std::ios::end);
        // tellg answers -1 when the stream failed, which is refused here. An empty file gives an
        // empty buffer whose zero-byte read succeeds, and that buffer is passed on.
        const std::streamoff size = in.tellg();
        if (!in || size < 0)
            return fail("the file cannot be read");
        content.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(content.data()), size))
            return fail("the file cannot be read");
        return decodestream(content, filename);
    }
    if (gv_->available() && gv_->accepts(filename))
        return decodewithgv(filename);
    return fail(nodecoderfor(filename));
}

// The events fire in this order: begin, then one progress call per chunk, then assign, then
// complete. Assign and complete fire even when the headers or rows were refused; the answer is
// then false, with failure_ set directly.
bool tinternalgv::decodebitmapfile(const std::string& filename) {
    tchunkedfilereader file(filename, chunksize);
    if (!file.valid())
        return fail("the file cannot be read");
    if (OnDecodeBegining)
        OnDecodeBegining(this);
    file.OnChunk = [this](std::int64_t position, std::int64_t total) {
        if (OnDecoding)
            OnDecoding(this, position, total);
    };
    // The headers are read first and then the rows straight into the new record's pixel store,
    // with no copy of the whole file in between: a large picture is touched once.
    std::optional<tdibimage> image;
    try {
        image = readbmpfile([&](void* to, std::size_t n) { return file.read(to, n); },
                            [&](std::uint64_t n) { return file.skip(n); },
                            [&](platform::anonymousmapping& store, std::size_t n) {
                                return file.readinto(store, n);
                            },
                            file.size());
    } catch (const tbitmaperror& e) {
        failure_ = std::string("the BMP loader refused it: ") + e.what();
    } catch (const std::bad_alloc&) {
        failure_ = "no memory for the picture";
    } catch (const std::system_error&) {
        failure_ = "no memory for the picture";
    }
    // Bytes after the pixels are not needed, but the progress ends at the file's size.
    file.skip(static_cast<std::uint64_t>(file.size() - std::min(file.position(), file.size())));
    // The file is read: the picture is now built and handed to the bitmap.
    if (OnAssignBegining)
        OnAssignBegining(this);
    bool decoded = false;
    // The record is fully built before takerecord, so a refusal leaves the previous picture in
    // bitmap_.
    if (image) {
        try {
            auto record = std::make_unique<tinternaldib>();
            record->install(image->header, image->table, std::move(image->store), image->datasize);
            bitmap_.takerecord(std::move(record));
            decoded = true;
        } catch (const tbitmaperror& e) {
            failure_ = std::string("the BMP loader refused it: ") + e.what();
        } catch (const std::bad_alloc&) {
            failure_ = "no memory for the picture";
        }
    }
    if (OnDecodeCompleted)
        OnDecodeCompleted(this);
    return decoded;
}

// GV is reconnected for every picture. blank follows right after the copy so that GV lets go of
// the user's file even when the copy failed. The clipboard text saved on entry is put back only
// after the picture has been read into bitmap_.
bool tinternalgv::decodewithgv(const std::string& filename) {
    if (QGuiApplication::instance() == nullptr || !gv_->prepare())
        return fail("GV cannot be started");
    if (!gv_->open(filename))
        return fail("GV cannot open it");
    bool decoded = false;
    {
        tsavedcliptext saved;
        // A picture left on the clipboard from before must not pass for GV's.
        freshenclipboardtime();
        // Cleared after the time stamp is renewed, so the clear itself carries a current stamp.
        QGuiApplication::clipboard()->clear();
        const bool copied = gv_->copyviewtoclipboard();
        gv_->blank();
        if (copied) {
            try {
                tbitmapex picture;
                // GV took the clipboard after our last time stamp; a request stamped earlier
                // would be refused.
                freshenclipboardtime();
                assignfromclipboard(picture);
                bitmap_.assign(picture);
                decoded = true;
            } catch (const tbitmaperror& e) {
                failure_ = std::string("GV's picture cannot be read: ") + e.what();
            }
        } else {
            failure_ = "GV did not hand its picture over";
        }
    }
    return decoded;
}

bool tinternalgv::decodefromarchive(std::string_view archivename, std::string_view member) {
    const std::string archive(archivename);
    failure_.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(archive, error))
        return fail("no such archive " + archive);
    if (!susieax_->acceptsarchive(archive))
        return fail("no archive plug-in for the extension " + lowerextension(archive));
    // Checked after the archive tests, so a missing archive or extension is reported before
    // GV-only mode.
    if (usegvonly_)
        return fail("every picture goes to GV, which cannot read archives");
    sethostevents();
    writeline("{InternalGV} - Extract File From Archive");
    susieax_->loadplugins();
    std::vector<std::uint8_t> stream;
    const std::int64_t position = susieax_->findmember(archive, member);
    const bool extracted = position >= 0 && susieax_->extractmember(archive, position, stream);
    // Unloading happens before the result is checked, so the plug-ins are released on every path
    // unless stationing is on.
    if (!stationingplugin_)
        susieax_->unloadplugins();
    if (position < 0)
        return fail("no member " + std::string(member) + " in " + archive);
    if (!extracted)
        return fail("the archive plug-in cannot extract " + std::string(member));
    // The member's name, not the archive's, decides the decoder for the extracted bytes.
    return decodestream(stream, member);
}

// bitmap_ is touched only after loadfrombytes succeeds, so a refused stream keeps the current
// picture.
bool tinternalgv::loadbitmap(std::span<const std::uint8_t> stream) {
    try {
        auto record = std::make_unique<tinternaldib>();
        record->loadfrombytes(stream);
        bitmap_.takerecord(std::move(record));
        return true;
    } catch (const tbitmaperror& e) {
        return fail(std::string("the BMP loader refused it: ") + e.what());
    } catch (const std::bad_alloc&) {
        return fail("no memory for the picture");
    } catch (const std::system_error&) {
        return fail("no memory for the picture");
    }
}

bool tinternalgv::decodestream(std::span<const std::uint8_t> stream, std::string_view filename) {
    failure_.clear();
    // This route fires only the assign event; on the plug-in route the host raises the events
    // through sethostevents.
    if (lowerextension(filename) == ".bmp" && !usegvonly_) {
        if (OnAssignBegining)
            OnAssignBegining(this);
        return loadbitmap(stream);
    }
    if (!susie_->acceptsextension(filename) || usegvonly_)
        return fail(nodecoderfor(filename));
    sethostevents();
    susie_->loadplugins();
    const bool decoded = susie_->decode(stream, &bitmap_);
    if (!stationingplugin_)
        susie_->unloadplugins();
    // The host's refusal becomes the failure reason.
    return decoded || fail(susie_->refusal());
}

void tinternalgv::zoom(double factor) {
    if (factor == 1.0)
        return;
    const double width = factor * bitmap_.width();
    const double height = factor * bitmap_.height();
    constexpr double largest = std::numeric_limits<std::int32_t>::max();
    // A NaN factor fails every comparison and is skipped. The size is truncated: 0.5 on 3 × 3
    // gives 1.5, which becomes 1 × 1, while 0.2 gives 0.6 and is refused.
    if (!(width >= 1.0 && height >= 1.0 && width <= largest && height <= largest))
        return;
    try {
        const tinternaldib& source = bitmap_.record();
        auto record = std::make_unique<tinternaldib>();
        const int bitcount = source.bitcount();
        record->allocate(static_cast<int>(width), static_cast<int>(height), source.coloursused(),
                         bitcount);
        // The colour table is copied so that a palette picture keeps its colours at the new size.
        std::copy(source.colourtable().begin(), source.colourtable().end(),
                  record->colourtable().begin());
        tbitmapex target;
        target.takerecord(std::move(record));
        if (stretchmode_ == blackonwhite || stretchmode_ == whiteonblack) {
            outlinestretch(bitmap_, target, stretchmode_ == blackonwhite);
        } else {
            tcanvasex canvas(target);
            canvas.copymode = trasterop::srccopy;
            canvas.stretchdraw(QRect(0, 0, target.width(), target.height()), bitmap_);
        }
        bitmap_.assign(target);
    } catch (const tbitmaperror&) {
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
}

void tinternalgv::brightness(int percent) {
    // Only 0 to 200 % apply; 100 changes nothing. Values above 255 saturate: at 150 %, channel 200
    // gives 300, stored as 255.
    if (percent == 100 || percent < 0 || percent > 200)
        return;
    // The factor is held in single precision, but the product is taken exactly (in double)
    // before it is truncated: 0.7 as a single is 0.69999999, so 70 % of 10 is 6, not 7.
    const double factor = static_cast<float>(percent * 0.01);
    std::array<std::uint8_t, 256> table;
    for (int channel = 0; channel < 256; ++channel) {
        const double value = factor * channel;
        table[static_cast<std::size_t>(channel)] =
            static_cast<std::uint8_t>(std::min(255.0, std::trunc(value)));
    }
    tinternaldib& record = bitmap_.writablerecord();
    // Above 8 bits per pixel, the first width × 3 bytes of each row are mapped byte by byte
    // through the table.
    if (record.bitcount() > 8) {
        const std::size_t rowbytes = static_cast<std::size_t>(record.width()) * 3;
        for (int y = 0; y < record.height(); ++y) {
            std::uint8_t* row = record.row(y);
            for (std::size_t i = 0; i < rowbytes; ++i)
                row[i] = table[row[i]];
        }
    } else {
        // Palette pictures keep their pixel indexes; their palette entries are mapped instead.
        // When coloursused is 0, the count is 1 << bitcount, so an 8-bit picture gets 256 entries.
        const int colours =
            record.coloursused() > 0 ? record.coloursused() : 1 << record.bitcount();
        for (int i = 0; i < colours; ++i) {
            const std::uint32_t colour = record.paletteentry(i);
            const std::uint32_t red = table[colour & 0xFF];
            const std::uint32_t green = table[(colour >> 8) & 0xFF];
            const std::uint32_t blue = table[(colour >> 16) & 0xFF];
            record.setpaletteentry(i, static_cast<std::int32_t>(red | green << 8 | blue << 16));
        }
    }
    // Called once after the direct writes to the record.
    bitmap_.changed();
}

void tinternalgv::clear() {
    bitmap_.assignnull();
}
