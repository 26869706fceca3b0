/*
 * Draws into a bitmap record in place. 24-bit pictures are written directly or through a QPainter
 * view of their rows. Palette pictures are painted on a colour copy, and each changed pixel is
 * mapped back to the nearest palette entry, cached per colour in nearest_. The constructor
 * prepares the record and copies its colour table into palette_, which nearestindex and pixel
 * read. Shapes, text and wide lines go through paint, while single pixels, thin lines and fills
 * write their own pixels. draw, stretchdraw and copyrect share one nearest-neighbour path that
 * applies copymode per colour byte or per palette index.
 */
#include "common/canvasex.h"

#include "common/bitmaperror.h"
#include "common/colortorgb.h"
#include "common/dibpixels.h"
#include "common/pixelformatconversion.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstring>

namespace {

// Colour values hold red in the low byte, so 0x0000FF gives QColor(255, 0, 0).
QColor qcolour(std::uint32_t rgb) {
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Inverse of qcolour; the alpha of the QRgb is dropped.
std::uint32_t fromqrgb(QRgb c) {
    return static_cast<std::uint32_t>(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16);
}

// Applied one byte at a time: a colour channel for 24-bit pictures, or a palette index otherwise.
std::uint8_t applyrop(trasterop op, std::uint8_t d, std::uint8_t s) {
    switch (op) {
    case trasterop::srccopy:
        return s;
    case trasterop::dstinvert:
        return static_cast<std::uint8_t>(~d);
    case trasterop::srcand:
        return d & s;
    case trasterop::srcpaint:
        return d | s;
    }
    // Reached only for a value outside the four named operations, which then acts as a plain copy.
    return s;
}

} // namespace

tcanvasex::tcanvasex(tbitmapex& bitmap) : bitmap_(bitmap) {
    try {
        // The record is made unique before anything is written, so other holders of the same
        // record do not see the drawing. Any bitmap error from here on is reported as out of
        // resources.
        bitmap.makeunique();
        tinternaldib& record = *bitmap.record_;
        const int kind = record.pixelformatkind();
        // RLE kinds become the plain kind of the same depth, because the drawing code indexes rows
        // and pixels directly.
        if (kind == kind4bitrle || kind == kind8bitrle) {
            convertpixelformat(record, kind == kind4bitrle ? kind4bit : kind8bit, 0, nullptr,
                               0xFFFFFF);
        }
    } catch (const tbitmaperror&) {
        throw tbitmaperror::outofresources();
    }
    record_ = bitmap.record_;
    palette_ = colourtableentries(*record_);
    // Keeps at least one entry, so the clamped lookup in pixel always has a last entry, and at
    // most 2^bitcount. A 4-bit record claiming 20 colours keeps 16.
    palette_.resize(
        static_cast<std::size_t>(std::clamp(record_->coloursused(), 1, 1 << record_->bitcount())));
    font.setFamily("Arial");
}

tcanvasex::~tcanvasex() {
    bitmap_.changed();
}

std::uint8_t tcanvasex::nearestindex(std::uint32_t colour) {
    // Results are cached per colour value, so repeated fills and painted copies search the table
    // once per distinct colour. The cache relies on palette_ staying as the constructor set it.
    const auto found = nearest_.find(colour);
    if (found != nearest_.end()) {
        return found->second;
    }
    int best = 0;
    int bestdistance = 1 << 30;
    for (int i = 0; i < static_cast<int>(palette_.size()); ++i) {
        const int dr = static_cast<int>(colour & 0xFF) - static_cast<int>(palette_[i] & 0xFF);
        const int dg =
            static_cast<int>((colour >> 8) & 0xFF) - static_cast<int>((palette_[i] >> 8) & 0xFF);
        const int db =
            static_cast<int>((colour >> 16) & 0xFF) - static_cast<int>((palette_[i] >> 16) & 0xFF);
        // Squared RGB distance. The strict comparison keeps the lowest index among equally near
        // entries: with black at 0 and 5, colour 0x000000 gets 0.
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestdistance) {
            bestdistance = d;
            best = i;
        }
    }
    nearest_.emplace(colour, static_cast<std::uint8_t>(best));
    return static_cast<std::uint8_t>(best);
}

std::uint32_t tcanvasex::pixel(int x, int y) {
    // Outside the picture the answer is 0. Palette pictures answer the table colour, and an index
    // past the table reads its last entry.
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return 0;
    }
    const std::uint32_t v = record_->pixel(x, y);
    return palettekind() ? palette_[std::min<std::size_t>(v, palette_.size() - 1)] : v;
}

void tcanvasex::writecolour(int x, int y, std::uint32_t colour) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return;
    }
    if (palettekind()) {
        record_->setpixel(x, y, nearestindex(colour));
    } else {
        // Rows store blue, green, red, so colour 0x0080FF (red FF, green 80, blue 00) is written
        // as the bytes 00 80 FF.
        std::uint8_t* p = record_->row(y) + 3 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(colour >> 16);
        p[1] = static_cast<std::uint8_t>(colour >> 8);
        p[2] = static_cast<std::uint8_t>(colour);
    }
}

void tcanvasex::setpixel(int x, int y, std::int32_t colour) {
    writecolour(x, y, colortorgb(colour));
}

void tcanvasex::moveto(int x, int y) {
    position_ = QPoint(x, y);
}

void tcanvasex::line(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    // Bresenham from the start point up to, not including, the end point.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    // Tracing (0,0) to (3,1): dx is 3, dy is -1, error starts at 2, and the pixels written are
    // (0,0), (1,0) and (2,1). Equal start and end points write nothing.
    while (x0 != x1 || y0 != y1) {
        writecolour(x0, y0, colour);
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void tcanvasex::lineto(int x, int y) {
    // Widths up to 1 use the exact pixel path, which leaves out the end point; wider pens are
    // drawn by QPainter.
    if (pen.width <= 1) {
        line(position_.x(), position_.y(), x, y, colortorgb(pen.colour));
    } else {
        const QPoint from = position_;
        paint([&](QPainter& p) {
            p.setPen(QPen(qcolour(colortorgb(pen.colour)), pen.width));
            p.drawLine(from, QPoint(x, y));
        });
    }
    // The pen moves to the end point in both cases, so chained thin lineto calls share their
    // joints without writing any point twice.
    position_ = QPoint(x, y);
}

void tcanvasex::fillrect(const QRect& rect) {
    // Clipped to the picture first. QRect right() and bottom() are inclusive, hence the <= loops
    // below.
    const QRect r = rect.intersected(QRect(0, 0, width(), height()));
    const std::uint32_t colour = colortorgb(brush.colour);
    if (r.isEmpty()) {
        return;
    }
    if (palettekind()) {
        // One table search serves the whole fill.
        const std::uint8_t index = nearestindex(colour);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                record_->setpixel(x, y, index);
            }
        }
        return;
    }
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(colour >> 16),
                                 static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour)};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::uint8_t* p = record_->row(y) + 3 * static_cast<std::ptrdiff_t>(r.left());
        for (int x = r.left(); x <= r.right(); ++x, p += 3) {
            std::memcpy(p, bgr, 3);
        }
    }
}

void tcanvasex::rectangle(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    if (!brush.clear) {
        fillrect(QRect(left, top, right - left, bottom - top));
    }
    const std::uint32_t colour = colortorgb(pen.colour);
    // The four sides run clockwise, each stopping one short of the next corner, so each corner is
    // written once. With left 0 and right 3, the top side writes x 0 and 1, and the right side
    // starts at x 2.
    line(left, top, right - 1, top, colour);
    line(right - 1, top, right - 1, bottom - 1, colour);
    line(right - 1, bottom - 1, left, bottom - 1, colour);
    line(left, bottom - 1, left, top, colour);
}

template <typename F> void tcanvasex::paint(F paintwith) {
    const int w = width();
    const int h = height();
    if (!palettekind()) {
        // A view straight onto the record's rows; bottom-up rows are drawn through a flip.
        QImage view(record_->pixels(), w, h, static_cast<qsizetype>(record_->stride()),
                    QImage::Format_BGR888);
        QPainter p(&view);
        if (record_->bottomup()) {
            p.setTransform(QTransform(1, 0, 0, -1, 0, h));
        }
        // Antialiasing is off so edges get exactly the pen and brush colours rather than blends; a
        // blend would otherwise be snapped to some palette entry.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        paintwith(p);
        return;
    }
    // Palette pictures are drawn in colour on a copy; changed pixels take the nearest entry.
    const std::vector<std::uint32_t> colours = readcolours(*record_);
    QImage shadow(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colours[static_cast<std::size_t>(y) * w + x];
            line[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        paintwith(p);
    }
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shadow.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = fromqrgb(line[x]);
            // Only pixels the painter changed are rewritten, so untouched pixels keep their index
            // even where two entries share a colour.
            if (c != colours[static_cast<std::size_t>(y) * w + x]) {
                record_->setpixel(x, y, nearestindex(c));
            }
        }
    }
}

void tcanvasex::polygon(std::span<const QPoint> points) {
    if (points.empty()) {
        return;
    }
    const QPolygon shape(QList<QPoint>(points.begin(), points.end()));
    paint([&](QPainter& p) {
        // Negative pen widths become 0, which QPainter draws as a one-pixel cosmetic pen.
        p.setPen(QPen(qcolour(colortorgb(pen.colour)), std::max(pen.width, 0)));
        // A clear brush leaves the interior unfilled.
        p.setBrush(brush.clear ? QBrush(Qt::NoBrush) : QBrush(qcolour(colortorgb(brush.colour))));
        p.drawPolygon(shape);
    });
}

void tcanvasex::ellipse(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    paint([&](QPainter& p) {
        p.setPen(QPen(qcolour(colortorgb(pen.colour)), std::max(pen.width, 0)));
        p.setBrush(brush.clear ? QBrush(Qt::NoBrush) : QBrush(qcolour(colortorgb(brush.colour))));
        // The rectangle given to QPainter is one pixel narrower and shorter than right - left by
        // bottom - top, to match the exclusive right and bottom edges.
        p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    });
}

void tcanvasex::textout(int x, int y, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const QFontMetrics metrics(font);
    if (!brush.clear) {
        // The background box starts at (x, y), is the text's advance wide and is one font line
        // high.
        fillrect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()));
    }
    paint([&](QPainter& p) {
        p.setFont(font);
        p.setPen(qcolour(colortorgb(fontcolour)));
        // drawText takes the baseline, so the ascent is added to put the top of the line at y.
        p.drawText(QPoint(x, y + metrics.ascent()), text);
    });
    // The pen position moves to the right end of the text, on the same top line.
    position_ = QPoint(x + metrics.horizontalAdvance(text), y);
}

int tcanvasex::textwidth(const QString& text) const {
    return QFontMetrics(font).horizontalAdvance(text);
}

int tcanvasex::textheight(const QString& text) const {
    // Zero when the text's bounding box has no height, as for empty text; otherwise the font's
    // full line height, whatever the text.
    return QFontMetrics(font).boundingRect(text).height() > 0 ? QFontMetrics(font).height() : 0;
}

void tcanvasex::draw(int x, int y, const tbitmapex& source) {
    // A stretchdraw at the source's own size, so the mapping is one to one.
    stretchdraw(QRect(x, y, source.width(), source.height()), source);
}

void tcanvasex::stretchdraw(const QRect& dest, const tbitmapex& source) {
    copyrect(dest, source, QRect(0, 0, source.width(), source.height()));
}

void tcanvasex::copyrect(const QRect& dest, const tbitmapex& source, const QRect& sourcerect) {
    const int dw = dest.width();
    const int dh = dest.height();
    const int sw = sourcerect.width();
    const int sh = sourcerect.height();
    // Empty or inverted rectangles on either side copy nothing.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        return;
    }
    const QRect clip = dest.intersected(QRect(0, 0, width(), height()));
    if (clip.isEmpty()) {
        return;
    }
    // Source columns and rows for each destination column and row; outside the source they
    // are -1 and leave the destination as it is.
    const tinternaldib& src = source.record();
    std::vector<int> columns(static_cast<std::size_t>(clip.width()));
    for (int x = clip.left(); x <= clip.right(); ++x) {
        // Nearest neighbour in 64-bit arithmetic, so offset times width cannot overflow int. A
        // destination 4 wide over a source 2 wide takes source columns 0, 0, 1, 1.
        const int s = sourcerect.left() +
                      static_cast<int>(static_cast<std::int64_t>(x - dest.left()) * sw / dw);
        columns[static_cast<std::size_t>(x - clip.left())] = s >= 0 && s < src.width() ? s : -1;
    }
    auto sourcerow = [&](int y) {
        const int s = sourcerect.top() +
                      static_cast<int>(static_cast<std::int64_t>(y - dest.top()) * sh / dh);
        return s >= 0 && s < src.height() ? s : -1;
    };
    // dstinvert reads no source: every clipped row is inverted, and the column table goes unused.
    const bool invert = copymode == trasterop::dstinvert;
    const int sw0 = src.width();

    if (!palettekind()) {
        // Colours of the source; a snapshot when source and destination are the same record.
        std::vector<std::uint32_t> colours;
        // The source rows are read in place only when the source is 24-bit and is not the record
        // being drawn into. Otherwise its colours are copied first, so a copy within one picture
        // reads the pixels as they were before it began.
        const bool direct = src.pixelformatkind() == kind24bit && &src != record_.get();
        if (!direct && !invert) {
            colours = readcolours(src);
        }
        for (int y = clip.top(); y <= clip.bottom(); ++y) {
            const int sy = invert ? 0 : sourcerow(y);
            if (sy < 0) {
                continue;
            }
            std::uint8_t* d = record_->row(y) + 3 * static_cast<std::ptrdiff_t>(clip.left());
            if (invert) {
                for (int i = 0; i < clip.width() * 3; ++i) {
                    d[i] = static_cast<std::uint8_t>(~d[i]);
                }
                continue;
            }
            const std::uint8_t* srow = direct ? src.row(sy) : nullptr;
            for (int i = 0; i < clip.width(); ++i, d += 3) {
                const int sx = columns[static_cast<std::size_t>(i)];
                if (sx < 0) {
                    continue;
                }
                std::uint8_t s[3];
                if (direct) {
                    std::memcpy(s, srow + 3 * static_cast<std::ptrdiff_t>(sx), 3);
                } else {
                    // The snapshot is laid out in source pixels, with row width sw0.
                    const std::uint32_t c = colours[static_cast<std::size_t>(sy) * sw0 + sx];
                    s[0] = static_cast<std::uint8_t>(c >> 16);
                    s[1] = static_cast<std::uint8_t>(c >> 8);
                    s[2] = static_cast<std::uint8_t>(c);
                }
                for (int k = 0; k < 3; ++k) {
                    d[k] = applyrop(copymode, d[k], s[k]);
                }
            }
        }
        return;
    }

    // Palette destination: operations run on indices. A palette source with the same colour
    // table gives its indices; any other source maps its colours to the nearest entry.
    const std::uint8_t mask = static_cast<std::uint8_t>((1 << record_->bitcount()) - 1);
    std::vector<std::uint8_t> indices;
    if (!invert) {
        // Same depth, same colour table and same colour count mean the indices can be copied
        // without any colour lookup.
        const bool sametable = src.bitcount() == record_->bitcount() &&
                               std::equal(src.colourtable().begin(), src.colourtable().end(),
                                          record_->colourtable().begin()) &&
                               src.coloursused() == record_->coloursused();
        if (sametable) {
            indices = readindices(src);
        } else {
            // Every source pixel is mapped, not only those the stretch picks, and each new colour
            // adds to the nearest_ cache.
            const std::vector<std::uint32_t> colours = readcolours(src);
            indices.resize(colours.size());
            for (std::size_t i = 0; i < colours.size(); ++i) {
                indices[i] = nearestindex(colours[i]);
            }
        }
    }
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const int sy = invert ? 0 : sourcerow(y);
        if (sy < 0) {
            continue;
        }
        for (int x = clip.left(); x <= clip.right(); ++x) {
            // Palette pixels are read and written one at a time through the record, at any depth.
            const auto d = static_cast<std::uint8_t>(record_->pixel(x, y));
            std::uint8_t s = 0;
            if (!invert) {
                const int sx = columns[static_cast<std::size_t>(x - clip.left())];
                if (sx < 0) {
                    continue;
                }
                s = indices[static_cast<std::size_t>(sy) * sw0 + sx];
            }
            record_->setpixel(x, y, applyrop(copymode, d, s) & mask);
        }
    }
}
