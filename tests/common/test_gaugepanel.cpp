// The status gauge painted for real under Xvfb: its layers are read back pixel by pixel and
// compared with pictures drawn independently, line by line, through the canvas.
#include "common/gaugepanel.h"

#include "common/backdropowner.h"
#include "common/bitmaperror.h"
#include "common/canvasex.h"
#include "common/fontface.h"
#include "common/textmetrics.h"
#include "tests/common/scratchdirectory.h"

#include <QApplication>
#include <QFontInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Same channel layout as the pictures, returned signed because the panel's colour setters and
// getters are compared against it as std::int32_t.
constexpr std::int32_t rgb(int r, int g, int b) {
    return r | g << 8 | b << 16;
}
// red, green and blue take one channel back out of that layout.
int red(std::uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
int green(std::uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int blue(std::uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Only format and size are set; callers draw or set every pixel they later compare.
tbitmapex blank(int w, int h) {
    tbitmapex b;
    b.setbitcount(24);
    b.setwidth(w);
    b.setheight(h);
    return b;
}

// A see-through window as the transparent forms are: a captured picture of the desktop.
class backdropwindow : public QWidget, public tbackdropowner {
public:
    // Returns null when captured is false. destroying reports dying, and the tests flip these two
    // flags to make the panel go without a backdrop.
    const tbitmapex* backdrop() const override { return captured ? &picture : nullptr; }
    bool destroying() const override { return dying; }

    tbitmapex picture;
    bool captured = true;
    bool dying = false;
};

// The backdrop's own colour at window point (x, y).
std::uint32_t backdropcolour(int x, int y) {
    // Each channel follows a different rule in x and y, so a backdrop read from the wrong place
    // shows up as a different colour.
    return static_cast<std::uint32_t>(rgb(x * 2 % 256, y * 7 % 256, 90));
}

// For each row, the column where a line from (0, 0) to (20, h) drawn by the canvas begins.
std::vector<int> linestarts(int h) {
    tbitmapex b = blank(21, h);
    {
        tcanvasex canvas(b);
        canvas.pen.colour = 0xFFFFFF;
        canvas.moveto(0, 0);
        canvas.lineto(20, h);
    }
    std::vector<int> starts;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < 21 && b.pixel(x, y) == 0) {
            ++x;
        }
        starts.push_back(x);
    }
    return starts;
}

std::uint32_t shade(std::uint32_t c, int x, int w) {
    // f runs from 0.7 at x = -20 to 1.3 at x = w. Each channel is rounded to nearest and capped at
    // 255.
    const double f = (x + 20.0) / (w + 20.0) * 0.6 + 0.7;
    auto s = [f](int v) { return std::min(255, static_cast<int>(std::lround(v * f))); };
    return static_cast<std::uint32_t>(rgb(s(red(c)), s(green(c)), s(blue(c))));
}

// The opaque background drawn the long way: one diagonal line per x from -20 to w.
tbitmapex referencestripes(int w, int h) {
    tbitmapex b = blank(w, h);
    tcanvasex canvas(b);
    // Each line's pen is shaded by the stripe's starting x, and later lines overwrite earlier ones
    // where they meet, as the panel's painting must.
    for (int x = -20; x <= w; ++x) {
        canvas.pen.colour = static_cast<std::int32_t>(shade(0xC0C0C0, x, w));
        canvas.moveto(x, 0);
        canvas.lineto(x + 20, h);
    }
    return b;
}

int differences(const tbitmapex& a, const tbitmapex& b) {
    // Returns -1 for a size mismatch, so an expectation of 0 fails instead of reading past a
    // picture.
    if (a.width() != b.width() || a.height() != b.height()) {
        return -1;
    }
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            n += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return n;
}

// Reads the file's bytes unchanged into a string, so line endings can be compared as stored.
std::string readfile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class gaugepanel : public ::testing::Test {
protected:
    // The owner is filled with backdropcolour, placed at (40, 40) as 200 by 80 and shown. The wait
    // for exposure lets the panels paint into a real window.
    void SetUp() override {
        owner.picture = blank(200, 80);
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 200; ++x) {
                owner.picture.setpixel(x, y, backdropcolour(x, y));
            }
        }
        owner.setGeometry(40, 40, 200, 80);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }

    // A panel on the owner with nothing on it but its background: no texts, no bevel, opaque.
    tgaugepanel& make(QRect geometry, std::string name = "testpanel") {
        // Replacing panel destroys any earlier one. The settings go in between BeginUpdate and
        // EndUpdate so they apply together, then Loaded, show and Redraw, so composite holds a
        // painted picture on return.
        panel = std::make_unique<tgaugepanel>(&owner, std::move(name));
        panel->setGeometry(geometry);
        panel->BeginUpdate();
        panel->setBeveling(tbevelingtype::blnone);
        panel->setTransparentBackground(false);
        panel->setTransparentForeground(false);
        panel->EndUpdate();
        panel->Loaded();
        panel->show();
        panel->Redraw();
        return *panel;
    }

    // Declared first so it is destroyed after the panel, which is still writing its profile when
    // destroyed in the hibernation tests.
    scratchdirectory scratch;
    backdropwindow owner;
    std::unique_ptr<tgaugepanel> panel;
};

} // namespace

TEST_F(gaugepanel, OpaqueBackgroundIsSilverStripesShadedFromLeftToRight) {
    tgaugepanel& p = make(QRect(0, 0, 100, 30));
    const tbitmapex& shown = p.composite();
    EXPECT_EQ(differences(shown, referencestripes(100, 30)), 0);
    // Worked by hand: 192 x f, f = (x + 20) / 120 x 0.6 + 0.7 of the stripe through the pixel.
    EXPECT_EQ(shown.pixel(0, 0), 0x9A9A9Au);   // stripe 0: f = 0.8, 153.6
    EXPECT_EQ(shown.pixel(99, 0), 0xF9F9F9u);  // stripe 99: f = 1.295, 248.64
    EXPECT_EQ(shown.pixel(0, 29), 0x878787u);  // stripe -19: f = 0.705, 135.36
    EXPECT_EQ(shown.pixel(99, 29), 0xE6E6E6u); // stripe 80: f = 1.2, 230.4
    // Flatter panels, where a stripe covers several pixels of a row, and steeper ones.
    for (int h : {3, 12, 45}) {
        // A resize alone is not read back; the explicit Redraw recomposes at the new height.
        p.resize(100, h);
        p.Redraw();
        EXPECT_EQ(differences(p.composite(), referencestripes(100, h)), 0) << "height " << h;
    }
}

TEST_F(gaugepanel, GaugeEdgeIsSlantedAndFollowsPositionAndMaximum) {
    struct row {
        const char* what;
        int position, max;
        bool autoadjust, autofix;
        // From the table, reach is position x (w + 20) / max: 5 of 10 gives 60, 20 of 100 gives
        // 24, and a full gauge gives exactly w + 20 = 120.
        int reach; // e, the gauge's length along the top plus 19
        int maxafter;
    };
    const int w = 100;
    const int h = 30;
    // INT_MIN marks no gauge at all, for position 0 or max 0. Auto adjust raises Max to a position
    // beyond it, and auto fix lowers Max to the position when that is below a tenth of it: 5 of
    // 100 becomes 5 of 5.
    const row rows[] = {
        {"empty at position 0", 0, 10, false, false, INT_MIN, 10},
        {"empty without a maximum", 5, 0, false, false, INT_MIN, 0},
        {"half", 5, 10, false, false, 60, 10},
        {"a fifth", 20, 100, false, false, 24, 100},
        {"full at the maximum", 10, 10, false, false, 120, 10},
        {"beyond the maximum", 25, 10, false, false, 300, 10},
        {"beyond the maximum, adjusted", 25, 10, true, false, 120, 25},
        {"below a tenth, fixed", 5, 100, false, true, 120, 5},
        {"above a tenth, not fixed", 20, 100, false, true, 24, 100},
        {"far beyond the maximum", INT_MAX, 1, false, false, INT_MAX, 1},
    };
    tgaugepanel& p = make(QRect(0, 0, w, h));
    // The silver stripes never shade red down to 0, so counting pixels whose red is 0 counts the
    // gauge.
    p.setGaugeColor(rgb(0, 0, 200)); // red channel 0 marks the gauge
    const std::vector<int> starts = linestarts(h);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        p.MaxAutoAdjust = r.autoadjust;
        p.MaxAutoFix = r.autofix;
        p.BeginUpdate();
        p.setPosition(r.position);
        p.setMax(r.max);
        p.EndUpdate();
        EXPECT_EQ(p.Max(), r.maxafter);
        for (int y = 0; y < h; ++y) {
            int expected = 0;
            if (r.reach != INT_MIN) {
                // A reach of w + 20 or more fills every row. Otherwise a row's gauge ends reach -
                // 19 pixels past where the reference line starts in that row: for half at row 0
                // that is 41 pixels.
                expected = r.reach >= w + 20 ? w : std::clamp(r.reach - 19 + starts[y], 0, w);
            }
            int gauge = 0;
            for (int x = 0; x < w; ++x) {
                gauge += red(p.composite().pixel(x, y)) == 0;
            }
            ASSERT_EQ(gauge, expected) << "row " << y;
            // Beyond the count, the last gauge pixel and the first background pixel of the row
            // must sit exactly at the edge.
            if (expected > 0 && expected < w) {
                EXPECT_EQ(red(p.composite().pixel(expected - 1, y)), 0);
                EXPECT_NE(red(p.composite().pixel(expected, y)), 0);
            }
        }
    }
}

TEST_F(gaugepanel, TwoColourGaugeRunsFromLeftToRightColour) {
    const int w = 80;
    tgaugepanel& p = make(QRect(0, 0, w, 20));
    // Position 1 of 1 fills the whole panel, so the pixels read are always gauge.
    p.setPosition(1);
    p.setMax(1);
    // Stripe x has g = (x + 20) / 100: stripe 0 through (0, 0), stripe 79 through (79, 0).
    struct row {
        std::int32_t left, right;
        std::uint32_t at0, at79;
    };
    // Each end mixes by g and rounds to nearest. Green 255 to black at stripe 79 is 255 x 0.01 =
    // 2.55, which gives 3, and red 0 to 200 at stripe 0 is 0.2 x 200 = 40. Only black at both ends
    // falls back to the single gauge colour.
    const row rows[] = {
        {0, rgb(255, 0, 0), static_cast<std::uint32_t>(rgb(51, 0, 0)),
         static_cast<std::uint32_t>(rgb(252, 0, 0))},
        {rgb(0, 255, 0), 0, static_cast<std::uint32_t>(rgb(0, 204, 0)),
         static_cast<std::uint32_t>(rgb(0, 3, 0))},
        {rgb(0, 0, 100), rgb(200, 0, 200), static_cast<std::uint32_t>(rgb(40, 0, 120)),
         static_cast<std::uint32_t>(rgb(198, 0, 199))},
        // Both ends black: the shaded single colour, 16764074 = (170, 204, 255).
        {0, 0, shade(16764074, 0, w), shade(16764074, 79, w)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.left << " -> " << r.right);
        p.setGaugeLeftColor(r.left);
        p.setGaugeRightColor(r.right);
        EXPECT_EQ(p.composite().pixel(0, 0), r.at0);
        EXPECT_EQ(p.composite().pixel(79, 0), r.at79);
    }
}

TEST_F(gaugepanel, BevelsAreDarkAboveAndLeftAndLightBelowAndRight) {
    const int w = 50;
    const int h = 20;
    tgaugepanel& p = make(QRect(0, 0, w, h));
    const std::uint32_t dark = 0x808080;
    const std::uint32_t light = 0xEFEFEF;
    const tbitmapex stripes = referencestripes(w, h);
    struct row {
        tbevelingtype type;
        int x, y;
        std::uint32_t colour; // 1: the background shows
    };
    // With a single bevel, the dark top and left own the bottom-left corner and the light bottom
    // and right own the top-right corner. With a double bevel, the top row is dark all the way
    // across and row 1 is dark except for its light right edge, so the background first shows at
    // row 2.
    const row rows[] = {
        {tbevelingtype::blsingle, 0, 0, dark},
        {tbevelingtype::blsingle, 25, 0, dark},
        {tbevelingtype::blsingle, 0, h - 1, dark},
        {tbevelingtype::blsingle, w - 1, 0, light},
        {tbevelingtype::blsingle, w - 1, h - 1, light},
        {tbevelingtype::blsingle, 25, h - 1, light},
        {tbevelingtype::blsingle, 25, 1, 1},
        {tbevelingtype::blsingle, 1, 10, 1},
        {tbevelingtype::bldouble, w - 1, 0, dark},
        {tbevelingtype::bldouble, 25, 0, dark},
        {tbevelingtype::bldouble, 25, 1, dark},
        {tbevelingtype::bldouble, w - 1, 1, light},
        {tbevelingtype::bldouble, 0, h - 1, dark},
        {tbevelingtype::bldouble, 25, h - 1, light},
        {tbevelingtype::bldouble, 25, 2, 1},
        {tbevelingtype::blnone, 0, 0, 1},
        {tbevelingtype::blnone, w - 1, h - 1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.type) << " at " << r.x << "," << r.y);
        p.setBeveling(r.type);
        // The bevel colours are compared as fixed values, while background points take the stripe
        // reference at the same place.
        EXPECT_EQ(p.composite().pixel(r.x, r.y),
                  r.colour == 1 ? stripes.pixel(r.x, r.y) : r.colour);
    }
}

TEST_F(gaugepanel, TextsSitWhereTheyBelongInTheirOwnColours) {
    const int w = 160;
    const int h = 30;
    tgaugepanel& p = make(QRect(0, 0, w, h));
    const std::int32_t green = rgb(0, 255, 0);
    const std::int32_t purered = rgb(255, 0, 0);
    // Only the title and the value blink: with the blink signal on they turn pure red, while the
    // centre text keeps its own colour.
    enum which { title, centre, value };
    struct row {
        which text;
        tbevelingtype bevel;
        bool blink;
        std::int32_t colour; // the colour expected on the screen
    };
    const row rows[] = {
        {title, tbevelingtype::bldouble, false, green},
        {title, tbevelingtype::blnone, false, green},
        {title, tbevelingtype::blnone, true, purered},
        {centre, tbevelingtype::blnone, false, green},
        {centre, tbevelingtype::blnone, true, green},
        {value, tbevelingtype::blnone, false, green},
        {value, tbevelingtype::blnone, true, purered},
    };
    const std::string sample = "Rest 12:34";
    const QString text = QString::fromStdString(sample);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.text << " bevel " << static_cast<int>(r.bevel) << " blink " << r.blink);
        p.BeginUpdate();
        p.setTitle("");
        p.setCenter("");
        p.setValue("");
        p.setTitleColor(green);
        p.setCenterColor(green);
        p.setValueColor(green);
        p.setBlinkSignal(r.blink);
        p.setBeveling(r.bevel);
        p.EndUpdate();
        // The same panel without the text, with the text drawn where it belongs.
        tbitmapex reference = p.composite();
        p.setTitle(r.text == title ? sample : "");
        p.setCenter(r.text == centre ? sample : "");
        p.setValue(r.text == value ? sample : "");
        const QFont font = r.text == title    ? p.TitleFont()
                           : r.text == centre ? p.CenterFont()
                                              : p.ValueFont();
        const int tw = textwidth(text, font);
        const int th = textheight(text, font);
        // The title sits at (3, 0), one lower under a double bevel. The centre text is centred by
        // its measured size, and the value is 3 pixels from the right edge with its top at h - th
        // + 1.
        const QPoint at = r.text == title    ? QPoint(3, r.bevel == tbevelingtype::bldouble ? 1 : 0)
                          : r.text == centre ? QPoint((w - tw) / 2, (h - th) / 2)
                                             : QPoint(w - tw - 3, h - th + 1);
        // Kept before the text is drawn, so the test can show that the panel's text changed more
        // than 40 pixels and that the match is not just an empty picture.
        const tbitmapex background = reference;
        {
            tcanvasex canvas(reference);
            // A clear brush draws only the glyphs, with no box behind the text.
            canvas.brush.clear = true;
            canvas.font = font;
            canvas.fontcolour = r.colour;
            canvas.textout(at.x(), at.y(), text);
        }
        EXPECT_GT(differences(background, p.composite()), 40);
        EXPECT_EQ(differences(reference, p.composite()), 0);
    }
}

TEST_F(gaugepanel, SeeThroughBackgroundIsTheBackdropLightenedOrInterlaced) {
    const QRect place(10, 5, 64, 20); // no ties in the shading
    tgaugepanel& p = make(place);
    struct row {
        const char* what;
        bool halftone, interlace, dying, captured;
        int evenoverlay, oddoverlay; // -1: the backdrop as it is
    };
    const row rows[] = {
        {"plain", false, false, false, true, -1, -1},
        {"halftone", true, false, false, true, 255, 255},
        {"interlace", false, true, false, true, 255, 204},
        {"both", true, true, false, true, 255, 204},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        p.BeginUpdate();
        p.setTransparentBackground(true);
        p.setTransparentBackgroundHalftone(r.halftone);
        p.setInterlace(r.interlace);
        p.EndUpdate();
        int wrong = 0;
        for (int y = 0; y < place.height(); ++y) {
            for (int x = 0; x < place.width(); ++x) {
                // The panel's pixel (x, y) sits at place + (x, y) in the owner, so that is where
                // the backdrop colour comes from.
                const std::uint32_t b = backdropcolour(place.x() + x, place.y() + y);
                const int o = y % 2 ? r.oddoverlay : r.evenoverlay;
                // Lightening averages each channel with the overlay and truncates. Halftone uses
                // 255 on every row, while interlace uses 204 on odd rows; at (10, 5) the backdrop
                // (20, 35, 90) lightens to (137, 145, 172).
                const std::uint32_t expected =
                    o < 0 ? b
                          : static_cast<std::uint32_t>(
                                rgb((red(b) + o) / 2, (green(b) + o) / 2, (blue(b) + o) / 2));
                wrong += p.composite().pixel(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // A half see-through gauge face: the shaded gauge colour meets the lightened backdrop.
    p.setInterlace(false);
    p.setTransparentForeground(true);
    p.setPosition(1);
    p.setMax(1);
    const std::uint32_t b = backdropcolour(place.x(), place.y());
    const std::uint32_t back = static_cast<std::uint32_t>(
        rgb((red(b) + 255) / 2, (green(b) + 255) / 2, (blue(b) + 255) / 2));
    const std::uint32_t face = shade(16764074, 0, place.width());
    // The face is the plain average of the shaded gauge colour at stripe 0 and the lightened
    // backdrop, truncated per channel.
    EXPECT_EQ(
        p.composite().pixel(0, 0),
        static_cast<std::uint32_t>(rgb((red(face) + red(back)) / 2, (green(face) + green(back)) / 2,
                                       (blue(face) + blue(back)) / 2)));

    // An owner being destroyed, or without a capture, lends nothing: only the lightening shows.
    p.setTransparentForeground(false);
    p.setPosition(0);
    owner.dying = true;
    // The owner's flags are only consulted when the layers are rebuilt, hence RebuildLayers before
    // Redraw.
    p.RebuildLayers();
    p.Redraw();
    // With no backdrop, halftone lightens black: (0 + 255) / 2 = 127 per channel.
    EXPECT_EQ(p.composite().pixel(5, 5), 0x7F7F7Fu);
    owner.dying = false;
    owner.captured = false;
    p.RebuildLayers();
    p.Redraw();
    EXPECT_EQ(p.composite().pixel(5, 5), 0x7F7F7Fu);
    owner.captured = true;

    // Moving the panel takes the background again from its new place at the next paint.
    p.setTransparentBackgroundHalftone(false);
    // rebuildcount counts layer rebuilds. A move costs exactly one, taken at the next paint.
    const int before = p.rebuildcount();
    p.move(30, 40);
    p.Redraw();
    EXPECT_EQ(p.rebuildcount(), before + 1);
    // With halftone off the backdrop shows unchanged, offset by the panel's new place in the
    // owner.
    EXPECT_EQ(p.composite().pixel(0, 0), backdropcolour(30, 40));
    EXPECT_EQ(p.composite().pixel(63, 19), backdropcolour(93, 59));
    // So does moving its window on the screen (whose own capture follows it).
    owner.move(owner.x() + 25, owner.y() + 10);
    p.Redraw();
    EXPECT_EQ(p.rebuildcount(), before + 2);
    // A second paint without a move must not rebuild again.
    p.Redraw();
    EXPECT_EQ(p.rebuildcount(), before + 2);
}

TEST_F(gaugepanel, MouseEventsReachTheHandlersOrElseTheOwner) {
    tgaugepanel& p = make(QRect(10, 10, 100, 30));
    std::vector<std::string> seen;
    p.OnMouseDown = [&](QMouseEvent& e) {
        seen.push_back("down " + std::to_string(e.position().toPoint().x()));
    };
    p.OnClick = [&] { seen.push_back("click"); };
    p.OnDblClick = [&] { seen.push_back("double"); };
    // Positions are in the panel's own coordinates, as the down handler's text shows.
    QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseDClick(&p, Qt::LeftButton, {}, QPoint(70, 5));
    // The double click comes after the first click's press and release; it is a press too.
    EXPECT_EQ(seen, (std::vector<std::string>{"down 20", "click", "double", "down 70"}));

    // Without handlers the owner sees the press (and drags its window with it).
    class tpressrecorder : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override {
            presses += event->type() == QEvent::MouseButtonPress;
            // Returning false lets the press go on to the owner after it is counted.
            return false;
        }
        int presses = 0;
    } recorder;
    owner.installEventFilter(&recorder);
    // With all three handlers cleared, the press is passed on rather than dropped.
    p.OnMouseDown = nullptr;
    p.OnClick = nullptr;
    p.OnDblClick = nullptr;
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(recorder.presses, 1);
}

// An owner that is no backdrop owner gets opaque stripes, although TransparentBackground still
// reads true.
TEST_F(gaugepanel, PanelOnAnOrdinaryWindowIsAlwaysOpaque) {
    QWidget plain;
    plain.resize(120, 40);
    tgaugepanel p(&plain, "plainpanel");
    p.setGeometry(0, 0, 100, 30);
    p.setBeveling(tbevelingtype::blnone);
    p.setTransparentForeground(false);
    p.Loaded();
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    ASSERT_TRUE(p.TransparentBackground());
    p.Redraw();
    EXPECT_EQ(differences(p.composite(), referencestripes(100, 30)), 0);
}

TEST_F(gaugepanel, OrdinaryRepaintCopiesTheLayersWithoutRebuildingThem) {
    tgaugepanel& p = make(QRect(0, 0, 120, 30));
    p.setTransparentBackground(true);
    // Text, position, blink, title colour, bevel and gradating changes all repaint from the
    // existing layers, so the count must not move while the picture does.
    const int start = p.rebuildcount();
    p.setValue("Rest 12:34");
    const tbitmapex first = p.composite();
    p.setValue("Rest 12:33");
    p.setTitle("Orbel Mode");
    p.setCenter("復号中");
    p.setPosition(3);
    p.setMax(10);
    p.setBlinkSignal(true);
    p.setTitleColor(rgb(0, 0, 255));
    p.setBeveling(tbevelingtype::bldouble);
    p.setGradating(false);
    EXPECT_EQ(p.rebuildcount(), start);
    EXPECT_GT(differences(first, p.composite()), 0);

    // The inputs of the layers rebuild them, once each; an unchanged value does nothing.
    p.setGaugeColor(rgb(1, 2, 3));
    p.setGaugeColor(rgb(1, 2, 3));
    p.setInterlace(true);
    p.setTransparentForeground(true);
    EXPECT_EQ(p.rebuildcount(), start + 3);
    // Hiding and showing the panel each rebuild once.
    p.setVisible(false);
    p.setVisible(true);
    EXPECT_EQ(p.rebuildcount(), start + 5);
}

TEST_F(gaugepanel, PanelOfWidthOrHeightTwoIsNeverPainted) {
    owner.setAutoFillBackground(true);
    QPalette palette = owner.palette();
    palette.setColor(QPalette::Window, QColor(1, 2, 3));
    owner.setPalette(palette);
    // A side of 2 or less is never composed: the grab shows only the owner's fill and composite
    // keeps width 1, while 3 by 3 is composed.
    for (QSize size : {QSize(2, 30), QSize(60, 2), QSize(1, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        tgaugepanel& p = make(QRect(QPoint(0, 0), size));
        p.setTitle("Orbel Mode");
        p.setPosition(1);
        p.setMax(1);
        p.setBeveling(tbevelingtype::bldouble);
        const QImage shown = p.grab().toImage();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                ASSERT_EQ(shown.pixelColor(x, y), QColor(1, 2, 3));
            }
        }
        EXPECT_EQ(p.composite().width(), 1); // nothing was ever composed
    }
    tgaugepanel& p = make(QRect(0, 0, 3, 3));
    EXPECT_EQ(p.composite().width(), 3);
}

TEST_F(gaugepanel, AFailureWhilePaintingEndsTheProgramWithCodeOne) {
    // The threadsafe style re-runs the test binary for the child. The exit with 0 after Redraw
    // lets only the painting failure give code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    class tbrokenpanel : public tgaugepanel {
    public:
        using tgaugepanel::tgaugepanel;
        void BuildBackground() override { throw tbitmaperror::outofresources(); }
    };
    EXPECT_EXIT(
        {
            tbrokenpanel broken(&owner, "brokenpanel");
            broken.show();
            broken.Redraw();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

// Hibernation ------------------------------------------------------------------------------------

namespace {

// The order in which a hibernating panel writes its keys: neither alphabetical nor the order the
// profile file was written in.
const std::vector<std::string> writtenorder = {"interlace",
                                               "transparentbackgroundhalftone",
                                               "transparentbackground",
                                               "gradatingblightness",
                                               "gradating",
                                               "titlevisible",
                                               "visible",
                                               "titlecolor",
                                               "titlefontname",
                                               "titlefontsize",
                                               "titlefontstyle",
                                               "valuecolor",
                                               "valuefontname",
                                               "valuefontsize",
                                               "valuefontstyle",
                                               "gaugevisible",
                                               "transparentforeground",
                                               "gaugecolor",
                                               "gaugeleftcolor",
                                               "gaugerightcolor"};

void writeprofile(const scratchdirectory& scratch, const std::string& name,
                  const std::string& text) {
    // Profiles live in a profile folder under the scratch directory as profile_ followed by the
    // panel's name, the same path profilefile gives.
    std::filesystem::create_directories(scratch / "profile");
    std::ofstream(scratch / "profile" / ("profile_" + name)) << text;
}

std::filesystem::path profilefile(const scratchdirectory& scratch, const std::string& name) {
    return scratch / "profile" / ("profile_" + name);
}

} // namespace

TEST_F(gaugepanel, HibernationReadsEveryKeyAndWritesThemBackInOrder) {
    writeprofile(scratch, "hibernating",
                 "interlace,1\ntransparentbackgroundhalftone,0\ntransparentbackground,0\n"
                 "gradating,0\ngradatingblightness,40\ntitlevisible,0\nvisible,0\n"
                 "titlecolor,255\ntitlefontname,ＭＳ Ｐゴシック\ntitlefontsize,12\n"
                 "titlefontstyle,4369\nvaluecolor,-2147483640\nvaluefontname,Arial\n"
                 "valuefontsize,10\nvaluefontstyle,16\ngaugevisible,0\ngaugecolor,65280\n"
                 "gaugeleftcolor,1\ngaugerightcolor,2\ntransparentforeground,0\n");
    {
        tgaugepanel p(&owner, "hibernating");
        // Hibernation must be set before Loaded for the profile to be read at all.
        p.Hibernation = true;
        p.Loaded();
        EXPECT_TRUE(p.Interlace());
        EXPECT_FALSE(p.TransparentBackgroundHalftone());
        EXPECT_FALSE(p.TransparentBackground());
        EXPECT_FALSE(p.Gradating());
        EXPECT_EQ(p.GradatingBlightness(), 40);
        EXPECT_FALSE(p.TitleVisible());
        EXPECT_FALSE(p.Visible());
        EXPECT_EQ(p.TitleColor(), 255);
        // The stored face is resolved to an installed family. Sizes read as points at 96 pixels
        // per inch: 12 points gives 16 pixels and 10 points gives 13.33, so 13.
        EXPECT_EQ(p.TitleFont().family(), "IPAPGothic");
        EXPECT_EQ(p.TitleFont().pixelSize(), 16);
        EXPECT_TRUE(p.TitleFont().bold() && p.TitleFont().italic() && p.TitleFont().underline() &&
                    p.TitleFont().strikeOut());
        EXPECT_EQ(p.ValueColor(), -2147483640);
        EXPECT_EQ(p.ValueFont().family(), "Liberation Sans");
        EXPECT_EQ(p.ValueFont().pixelSize(), 13);
        EXPECT_TRUE(p.ValueFont().italic() && !p.ValueFont().bold());
        EXPECT_FALSE(p.GaugeVisible());
        EXPECT_EQ(p.GaugeColor(), 65280);
        EXPECT_EQ(p.GaugeLeftColor(), 1);
        EXPECT_EQ(p.GaugeRightColor(), 2);
        EXPECT_FALSE(p.TransparentForeground());
        // The only change before the panel is destroyed, which is when the profile is written
        // back.
        p.setGradatingBlightness(41);
    }
    // The store lists the most recently written key first.
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
    std::ifstream in(profilefile(scratch, "hibernating"));
    for (std::string line; std::getline(in, line);) {
        // Carriage returns are stripped so lines written with either ending parse alike; the key
        // is the text before the first comma.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t comma = line.find(',');
        keys.insert(keys.begin(), line.substr(0, comma));
        values[line.substr(0, comma)] = line.substr(comma + 1);
    }
    EXPECT_EQ(keys, writtenorder);
    // Faces are written back under the name read, not the installed family, and all other values
    // as read, apart from the changed brightness.
    const std::map<std::string, std::string> expected = {{"titlefontname", "ＭＳ Ｐゴシック"},
                                                         {"titlefontsize", "12"},
                                                         {"titlefontstyle", "4369"},
                                                         {"valuefontname", "Arial"},
                                                         {"valuecolor", "-2147483640"},
                                                         {"gradatingblightness", "41"},
                                                         {"visible", "0"},
                                                         {"interlace", "1"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(values[key], value) << key;
    }
}

TEST_F(gaugepanel, MissingOrMalformedValuesReadAsTheDefaults) {
    const std::string longface(300, 'F');
    // Each key is broken in another way: not a number, empty, too long or out of range.
    writeprofile(scratch, "malformed",
                 "interlace,yes\ntransparentbackground,\ngradatingblightness,99999999999\n"
                 "titlecolor,abc\nvaluecolor,305419896\ngaugecolor,-5\n"
                 "gaugeleftcolor,-2147483000\ntitlefontname,\ntitlefontsize,100000\n"
                 "titlefontstyle,65536\nvaluefontname," +
                     longface + "\nvaluefontsize,-3\nvaluefontstyle,x\n");
    {
        tgaugepanel p(&owner, "malformed");
        p.Hibernation = true;
        // Design values: the profile's missing keys keep these, except the three whose default
        // is fixed (interlace off, gradating and gauge visible on).
        p.setInterlace(true);
        p.setGradating(false);
        p.setGaugeVisible(false);
        p.setTitleColor(rgb(0, 0, 255));
        p.setValueColor(7);
        p.setGaugeColor(8);
        p.setGaugeLeftColor(9);
        p.setTransparentBackground(false);
        p.setTitleFont(makefont("Arial", -11));
        p.Loaded();
        // Broken values are dropped: the three fixed keys take their defaults, the brightness
        // takes 12, and the colours keep the design values set above.
        EXPECT_FALSE(p.Interlace());
        EXPECT_TRUE(p.Gradating());
        EXPECT_TRUE(p.GaugeVisible());
        EXPECT_FALSE(p.TransparentBackground());
        EXPECT_EQ(p.GradatingBlightness(), 12);
        EXPECT_EQ(p.TitleColor(), rgb(0, 0, 255));
        EXPECT_EQ(p.ValueColor(), 7);
        EXPECT_EQ(p.GaugeColor(), 8);
        EXPECT_EQ(p.GaugeLeftColor(), 9);
        // An empty face keeps the design font. Size 100000 reads as 200 points and -3 as 1, a
        // style of 65536 sets no flag, and a face longer than 255 characters is cut to 255.
        EXPECT_EQ(p.TitleFont().family(), "Liberation Sans");
        EXPECT_EQ(fontpoints(p.TitleFont()), 200);
        EXPECT_FALSE(p.TitleFont().bold() || p.TitleFont().italic());
        EXPECT_EQ(p.ValueFont().family().toStdString(), longface.substr(0, 255));
        EXPECT_EQ(fontpoints(p.ValueFont()), 1);
        EXPECT_TRUE(p.Visible());
    }
    // What was read comes back as it was applied: nothing is lost on the way out.
    tgaugepanel again(&owner, "malformed");
    again.Hibernation = true;
    again.Loaded();
    EXPECT_EQ(again.TitleColor(), rgb(0, 0, 255));
    EXPECT_EQ(again.ValueFont().family().toStdString(), longface.substr(0, 255));
    EXPECT_EQ(fontpoints(again.TitleFont()), 200);
}

TEST_F(gaugepanel, WithoutHibernationTheProfileIsOnlyOpenedAndSaved) {
    // CRLF endings, an unknown key and a line with two commas are all kept, since the file must
    // come back byte for byte.
    const std::string text = "titlecolor,255\r\ninterlace,1\r\nsomethingelse,x,y\r\n";
    writeprofile(scratch, "resting", text);
    {
        tgaugepanel p(&owner, "resting");
        p.Loaded();
        p.setTitleColor(5);
        // Without hibernation the profile's interlace is ignored and the title colour follows its
        // setter.
        EXPECT_FALSE(p.Interlace());
        EXPECT_EQ(p.TitleColor(), 5);
    }
    EXPECT_EQ(readfile(profilefile(scratch, "resting")), text);
}

TEST_F(gaugepanel, RestoreDesignColorsPutsBackTheColoursAsLoaded) {
    writeprofile(scratch, "designed", "titlecolor,1\nvaluecolor,2\ngaugecolor,3\n");
    tgaugepanel p(&owner, "designed");
    p.Hibernation = true;
    p.setTitleColor(rgb(0, 0, 128));
    p.setGaugeRightColor(rgb(9, 9, 9));
    p.Loaded();
    EXPECT_EQ(p.TitleColor(), 1);
    // The colours set before Loaded come back, and value and gauge colours never set before it
    // return to 0 and 16764074.
    p.RestoreDesignColors();
    EXPECT_EQ(p.TitleColor(), rgb(0, 0, 128));
    EXPECT_EQ(p.ValueColor(), 0);
    EXPECT_EQ(p.GaugeColor(), 16764074);
    EXPECT_EQ(p.GaugeRightColor(), rgb(9, 9, 9));
}

// Fonts ------------------------------------------------------------------------------------------

TEST(fontface, WindowsFacesResolveToInstalledCounterpartsAndBack) {
    struct row {
        const char* face;
        const char* family;
    };
    // Each face resolves to an installed family, and fontfacename gives back the face as asked; an
    // unknown face passes through both ways.
    const row rows[] = {{"Arial", "Liberation Sans"},
                        {"ＭＳ Ｐゴシック", "IPAPGothic"},
                        {"ＭＳ ゴシック", "IPAGothic"},
                        {"Courier New", "Liberation Mono"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.face);
        const QFont font = makefont(r.face, -12);
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(r.family));
        EXPECT_EQ(fontfacename(font), r.face);
    }
    EXPECT_EQ(fontfamily("Some Other Face"), "Some Other Face");
    EXPECT_EQ(fontfacename(makefont("Some Other Face", -12)), "Some Other Face");
    // Heights and points at 96 pixels per inch, as the form descriptions give them.
    EXPECT_EQ(makefont("Arial", -11).pixelSize(), 11);
    EXPECT_EQ(fontpoints(makefont("Arial", -11)), 8);
    EXPECT_EQ(fontpoints(makefont("ＭＳ Ｐゴシック", -12)), 9);
    EXPECT_EQ(makefontpoints("Arial", 8).pixelSize(), 11);
    EXPECT_EQ(makefontpoints("Arial", 9).pixelSize(), 12);
    // A positive height is the whole cell, so the pixel size ends up smaller and the line height
    // fits within 16.
    const QFont cell = makefont("Arial", 16);
    EXPECT_LE(QFontMetrics(cell).height(), 16);
    EXPECT_LT(cell.pixelSize(), 16);
    QFont points("Arial");
    points.setPointSize(9);
    // A font given in points is converted to pixels, 9 points to 12, and its face to the installed
    // family.
    EXPECT_EQ(normalisedfont(points).pixelSize(), 12);
    EXPECT_EQ(normalisedfont(points).family(), "Liberation Sans");
}

// The main window's gauge as it looks while a picture is decoded. Set PANOREL_GAUGE_SHOT to a
// file name to keep a picture of it.
TEST_F(gaugepanel, MainWindowGaugeShowsItsTextsWhole) {
    // The owner and its backdrop take the main window gauge's size, 433 by 32, with a gradient
    // behind the panel.
    owner.setGeometry(40, 40, 433, 32);
    owner.picture = blank(433, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 433; ++x) {
            owner.picture.setpixel(x, y, rgb(40 + x / 4, 90, 140 + y * 2));
        }
    }
    panel = std::make_unique<tgaugepanel>(&owner, "wallpapertitlepanel");
    tgaugepanel& p = *panel;
    p.setGeometry(4, 1, 425, 30);
    p.setTitleFont(makefont("Arial", -11));
    p.setCenterFont(makefont("ＭＳ Ｐゴシック", -12));
    p.setValueFont(makefont("Arial", -11));
    p.Loaded();
    p.show();
    p.BeginUpdate();
    p.setTitleColor(rgb(0, 0, 255));
    p.setCenterColor(rgb(255, 0, 0));
    p.setMax(100);
    p.setPosition(50);
    p.EndUpdate();
    EXPECT_EQ(QFontInfo(p.CenterFont()).family(), "IPAPGothic");

    // Each text's ink, found one text at a time, stays inside the bevel and apart from the
    // others.
    const tbitmapex background = p.composite();
    // Sets one text, boxes every pixel that differs from the textless picture, then clears the
    // text again so the next text is measured alone.
    auto inkbox = [&](void (tgaugepanel::*set)(std::string_view), const char* text) {
        (p.*set)(text);
        QRect box;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 425; ++x) {
                if (p.composite().pixel(x, y) != background.pixel(x, y)) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        (p.*set)("");
        return box;
    };
    const QRect titlebox = inkbox(&tgaugepanel::setTitle, "Orbel Mode");
    const QRect centrebox = inkbox(&tgaugepanel::setCenter, "復号中／sample.jpg");
    const QRect valuebox = inkbox(&tgaugepanel::setValue, "Rest 12:34");
    // The area inside the bevel: columns 1 to 423 and rows 2 to 28 of the 425 by 30 panel.
    const QRect inside(1, 2, 423, 27);
    for (const QRect& box : {titlebox, centrebox, valuebox}) {
        EXPECT_TRUE(inside.contains(box))
            << box.left() << "," << box.top() << " - " << box.right() << "," << box.bottom();
    }
    // Minimum widths make sure each text was drawn whole rather than clipped to a sliver.
    EXPECT_GT(titlebox.width(), 40);
    EXPECT_GT(centrebox.width(), 80);
    EXPECT_GT(valuebox.width(), 40);
    EXPECT_FALSE(titlebox.intersects(centrebox) || centrebox.intersects(valuebox));
    p.BeginUpdate();
    p.setTitle("Orbel Mode");
    p.setCenter("復号中／sample.jpg");
    p.setValue("Rest 12:34");
    p.EndUpdate();
    // The picture is saved only when the variable is set; the test passes or fails the same either
    // way.
    if (const char* shot = std::getenv("PANOREL_GAUGE_SHOT")) {
        owner.grab().save(QString::fromLocal8Bit(shot));
    }
}

int main(int argc, char** argv) {
    // The application object is made before any test so that widgets, fonts and canvases can be
    // created in them.
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
