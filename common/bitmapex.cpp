/*
 * Implements the copy-on-write picture: every tbitmapex holds a shared tinternaldib. Readers use
 * that record directly, while writers first call makeunique so other holders keep their copy.
 * Size, bit-count and load operations build a complete new record and swap it in only when it is
 * ready, so a throw leaves the old one in place. Each successful change ends in changed(), which
 * clears the record's changed flag and fires OnChange. setpixelformat also drives OnProgress while
 * convertpixelformat runs.
 */
#include "common/bitmapex.h"

#include "common/bitmaperror.h"
#include "common/canvasex.h"
#include "common/colortorgb.h"
#include "common/dibpixels.h"
#include "common/pixelformatconversion.h"
#include "platform/atomicfile.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The record is blank at the given size; callers that replace their record this way discard the
// old pixels.
std::unique_ptr<tinternaldib> blankrecord(int width, int height, int colours, int bits) {
    auto record = std::make_unique<tinternaldib>();
    record->allocate(width, height, colours, bits);
    return record;
}

} // namespace

tbitmapex::tbitmapex() : record_(std::make_shared<tinternaldib>()) {}

// Shares the record instead of copying pixels; OnChange and OnProgress stay empty in the new
// object.
tbitmapex::tbitmapex(const tbitmapex& other)
    : conversionoption(other.conversionoption), conversioncolour(other.conversioncolour),
      record_(other.record_) {}

tbitmapex& tbitmapex::operator=(const tbitmapex& other) {
    // Going through assign keeps this object's own OnChange and OnProgress handlers and fires
    // OnChange only if the record actually changes.
    assign(other);
    return *this;
}

tbitmapex::~tbitmapex() = default;

void tbitmapex::assign(const tbitmapex& source) {
    if (&source == this) {
        return;
    }
    conversionoption = source.conversionoption;
    conversioncolour = source.conversioncolour;
    // When both already share one record, nothing has changed, so OnChange is not fired.
    if (record_ == source.record_) {
        return;
    }
    record_ = source.record_;
    changed();
}

void tbitmapex::assignnull() {
    record_ = std::make_shared<tinternaldib>();
    changed();
}

void tbitmapex::assign(const QImage& image) {
    if (image.isNull()) {
        throw tbitmaperror("bitmap: empty plain bitmap");
    }
    const int w = image.width();
    const int h = image.height();
    std::unique_ptr<tinternaldib> record;
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB ||
        image.format() == QImage::Format_Indexed8) {
        const int bits = image.depth();
        // Format_MonoLSB stores the leftmost pixel in the low bit; converting to Format_Mono puts
        // it in the high bit, the order the rows are copied in. Indexed8 is copied as it stands.
        const QImage source = bits == 1 ? image.convertToFormat(QImage::Format_Mono) : image;
        record = blankrecord(w, h, 0, bits);
        // Bytes per row are rounded up to whole bytes: a 10-pixel 1-bit row takes (10 + 7) / 8 = 2
        // bytes.
        const std::size_t bytes = (static_cast<std::size_t>(w) * bits + 7) / 8;
        for (int y = 0; y < h; ++y) {
            std::memcpy(record->row(y), source.constScanLine(y), bytes);
        }
        const QList<QRgb> table = source.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) {
            // Palette entries are packed with red in the low byte, then green, then blue at bit
            // 16.
            record->setpaletteentry(i, static_cast<std::int32_t>(qRed(table[i]) |
                                                                 qGreen(table[i]) << 8 |
                                                                 qBlue(table[i]) << 16));
        }
        // The count of colours used is the full 2 or 256 for the bit depth, even when the source
        // table is shorter.
        record->setcoloursused(1 << bits);
    } else {
        // BGR888 rows already hold blue, green, red per pixel, which is the 24-bit record's row
        // layout, so each row is copied straight across.
        const QImage source = image.convertToFormat(QImage::Format_BGR888);
        record = blankrecord(w, h, 0, 24);
        for (int y = 0; y < h; ++y) {
            std::memcpy(record->row(y), source.constScanLine(y), static_cast<std::size_t>(w) * 3);
        }
    }
    record_ = std::move(record);
    changed();
}

QImage tbitmapex::toimage() const {
    const int w = width();
    const int h = height();
    if (record_->pixelformatkind() == kind24bit) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* r = record_->row(y);
            auto* o = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x, r += 3) {
                // Record rows are stored blue, green, red, so r[2] is the red channel.
                o[x] = qRgb(r[2], r[1], r[0]);
            }
        }
        return image;
    }
    // Palette pictures are read as one index byte per pixel, w per row, which is why each image
    // row is a plain copy of w bytes.
    const std::vector<std::uint8_t> indices = readindices(*record_);
    const std::vector<std::uint32_t> entries = colourtableentries(*record_);
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table(1 << record_->bitcount());
    for (int i = 0; i < table.size(); ++i) {
        table[i] = qRgb(entries[i] & 0xFF, (entries[i] >> 8) & 0xFF, (entries[i] >> 16) & 0xFF);
    }
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        std::memcpy(image.scanLine(y), indices.data() + static_cast<std::size_t>(y) * w,
                    static_cast<std::size_t>(w));
    }
    return image;
}

void tbitmapex::draw(tcanvasex& canvas, const QRect& rect) const {
    canvas.stretchdraw(rect, *this);
}

void tbitmapex::draw(QPainter& painter, const QRect& rect) const {
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing is switched off so stretching picks the nearest pixel; the caller's hint is
    // restored afterwards.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect, toimage());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void tbitmapex::setwidth(int w) {
    if (w <= 0) {
        throw tbitmaperror("bitmap: width must be positive");
    }
    if (w == width()) {
        return;
    }
    // The new blank record replaces rather than resizes the old one, so holders sharing the old
    // record keep their picture unchanged.
    record_ = blankrecord(w, height(), record_->coloursused(), record_->bitcount());
    changed();
}

void tbitmapex::setheight(int h) {
    if (h == 0) {
        throw tbitmaperror("bitmap: height must not be 0");
    }
    if (h == height()) {
        return;
    }
    record_ = blankrecord(width(), h, record_->coloursused(), record_->bitcount());
    changed();
}

void tbitmapex::loadfromstream(std::istream& in) {
    // Loading into a separate record first means a failed read leaves the current picture
    // untouched.
    auto record = std::make_unique<tinternaldib>();
    record->loadfromstream(in);
    record_ = std::move(record);
    changed();
}

void tbitmapex::savetostream(std::ostream& out) const {
    record_->savetostream(out);
}

void tbitmapex::loadfromfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw tbitmaperror("bitmap: cannot open " + file.string());
    }
    loadfromstream(in);
}

void tbitmapex::savetofile(const std::filesystem::path& file) const {
    // The whole file is built in memory before writing, and the error text from the writer is
    // carried into the exception.
    const std::vector<std::uint8_t> bytes = record_->savetobytes();
    std::string error;
    if (!platform::writefileatomically(
            file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            &error)) {
        throw tbitmaperror("bitmap: cannot write " + file.string() + ": " + error);
    }
}

void tbitmapex::loadfromclipboardformat(int format, std::span<const std::uint8_t> data,
                                        std::shared_ptr<const tpalette>) {
    if (format != dibclipboardformat || data.empty()) {
        throw tbitmaperror::invalidgraphic();
    }
    auto record = std::make_unique<tinternaldib>();
    record->loadfrompackeddib(data);
    record_ = std::move(record);
    changed();
}

std::vector<std::uint8_t> tbitmapex::savetoclipboardformat(int& format) const {
    format = dibclipboardformat;
    return record_->savetopackeddib();
}

std::shared_ptr<const tpalette> tbitmapex::palette() {
    return record_->palette();
}

void tbitmapex::setpalette(std::shared_ptr<const tpalette> palette) {
    // Every in-place write goes through makeunique first, so other tbitmapex objects sharing the
    // record keep their own copy of the old contents.
    makeunique();
    record_->setpalette(std::move(palette));
    changed();
}

void tbitmapex::setpixel(int x, int y, std::uint32_t value) {
    makeunique();
    record_->setpixel(x, y, value);
    changed();
}

void tbitmapex::setcolourcount(int n) {
    // Only a 24-bit picture may have zero colours used; palette pictures need at least 1, and no
    // picture may use more than 256.
    const int low = bitcount() == 24 ? 0 : 1;
    if (n < low || n > 256) {
        throw tbitmaperror("bitmap: colour count out of range");
    }
    // An unchanged count returns before makeunique, so no copy is made and OnChange is not fired.
    if (n == colourcount()) {
        return;
    }
    makeunique();
    record_->setcoloursused(n);
    changed();
}

void tbitmapex::setpaletteentry(int index, std::int32_t colour) {
    if (index < 0 || index > 255) {
        throw tbitmaperror("bitmap: palette index out of range");
    }
    makeunique();
    record_->setpaletteentry(index, colour);
    changed();
}

void tbitmapex::setbitcount(int bits) {
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        throw tbitmaperror("bitmap: bit count must be 1, 4, 8 or 24");
    }
    if (bits == bitcount()) {
        return;
    }
    // Colours used becomes 2^bits for palette depths (4 bits gives 16) and 0 for 24 bits.
    record_ = blankrecord(width(), height(), bits == 24 ? 0 : 1 << bits, bits);
    changed();
}

void tbitmapex::progress(tprogressstage stage, int percent, bool redrawnow) {
    if (OnProgress) {
        // Reports always cover the whole picture and carry the message that setpixelformat set
        // last.
        OnProgress(*this, stage, percent, redrawnow, QRect(0, 0, width(), height()),
                   progressmessage_);
    }
}

void tbitmapex::setpixelformat(int kind) {
    const int from = pixelformatkind();
    if (kind == from) {
        return;
    }
    makeunique();
    static const char* const names[] = {"1Bit", "4Bit", "4BitRLE", "8Bit", "8BitRLE", "24Bit"};
    // A step total of 0 means the conversion does not count its steps; in that case no progress
    // events are sent and no step callback is passed on.
    steptotal_ = conversionsteps(from, kind);
    stepcounter_ = 0;
    const bool reported = steptotal_ > 0;
    if (reported) {
        progressmessage_ = std::string("PixelFormat ") + names[from] + " -> " + names[kind];
        progress(tprogressstage::starting, 0, false);
    }
    // Each step reports stepcounter x 100 / steptotal, except the last one, which is covered by
    // the ending report. With 4 steps the percentages are 25, 50 and 75, and then the ending
    // report sends 100.
    const std::function<void()> step = [this] {
        ++stepcounter_;
        if (stepcounter_ != steptotal_) {
            progress(tprogressstage::running, stepcounter_ * 100 / steptotal_, false);
        }
    };
    bool ok = false;
    try {
        convertpixelformat(*record_, kind, conversionoption, reported ? step : nullptr,
                           colortorgb(conversioncolour));
        ok = true;
    } catch (...) {
        // On failure the step total is reset and the ending report is still sent, so a listener is
        // not left waiting. The exception is then rethrown without calling OnChange.
        record_->clearchanged();
        if (reported) {
            progress(tprogressstage::ending, 100, true);
        }
        steptotal_ = 0;
        throw;
    }
    record_->clearchanged();
    if (reported) {
        progress(tprogressstage::ending, 100, true);
    }
    steptotal_ = 0;
    if (ok && OnChange) {
        OnChange(*this);
    }
}

void tbitmapex::makeunique() {
    // A use count of 1 means no other tbitmapex shares this record, so it can be written in place.
    if (record_.use_count() == 1) {
        return;
    }
    record_ = record_->clone();
}

tinternaldib& tbitmapex::writablerecord() {
    makeunique();
    return *record_;
}

void tbitmapex::takerecord(std::unique_ptr<tinternaldib> record) {
    // A null record is rejected before the assignment, so the current record survives.
    if (!record) {
        throw tbitmaperror("bitmap: no record");
    }
    record_ = std::move(record);
    changed();
}

void tbitmapex::changed() {
    record_->clearchanged();
    if (OnChange) {
        OnChange(*this);
    }
}
