#pragma once

#include "common/bitmapex.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

class QPainter;

// Raster operations of stretched copies.
enum class trasterop {
    srccopy,   // destination = source
    dstinvert, // destination = NOT destination (the source is not read)
    srcand,    // destination = destination AND source
    srcpaint,  // destination = destination OR source
};

// The drawing surface over a tbitmapex: every operation writes straight into the record's own
// pixel memory (palette pictures are drawn in colour and each touched pixel takes the nearest
// palette entry). The bitmap is made unique first; an RLE picture is expanded to its plain kind
// of the same depth, since compressed rows cannot be drawn into. Destroying the canvas clears the
// bitmap's changed flag and fires its change event once. The canvas must not outlive its bitmap.
// Coordinates are pixels with (0, 0) at the top left; right and bottom edges are exclusive, and
// lines include their start point and exclude their end point.
class tcanvasex {
public:
    explicit tcanvasex(tbitmapex& bitmap);
    ~tcanvasex();
    tcanvasex(const tcanvasex&) = delete;
    tcanvasex& operator=(const tcanvasex&) = delete;

    struct tpen {
        std::int32_t colour = 0;
        int width = 1;
    };
    struct tbrush {
        std::int32_t colour = 0xFFFFFF;
        bool clear = false; // a clear brush fills nothing
    };

    trasterop copymode = trasterop::srccopy;
    tpen pen;
    tbrush brush;
    QFont font;
    std::int32_t fontcolour = 0;

    int width() const { return record_->width(); }
    int height() const { return record_->height(); }
    tbitmapex& bitmap() const { return bitmap_; }

    std::uint32_t pixel(int x, int y);
    void setpixel(int x, int y, std::int32_t colour);
    void moveto(int x, int y);
    void lineto(int x, int y);
    QPoint penposition() const { return position_; }
    // Pen outline and brush interior of [left, right) x [top, bottom).
    void rectangle(int left, int top, int right, int bottom);
    void fillrect(const QRect& rect);
    void polygon(std::span<const QPoint> points);
    void ellipse(int left, int top, int right, int bottom);
    // Text in `font` and `fontcolour` with its top left at (x, y); the background takes the
    // brush unless the brush is clear.
    void textout(int x, int y, const QString& text);
    int textwidth(const QString& text) const;
    int textheight(const QString& text) const;

    // Copies the whole source stretched into `dest` (nearest neighbour) with `copymode`.
    void stretchdraw(const QRect& dest, const tbitmapex& source);
    void draw(int x, int y, const tbitmapex& source);
    void copyrect(const QRect& dest, const tbitmapex& source, const QRect& sourcerect);

private:
    bool palettekind() const { return record_->bitcount() != 24; }
    std::uint8_t nearestindex(std::uint32_t colour);
    void writecolour(int x, int y, std::uint32_t colour);
    void line(int x0, int y0, int x1, int y1, std::uint32_t colour);
    // Runs `paint` with a QPainter over the pixels (a colour copy for palette pictures).
    template <typename F> void paint(F paint);
    void flush();

    tbitmapex& bitmap_;
    std::shared_ptr<tinternaldib> record_;
    QPoint position_;
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> nearest_;
};
