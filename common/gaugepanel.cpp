/*
 * Renders a status panel into off-screen 24-bit layers and shows the result in one copy.
 * RebuildLayers recomputes the slant table, then builds the back layer (the owner's backdrop seen
 * through, or shaded silver stripes) and the full-width gauge face. Each paint copies the back
 * layer into the composite, cuts in the gauge up to the position, draws texts and bevel, and shows
 * the composite. Setters store changed values, rebuild the layers when a layer depends on the
 * value, and repaint unless BeginUpdate has set the paint lock. Loaded creates the profile store;
 * with Hibernation the appearance is read from it there and written back on destruction.
 */
#include "common/gaugepanel.h"

#include "common/backdropowner.h"
#include "common/blend.h"
#include "common/canvasex.h"
#include "common/colortorgb.h"
#include "common/diagnosticlines.h"
#include "common/fontface.h"
#include "common/fontstyle.h"
#include "common/textmetrics.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace {

constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t silver = 0xC0C0C0;
constexpr std::uint32_t interlacegrey = 0xCCCCCC;
constexpr std::int32_t purered = 0x0000FF;
constexpr std::int32_t beveldark = 0x808080;
constexpr std::int32_t bevellight = 0xEFEFEF;
// Stripes and the gauge edge lean this many pixels to the right over the panel's height.
constexpr int slantwidth = 20;
// Font sizes read from the profile are clamped to 1..maxfontpoints.
constexpr int maxfontpoints = 200;
// A negative colour 0x80000000 + n passes sanecolour only for n below this count.
constexpr int systemcolourcount = 25;

// A zero-filled 24-bit layer, rows top-down so that it can be shown without conversion.
tbitmapex layer(int w, int h) {
    // paintpanel shows a layer without conversion only when it is 24-bit and not bottom-up, which
    // is the layout made here.
    auto record = std::make_unique<tinternaldib>();
    record->allocate(w, -h, 0, 24);
    tbitmapex b;
    b.takerecord(std::move(record));
    return b;
}

bool samesize(const tbitmapex& b, int w, int h) {
    return b.width() == w && b.height() == h && b.bitcount() == 24;
}

// Picks one byte: in 0x00BBGGRR values shift 0 is red, 8 green and 16 blue.
std::uint8_t channel(std::uint32_t rgb, int shift) {
    return static_cast<std::uint8_t>(rgb >> shift);
}

// Channels are rounded to nearest (halves to even, as the platform's Round does) and kept
// within 0..255.
std::uint32_t makergb(double r, double g, double b) {
    // With the default rounding mode c(127.5) is 128 and c(126.5) is 126; c(300) is 255 and c(-4)
    // is 0.
    auto c = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
    };
    return c(r) | c(g) << 8 | c(b) << 16;
}

// The factor that darkens the left of a stripe pattern and lightens its right: 0.7 at x = -20,
// 1.3 at x = w.
double shading(int x, int w) {
    // With w = 73, stripe x = 26 gets 46 / 93 * 0.6 + 0.7, about 0.997.
    return (x + 20.0) / (w + 20.0) * 0.6 + 0.7;
}

std::uint32_t shaded(std::uint32_t rgb, double f) {
    // Channels saturate at 255; silver's 192 times 1.3 is 249.6, which rounds to 250.
    return makergb(channel(rgb, 0) * f, channel(rgb, 8) * f, channel(rgb, 16) * f);
}

// For each row of a panel of height h, the column at which a line from (0, 0) to (20, h) begins
// in that row, for lines drawn as the canvas draws them (end point excluded).
std::vector<int> slantoffsets(int h) {
    // Every row starts at -1, meaning the walk has not reached it yet.
    std::vector<int> first(static_cast<std::size_t>(std::max(h, 0)), -1);
    int x = 0;
    int y = 0;
    const int dx = slantwidth;
    const int dy = -h;
    // A Bresenham walk from (0, 0) to (20, h) that records the first x met in each row. For h = 20
    // row y begins at column y. For h = 10 row 1 begins at 1 and row 2 at 3, since x moves twice
    // per row.
    int error = dx + dy;
    while (x != slantwidth || y != h) {
        if (y >= 0 && y < h && first[static_cast<std::size_t>(y)] < 0) {
            first[static_cast<std::size_t>(y)] = x;
        }
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            ++x;
        }
        if (e2 <= dx) {
            error += dx;
            ++y;
        }
    }
    for (std::size_t i = 1; i < first.size(); ++i) {
        if (first[i] < 0) {
            first[i] = first[i - 1];
        }
    }
    return first;
}

// Diagonal stripes, one per x from -20 to the width, each from (x, 0) to (x + 20, height) in
// colourof(x); a later stripe covers an earlier one, so each pixel shows the stripe that starts
// in its row at its column.
template <typename F> void drawstripes(tbitmapex& b, const std::vector<int>& slant, F colourof) {
    const int w = b.width();
    const int h = b.height();
    // One blue-green-red triplet per stripe x = -20..w, stored at index x + 20, so w + 21 entries.
    std::vector<std::uint8_t> colours(static_cast<std::size_t>(w + slantwidth + 1) * 3);
    for (int x = -slantwidth; x <= w; ++x) {
        const std::uint32_t c = colourof(x);
        std::uint8_t* p = colours.data() + static_cast<std::size_t>(x + slantwidth) * 3;
        p[0] = channel(c, 16);
        p[1] = channel(c, 8);
        p[2] = channel(c, 0);
    }
    tinternaldib& record = b.writablerecord();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = record.row(y);
        // Column c of row y shows stripe c - slant[y], at index c + 20 - slant[y]. Where the slant
        // is 20, column 0 shows stripe -20; where it is 0, stripe 0. Slants stay within 0..20, so
        // w pixels from any start fit in the table.
        const std::uint8_t* source =
            colours.data() +
            static_cast<std::size_t>(slantwidth - slant[static_cast<std::size_t>(y)]) * 3;
        std::memcpy(row, source, static_cast<std::size_t>(w) * 3);
    }
    b.changed();
}

// Stores `value` in `field` and answers true when they differed (texts compare as strings).
template <typename T, typename V> bool assignchanged(T& field, const V& value) {
    // T(value) lets a string_view be stored into a std::string field; the equality test compares
    // contents.
    if (field == value) {
        return false;
    }
    field = T(value);
    return true;
}

void fill(tbitmapex& b, std::uint32_t rgb) {
    tcanvasex canvas(b);
    canvas.brush.colour = static_cast<std::int32_t>(rgb);
    canvas.fillrect(QRect(0, 0, b.width(), b.height()));
}

void copyrows(tbitmapex& target, const tbitmapex& source) {
    // Copies the source's width in each row, so the target must be at least as large, which
    // paintpanel checks with samesize before calling.
    tinternaldib& t = target.writablerecord();
    const tinternaldib& s = source.record();
    const auto bytes = static_cast<std::size_t>(s.width()) * 3;
    for (int y = 0; y < s.height(); ++y) {
        std::memcpy(t.row(y), s.row(y), bytes);
    }
}

// A colour as the settings may hold it: an RGB value or one of the known system colours.
bool sanecolour(std::int32_t colour) {
    // 0..0xFFFFFF is an RGB value. A negative value must be 0x80000000 plus an index below
    // systemcolourcount: 0x80000005 passes, while 0x80000019 and 0x81000000 fail.
    if (colour >= 0) {
        return colour <= 0xFFFFFF;
    }
    const auto bits = static_cast<std::uint32_t>(colour);
    return (bits & 0xFFFFFF00u) == 0x80000000u && (bits & 0xFF) < systemcolourcount;
}

std::int32_t readcolour(const tprofiler& profile, std::string_view key, std::int32_t current) {
    const std::int32_t value = profile.readinteger(key, current);
    // A stored value that is not a valid colour keeps the current colour.
    return sanecolour(value) ? value : current;
}

// The stored face is cut to 255 characters; an empty one keeps the current face.
QFont readfont(const tprofiler& profile, const std::string& prefix, const QFont& current) {
    const std::string currentface = fontfacename(current);
    std::string face = profile.readstring(prefix + "fontname", currentface);
    const QString text = QString::fromStdString(face);
    // Cuts by UTF-16 units. When the last kept unit is a high surrogate the cut moves one unit
    // back, so a surrogate pair is never split.
    if (text.size() > fontfacemaxlength) {
        face = text.left(text.at(fontfacemaxlength - 1).isHighSurrogate() ? fontfacemaxlength - 1
                                                                          : fontfacemaxlength)
                   .toStdString();
    }
    if (face.empty()) {
        face = currentface;
    }
    // Out-of-range sizes are clamped: 0 becomes 1 and 500 becomes 200.
    const int points =
        std::clamp(profile.readinteger(prefix + "fontsize", fontpoints(current)), 1, maxfontpoints);
    const std::int32_t currentstyle = packfontstyle(fontstylesof(current));
    std::int32_t style = profile.readinteger(prefix + "fontstyle", currentstyle);
    // Repacking drops bits other than the four flags, so values such as 2 or -1 differ from their
    // round trip and fall back to the current style.
    if (packfontstyle(unpackfontstyle(style)) != style) {
        style = currentstyle;
    }
    QFont font = makefontpoints(face, points);
    applyfontstyles(font, unpackfontstyle(style));
    return font;
}

void writefont(tprofiler& profile, const std::string& prefix, const QFont& font) {
    // Writes the same three keys, under the same prefix, that readfont reads.
    profile.writestring(prefix + "fontname", fontfacename(font));
    profile.writeinteger(prefix + "fontsize", fontpoints(font));
    profile.writeinteger(prefix + "fontstyle", packfontstyle(fontstylesof(font)));
}

} // namespace

tgaugepanel::tgaugepanel(QWidget* owner, std::string name)
    : QWidget(owner), titlefont_(makefontpoints("Arial", 8)),
      centerfont_(makefontpoints("ＭＳ Ｐゴシック", 9)), valuefont_(makefontpoints("Arial", 8)),
      name_(std::move(name)) {
    setObjectName(QString::fromStdString(name_));
    resize(73, 30);
}

tgaugepanel::~tgaugepanel() {
    // The profile exists only after Loaded, so a panel that was never loaded writes nothing.
    if (profile_ && Hibernation) {
        writeprofile();
    }
    profile_.reset();
}

void tgaugepanel::Loaded() {
    if (MaxAutoAdjust) {
        max_ = 1;
    }
    profile_ = std::make_unique<tprofiler>("profile_" + name_);
    // The design colours are recorded before the profile is read, so RestoreDesignColors returns
    // to the designed values, not the stored ones.
    designcolors_ = {titlecolor_, valuecolor_, gaugecolor_, gaugeleftcolor_, gaugerightcolor_};
    if (Hibernation) {
        // The lock stops each setter from painting, though setters that feed a layer still rebuild
        // it; EndUpdate then paints once.
        BeginUpdate();
        readprofile();
        EndUpdate();
    }
    // Builds once more from the final properties. Caching the place and size keeps the first paint
    // from rebuilding again if the panel has not moved.
    RebuildLayers();
    cachedorigin_ = mapToGlobal(QPoint(0, 0));
    cachedsize_ = size();
}

void tgaugepanel::readprofile() {
    const tprofiler& p = *profile_;
    // interlace, gradating and gaugevisible fall back to fixed values rather than the current
    // ones; colours and fonts are checked by readcolour and readfont first.
    setInterlace(p.readbool("interlace", false));
    setTransparentBackgroundHalftone(
        p.readbool("transparentbackgroundhalftone", transparentbackgroundhalftone_));
    setTransparentBackground(p.readbool("transparentbackground", transparentbackground_));
    setGradating(p.readbool("gradating", true));
    setGradatingBlightness(p.readinteger("gradatingblightness", gradatingblightness_));
    setTitleVisible(p.readbool("titlevisible", titlevisible_));
    setVisible(p.readbool("visible", visible_));
    setTitleColor(readcolour(p, "titlecolor", titlecolor_));
    setTitleFont(readfont(p, "title", titlefont_));
    setValueColor(readcolour(p, "valuecolor", valuecolor_));
    setValueFont(readfont(p, "value", valuefont_));
    setGaugeVisible(p.readbool("gaugevisible", true));
    setGaugeColor(readcolour(p, "gaugecolor", gaugecolor_));
    setGaugeLeftColor(readcolour(p, "gaugeleftcolor", gaugeleftcolor_));
    setGaugeRightColor(readcolour(p, "gaugerightcolor", gaugerightcolor_));
    setTransparentForeground(p.readbool("transparentforeground", transparentforeground_));
}

void tgaugepanel::writeprofile() {
    tprofiler& p = *profile_;
    p.writebool("interlace", interlace_);
    p.writebool("transparentbackgroundhalftone", transparentbackgroundhalftone_);
    p.writebool("transparentbackground", transparentbackground_);
    p.writeinteger("gradatingblightness", gradatingblightness_);
    p.writebool("gradating", gradating_);
    p.writebool("titlevisible", titlevisible_);
    p.writebool("visible", visible_);
    p.writeinteger("titlecolor", titlecolor_);
    writefont(p, "title", titlefont_);
    p.writeinteger("valuecolor", valuecolor_);
    writefont(p, "value", valuefont_);
    p.writebool("gaugevisible", gaugevisible_);
    p.writebool("transparentforeground", transparentforeground_);
    p.writeinteger("gaugecolor", gaugecolor_);
    p.writeinteger("gaugeleftcolor", gaugeleftcolor_);
    p.writeinteger("gaugerightcolor", gaugerightcolor_);
}

// Property setters ------------------------------------------------------------------------------

void tgaugepanel::changedview() {
    // Only the lock is checked here; paintpanel itself skips a hidden panel.
    if (!paintlock_) {
        Redraw();
    }
}

void tgaugepanel::setBlinkSignal(bool value) {
    if (assignchanged(blinksignal_, value)) {
        changedview();
    }
}

void tgaugepanel::setBeveling(tbevelingtype value) {
    if (assignchanged(beveling_, value)) {
        changedview();
    }
}

void tgaugepanel::setTitleColor(std::int32_t value) {
    if (assignchanged(titlecolor_, value)) {
        changedview();
    }
}

void tgaugepanel::setTitleVisible(bool value) {
    if (assignchanged(titlevisible_, value)) {
        changedview();
    }
}

void tgaugepanel::setCenterColor(std::int32_t value) {
    if (assignchanged(centercolor_, value)) {
        changedview();
    }
}

void tgaugepanel::setCenterVisible(bool value) {
    if (assignchanged(centervisible_, value)) {
        changedview();
    }
}

void tgaugepanel::setValueColor(std::int32_t value) {
    if (assignchanged(valuecolor_, value)) {
        changedview();
    }
}

void tgaugepanel::setValueVisible(bool value) {
    if (assignchanged(valuevisible_, value)) {
        changedview();
    }
}

void tgaugepanel::setGradatingBlightness(std::int32_t value) {
    if (assignchanged(gradatingblightness_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setGradating(bool value) {
    if (assignchanged(gradating_, value)) {
        changedview();
    }
}

// Transparency, halftone, interlace, see-through foreground and the three gauge colours change a
// layer, so these setters rebuild before painting.
void tgaugepanel::setTransparentBackground(bool value) {
    if (assignchanged(transparentbackground_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setTransparentBackgroundHalftone(bool value) {
    if (assignchanged(transparentbackgroundhalftone_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setInterlace(bool value) {
    if (assignchanged(interlace_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setTransparentForeground(bool value) {
    if (assignchanged(transparentforeground_, value)) {
        RebuildLayers();
        changedview();
    }
}

// The position only moves the gauge edge, which is cut in at paint time, so no rebuild is needed.
void tgaugepanel::setPosition(std::int32_t value) {
    if (assignchanged(position_, value)) {
        changedview();
    }
}

void tgaugepanel::setMax(std::int32_t value) {
    if (assignchanged(max_, value)) {
        changedview();
    }
}

void tgaugepanel::setGaugeColor(std::int32_t value) {
    if (assignchanged(gaugecolor_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setGaugeLeftColor(std::int32_t value) {
    if (assignchanged(gaugeleftcolor_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setGaugeRightColor(std::int32_t value) {
    if (assignchanged(gaugerightcolor_, value)) {
        RebuildLayers();
        changedview();
    }
}

void tgaugepanel::setGaugeVisible(bool value) {
    if (assignchanged(gaugevisible_, value)) {
        changedview();
    }
}

void tgaugepanel::setTitle(std::string_view value) {
    if (assignchanged(title_, value)) {
        changedview();
    }
}

void tgaugepanel::setCenter(std::string_view value) {
    if (assignchanged(center_, value)) {
        changedview();
    }
}

void tgaugepanel::setValue(std::string_view value) {
    if (assignchanged(value_, value)) {
        changedview();
    }
}

void tgaugepanel::setTitleFont(const QFont& value) {
    // Compares after normalisedfont, so a font that normalises to the current one changes nothing.
    const QFont font = normalisedfont(value);
    if (font != titlefont_) {
        titlefont_ = font;
        changedview();
    }
}

void tgaugepanel::setCenterFont(const QFont& value) {
    const QFont font = normalisedfont(value);
    if (font != centerfont_) {
        centerfont_ = font;
        changedview();
    }
}

void tgaugepanel::setValueFont(const QFont& value) {
    const QFont font = normalisedfont(value);
    if (font != valuefont_) {
        valuefont_ = font;
        changedview();
    }
}

void tgaugepanel::setVisible(bool visible) {
    // The widget is shown or hidden on every call. The layers are rebuilt, without a paint, only
    // when the stored flag changes.
    QWidget::setVisible(visible);
    if (visible != visible_) {
        visible_ = visible;
        RebuildLayers();
    }
}

void tgaugepanel::BeginUpdate() {
    paintlock_ = true;
}

void tgaugepanel::EndUpdate() {
    // Paints even if nothing changed while the lock was set.
    paintlock_ = false;
    Redraw();
}

void tgaugepanel::RestoreDesignColors() {
    // All five colour changes share one paint.
    BeginUpdate();
    setTitleColor(designcolors_[0]);
    setValueColor(designcolors_[1]);
    setGaugeColor(designcolors_[2]);
    setGaugeLeftColor(designcolors_[3]);
    setGaugeRightColor(designcolors_[4]);
    EndUpdate();
}

// Layers ----------------------------------------------------------------------------------------

void tgaugepanel::RebuildLayers() {
    ++rebuilds_;
    // Clearing first leaves a hidden or too small panel with empty layers, which paintpanel's size
    // checks reject.
    backlayer_ = tbitmapex();
    composite_ = tbitmapex();
    gaugeface_ = tbitmapex();
    // The table follows the current height and is used by both builds and by DrawGauge.
    slant_ = slantoffsets(height());
    if (visible_) {
        // The order matters, because the gauge face may be blended with the back layer.
        BuildBackground();
        buildgaugeface();
    }
}

tbackdropowner* tgaugepanel::backdropowner(QPoint& place) const {
    // Tries the parent first, then the top-level window, and the first that is a tbackdropowner
    // wins. When that window is the panel itself, the place is (0, 0).
    for (QWidget* candidate : {parentWidget(), window()}) {
        if (auto* owner = dynamic_cast<tbackdropowner*>(candidate)) {
            place = candidate == this ? QPoint(0, 0) : mapTo(candidate, QPoint(0, 0));
            return owner;
        }
    }
    return nullptr;
}

void tgaugepanel::BuildBackground() {
    const int w = width();
    const int h = height();
    // Panels under 3 pixels either way get no layers, and paintpanel skips them as well.
    if (w < 3 || h < 3) {
        return;
    }
    backlayer_ = layer(w, h);
    composite_ = layer(w, h);

    QPoint place;
    const tbackdropowner* owner = transparentbackground_ ? backdropowner(place) : nullptr;
    if (owner) {
        // A destroying owner, or one without a capture, leaves the back layer zero-filled, which
        // is black.
        if (const tbitmapex* backdrop = owner->destroying() ? nullptr : owner->backdrop()) {
            tcanvasex canvas(backlayer_);
            canvas.copyrect(QRect(0, 0, w, h), *backdrop, QRect(place, QSize(w, h)));
        }
        // Halftone or interlace lightens the backdrop by blending it at 0.5 with a white layer.
        // With interlace, that layer also has grey lines on its odd rows.
        if (transparentbackgroundhalftone_ || interlace_) {
            tbitmapex lightener = layer(w, h);
            fill(lightener, white);
            if (interlace_) {
                tcanvasex canvas(lightener);
                canvas.pen.colour = interlacegrey;
                for (int y = 1; y < h; y += 2) {
                    canvas.moveto(0, y);
                    canvas.lineto(w, y);
                }
            }
            blendcopies(backlayer_, lightener, 0.5L);
        }
        // A see-through panel never gets stripes, even when no backdrop was copied.
        return;
    }
    drawstripes(backlayer_, slant_, [w](int x) { return shaded(silver, shading(x, w)); });
}

void tgaugepanel::buildgaugeface() {
    const int w = width();
    const int h = height();
    if (w < 3 || h < 3) {
        return;
    }
    gaugeface_ = layer(w, h);
    if (composite_.width() != w || composite_.height() != h) {
        composite_ = layer(w, h);
    }
    const std::uint32_t left = colortorgb(gaugeleftcolor_);
    const std::uint32_t right = colortorgb(gaugerightcolor_);
    // The gradient is used when either side colour is non-zero; when both are 0, the single
    // GaugeColor is shaded instead.
    if (left != 0 || right != 0) {
        drawstripes(gaugeface_, slant_, [=](int x) {
            // g runs from 0 at stripe -20 to 1 at stripe w. With w = 80, stripe 30 mixes the two
            // side colours half and half.
            const double g = (x + 20.0) / (w + 20.0);
            auto mix = [&](int shift) {
                return channel(right, shift) * g + channel(left, shift) * (1 - g);
            };
            return makergb(mix(0), mix(8), mix(16));
        });
    } else {
        const std::uint32_t colour = colortorgb(gaugecolor_);
        drawstripes(gaugeface_, slant_, [=](int x) { return shaded(colour, shading(x, w)); });
    }
    // Needs the back layer built first, which the order in RebuildLayers ensures.
    if (transparentforeground_) {
        blendcopies(gaugeface_, backlayer_, 0.5L);
    }
}

void tgaugepanel::DrawGauge() {
    // MaxAutoAdjust raises the maximum to the position. MaxAutoFix lowers it to the position once
    // the position falls under a tenth of it, so max 1000 and position 50 give max 50. Both write
    // max_ directly, without the setter or a repaint.
    if (MaxAutoAdjust && max_ < position_) {
        max_ = position_;
    }
    if (MaxAutoFix && max_ * 0.1 > position_) {
        max_ = position_;
    }
    // Nothing is cut in for a zero maximum or a position below 1.
    if (!gaugevisible_ || max_ == 0 || position_ < 1) {
        return;
    }
    const int w = composite_.width();
    const int h = composite_.height();
    // If the gauge face or slant table does not match the composite, this paint shows no gauge.
    if (!samesize(gaugeface_, w, h) || slant_.size() != static_cast<std::size_t>(h)) {
        return;
    }
    // The edge runs from (e - 19, 0) to (e + 1, h), parallel to the stripes. Everything left of
    // it is gauge: the mask keeps the composite right of the edge and the gauge face left of it,
    // which here is one copy per row. A position far beyond the maximum only fills the panel.
    const double reach = std::nearbyint(static_cast<double>(position_) / max_ * (w + 20));
    // With w = 73, position 50 and max 100, reach is nearbyint(0.5 * 93) = 46 (half to even).
    // Clamping to -40..w + 40 keeps the int conversion in range, and every row is still either
    // empty or fully covered.
    const int e = static_cast<int>(std::clamp(reach, -2.0 * slantwidth, w + 2.0 * slantwidth));
    tinternaldib& target = composite_.writablerecord();
    const tinternaldib& face = gaugeface_.record();
    for (int y = 0; y < h; ++y) {
        // Row y is covered up to e - 19 + slant[y], cut to 0..w. For e = 46 that is 27 pixels in
        // row 0, and 47 where the slant reaches 20.
        const int covered = std::clamp(e - 19 + slant_[static_cast<std::size_t>(y)], 0, w);
        std::memcpy(target.row(y), face.row(y), static_cast<std::size_t>(covered) * 3);
    }
    composite_.changed();
}

// Painting --------------------------------------------------------------------------------------

void tgaugepanel::Redraw() {
    // repaint paints at once rather than queuing a paint event.
    repaint();
}

void tgaugepanel::paintEvent(QPaintEvent*) {
    // A std::exception while painting is logged with the panel's name and ends the process with
    // status 1.
    try {
        paintpanel();
    } catch (const std::exception& failure) {
        writeline("{" + name_ + "} - Gauge Painting Failed: " + failure.what() + " (Error)");
        std::exit(1);
    }
}

void tgaugepanel::paintpanel() {
    const int w = width();
    const int h = height();
    if (paintlock_ || !isVisible() || h <= 2 || w <= 2) {
        return;
    }
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Moving on screen changes what the see-through background shows, so a new place or size
    // rebuilds the layers.
    if (origin != cachedorigin_ || size() != cachedsize_) {
        cachedorigin_ = origin;
        cachedsize_ = size();
        RebuildLayers();
    }
    // Layers that are missing or of the wrong size are rebuilt once; if they are still wrong,
    // nothing is drawn.
    if (!samesize(backlayer_, w, h)) {
        RebuildLayers();
        if (!samesize(backlayer_, w, h)) {
            return;
        }
    }
    if (!samesize(composite_, w, h)) {
        composite_ = layer(w, h);
    }
    // Every paint starts again from the back layer, so gauge and texts from earlier paints never
    // pile up.
    copyrows(composite_, backlayer_);
    DrawGauge();
    {
        // The canvas's scope ends before the composite is read for the screen.
        tcanvasex canvas(composite_);
        drawtexts(canvas);
        drawbevel(canvas);
    }
    QPainter painter(this);
    const tinternaldib& record = composite_.record();
    // Top-down 24-bit pixels are shown in place as BGR888, since the layers store blue first; any
    // other layout goes through the bitmap's own draw.
    if (record.bitcount() == 24 && !record.bottomup()) {
        const QImage view(record.pixels(), w, h, static_cast<qsizetype>(record.stride()),
                          QImage::Format_BGR888);
        painter.drawImage(0, 0, view);
    } else {
        composite_.draw(painter, rect());
    }
}

void tgaugepanel::drawtexts(tcanvasex& canvas) {
    const int w = width();
    const int h = height();
    canvas.brush.clear = true;
    auto put = [&](const QString& text, const QFont& font, std::int32_t colour, int x, int y) {
        canvas.font = font;
        canvas.fontcolour = colour;
        canvas.textout(x, y, text);
    };
    if (!center_.empty() && centervisible_) {
        const QString text = QString::fromStdString(center_);
        const QSize size = measure(centremeasure_, text, centerfont_);
        // Centred on its measured size: w = 73 and a 30-pixel text give x = 21 by integer
        // division.
        put(text, centerfont_, centercolor_, (w - size.width()) / 2, (h - size.height()) / 2);
    }
    if (!title_.empty() && titlevisible_) {
        // The title sits at x = 3. Under a double bevel it moves down one row, clear of the extra
        // top line. Blinking turns title and value red.
        put(QString::fromStdString(title_), titlefont_, blinksignal_ ? purered : titlecolor_, 3,
            beveling_ == tbevelingtype::bldouble ? 1 : 0);
    }
    if (!value_.empty() && valuevisible_) {
        const QString text = QString::fromStdString(value_);
        const QSize size = measure(valuemeasure_, text, valuefont_);
        // The value sits at the bottom right, 3 pixels from the right edge, with its box ending 1
        // pixel below the panel.
        put(text, valuefont_, blinksignal_ ? purered : valuecolor_, w - size.width() - 3,
            h - size.height() + 1);
    }
}

QSize tgaugepanel::measure(tmeasure& last, const QString& text, const QFont& font) {
    // A default QSize is invalid, so the first call always measures; later calls measure only when
    // the text or font differs.
    if (last.text != text || last.font != font || !last.size.isValid()) {
        last = {text, font, QSize(textwidth(text, font), textheight(text, font))};
    }
    return last.size;
}

// Lines end one pixel short of their end point.
void tgaugepanel::drawbevel(tcanvasex& canvas) {
    if (beveling_ == tbevelingtype::blnone) {
        return;
    }
    const int w = width();
    const int h = height();
    auto line = [&](std::int32_t colour, int x0, int y0, int x1, int y1) {
        canvas.pen.colour = colour;
        canvas.pen.width = 1;
        canvas.moveto(x0, y0);
        canvas.lineto(x1, y1);
    };
    int t = 0;
    // A double bevel adds a dark line on row 0 and moves the single bevel down a row.
    if (beveling_ == tbevelingtype::bldouble) {
        line(beveldark, 0, 0, w, 0);
        t = 1;
    }
    // Dark at top and left, light at right and bottom. Because lines stop one pixel short, the top
    // line covers columns 0..w-1.
    line(beveldark, 0, t, w, t);
    line(beveldark, 0, t, 0, h);
    line(bevellight, w - 1, t, w - 1, h);
    line(bevellight, 1, h - 1, w - 1, h - 1);
}

// Mouse -----------------------------------------------------------------------------------------

void tgaugepanel::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) {
        OnMouseDown(*event);
    }
    // The press is accepted only when some handler is set; otherwise it goes on to the parent, for
    // instance to drag the window.
    event->setAccepted(OnMouseDown || OnClick || OnDblClick);
}

void tgaugepanel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left-button release inside the panel; a release outside it goes on to the
    // parent.
    if (OnClick && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        OnClick();
        event->accept();
        return;
    }
    event->ignore();
}

void tgaugepanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (OnDblClick && event->button() == Qt::LeftButton) {
        OnDblClick();
    }
    // A double click also counts as a press, so OnMouseDown runs for it too.
    mousePressEvent(event);
}

void tgaugepanel::mouseMoveEvent(QMouseEvent* event) {
    // Without OnMouseMove the move goes on to the parent.
    if (OnMouseMove) {
        OnMouseMove(*event);
        event->accept();
        return;
    }
    event->ignore();
}
