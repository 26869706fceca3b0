#include "common/padto128.h"

#include "common/bitmapex.h"
#include "common/canvasex.h"
#include "common/diagnosticlines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

int roundup128(int v) {
    return (v + 127) / 128 * 128;
}

// A new 24-bit record of width × height, black, with the 24-bit `picture` placed at (left, top).
// Its rows are written through the store's descriptor, several padded rows at a time: on fresh
// memory that spares a page fault and a zero-fill for every page, so the whole step costs little
// more than one copy of the picture.
std::unique_ptr<tinternaldib> placedrecord(const tinternaldib& picture, int width, int height,
                                           int left, int top) {
    tbitmapinfoheader header;
    header.width = width;
    header.height = height; // bottom-up, as a new record is
    header.bitcount = 24;
    const std::int64_t stride = tinternaldib::stridefor(width, 24);
    const std::int64_t datasize = tinternaldib::rowbytes(stride, height);
    if (datasize < 0)
        return nullptr;
    platform::anonymousmapping store(static_cast<std::size_t>(datasize));
    const auto rowbytes = static_cast<std::size_t>(picture.width()) * 3;
    const auto rowstride = static_cast<std::size_t>(stride);
    const int perwrite = static_cast<int>(std::max<std::int64_t>(1, (1 << 20) / stride));
    std::vector<std::uint8_t> rows(rowstride * static_cast<std::size_t>(perwrite), 0);
    // Target row y is stored at height - 1 - y: the picture's rows are stored from
    // height - top - picture height on, its bottom row first.
    const int first = height - top - picture.height();
    for (int done = 0; done < picture.height();) {
        const int n = std::min(perwrite, picture.height() - done);
        for (int i = 0; i < n; ++i)
            std::memcpy(rows.data() + static_cast<std::size_t>(i) * rowstride +
                            static_cast<std::size_t>(left) * 3,
                        picture.row(picture.height() - 1 - (done + i)), rowbytes);
        store.write(static_cast<std::size_t>(first + done) * rowstride,
                    std::span(rows).first(static_cast<std::size_t>(n) * rowstride));
        done += n;
    }
    auto record = std::make_unique<tinternaldib>();
    record->install(header, std::array<std::uint8_t, tinternaldib::colourtablesize>{},
                    std::move(store), datasize);
    return record;
}

} // namespace

void padto128(tbitmapex& target, const tbitmapex& source) {
    writeline("{RiraroroRE} - Create x128 Bitmap");
    const tbitmapex picture(source); // the source may be the target itself
    const int width = roundup128(picture.width()), height = roundup128(picture.height());
    const int left = (width - picture.width()) / 2, top = (height - picture.height()) / 2;
    const bool plain = picture.record().pixelformatkind() == kind24bit;
    // A target that changes size starts black; a 24-bit picture then needs only its rows placed.
    if (plain && (target.width() != width || target.height() != height)) {
        if (auto record = placedrecord(picture.record(), width, height, left, top)) {
            target.takerecord(std::move(record));
            return;
        }
    }
    if (target.bitcount() != 24) {
        target.setbitcount(24);
    }
    target.setwidth(width);
    target.setheight(height);
    if (plain) {
        // Drawn onto a 24-bit target that keeps its content: a copy of the rows into place.
        const tinternaldib& from = picture.record();
        tinternaldib& to = target.writablerecord();
        const auto rowbytes = static_cast<std::size_t>(picture.width()) * 3;
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(to.row(top + y) + static_cast<std::ptrdiff_t>(left) * 3, from.row(y),
                        rowbytes);
        target.changed();
        return;
    }
    tcanvasex canvas(target);
    canvas.draw(left, top, picture);
}
