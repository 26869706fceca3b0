#pragma once

#include "common/bitmapex.h"
#include "common/profiler.h"

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMouseEvent;
class tbackdropowner;
class tcanvasex;

enum class tbevelingtype { blnone, blsingle, bldouble };

// The status strip: a title at the top left, a centre text, a value at the bottom right, a
// progress gauge with a slanted leading edge, an optional bevel, and a background that is either
// an opaque shaded panel or the desktop seen through the owning window (tbackdropowner),
// lightened by half or overlaid with interlace lines. Everything is drawn into off-screen layers
// that are rebuilt only when one of their inputs changes; an ordinary repaint copies the back
// layer, cuts the gauge in, draws the texts and copies the result to the screen once.
//
// Properties: the getter carries the property's name, the setter "set" + the name. A setter does
// nothing when the value is unchanged; otherwise it stores it, rebuilds the layers where the
// value is one of theirs, and paints unless the paint lock is set or the panel is hidden.
// Colours are colour values (0x00BBGGRR; negative values are system colours).
class tgaugepanel : public QWidget {
public:
    // `name` is the component name: the profile store is "profile_" + name.
    explicit tgaugepanel(QWidget* owner, std::string name);
    ~tgaugepanel() override;
    tgaugepanel(const tgaugepanel&) = delete;
    tgaugepanel& operator=(const tgaugepanel&) = delete;

    // Runs once the owner has set the design-time properties: takes the profile into account
    // (when Hibernation is set), records the design colours and builds the layers.
    void Loaded();

    bool BlinkSignal() const { return blinksignal_; }
    void setBlinkSignal(bool value);
    tbevelingtype Beveling() const { return beveling_; }
    void setBeveling(tbevelingtype value);

    const std::string& Title() const { return title_; }
    void setTitle(std::string_view value);
    std::int32_t TitleColor() const { return titlecolor_; }
    void setTitleColor(std::int32_t value);
    bool TitleVisible() const { return titlevisible_; }
    void setTitleVisible(bool value);
    const QFont& TitleFont() const { return titlefont_; }
    void setTitleFont(const QFont& value);

    const std::string& Center() const { return center_; }
    void setCenter(std::string_view value);
    std::int32_t CenterColor() const { return centercolor_; }
    void setCenterColor(std::int32_t value);
    bool CenterVisible() const { return centervisible_; }
    void setCenterVisible(bool value);
    const QFont& CenterFont() const { return centerfont_; }
    void setCenterFont(const QFont& value);

    const std::string& Value() const { return value_; }
    void setValue(std::string_view value);
    std::int32_t ValueColor() const { return valuecolor_; }
    void setValueColor(std::int32_t value);
    bool ValueVisible() const { return valuevisible_; }
    void setValueVisible(bool value);
    const QFont& ValueFont() const { return valuefont_; }
    void setValueFont(const QFont& value);

    std::int32_t GradatingBlightness() const { return gradatingblightness_; }
    void setGradatingBlightness(std::int32_t value);
    bool Gradating() const { return gradating_; }
    void setGradating(bool value);
    bool Hibernation = false; // keep the appearance in the profile store

    bool TransparentBackground() const { return transparentbackground_; }
    void setTransparentBackground(bool value);
    bool TransparentBackgroundHalftone() const { return transparentbackgroundhalftone_; }
    void setTransparentBackgroundHalftone(bool value);
    bool Interlace() const { return interlace_; }
    void setInterlace(bool value);
    bool TransparentForeground() const { return transparentforeground_; }
    void setTransparentForeground(bool value);

    std::int32_t Position() const { return position_; }
    void setPosition(std::int32_t value);
    std::int32_t Max() const { return max_; }
    void setMax(std::int32_t value);
    std::int32_t GaugeColor() const { return gaugecolor_; }
    void setGaugeColor(std::int32_t value);
    std::int32_t GaugeLeftColor() const { return gaugeleftcolor_; }
    void setGaugeLeftColor(std::int32_t value);
    std::int32_t GaugeRightColor() const { return gaugerightcolor_; }
    void setGaugeRightColor(std::int32_t value);
    bool GaugeVisible() const { return gaugevisible_; }
    void setGaugeVisible(bool value);
    bool MaxAutoFix = false;
    bool MaxAutoAdjust = false;

    // The panel's own visibility (not its window's): a change rebuilds the layers.
    bool Visible() const { return visible_; }
    void setVisible(bool visible) override;

    // The control's mouse events; without a handler the event goes on to the owner (which
    // drags the window with it, for instance).
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void(QMouseEvent&)> OnMouseMove;
    std::function<void(QMouseEvent&)> OnMouseDown;

    // Renders the back layer.
    virtual void BuildBackground();
    // Cuts the gauge into the composite.
    virtual void DrawGauge();
    // Sets the five colours back to their design values inside one update.
    virtual void RestoreDesignColors();
    // Clears the layers and, when visible, builds the background and the gauge face again.
    virtual void RebuildLayers();
    // Paints the panel now.
    virtual void Redraw();

    void BeginUpdate();
    void EndUpdate();

    // What the last paint put on the screen (the composite), for checks and screenshots.
    const tbitmapex& composite() const { return composite_; }
    // How often the layers were rebuilt: an ordinary repaint must not rebuild them.
    int rebuildcount() const { return rebuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The owner whose captured backdrop shows through, and the panel's place in it.
    tbackdropowner* backdropowner(QPoint& place) const;
    void buildgaugeface();
    void paintpanel();
    void drawtexts(tcanvasex& canvas);
    void drawbevel(tcanvasex& canvas);
    // Paints now unless the paint lock is set (a hidden panel is not painted anyway).
    void changedview();
    // Width and height of a text as measured with the font's face and size; the last result is
    // kept, since most repaints change at most one of the texts.
    struct tmeasure {
        QString text;
        QFont font;
        QSize size;
    };
    static QSize measure(tmeasure& last, const QString& text, const QFont& font);
    void readprofile();
    void writeprofile();

    // The fields mirror the properties.
    bool blinksignal_ = false;
    tbevelingtype beveling_ = tbevelingtype::bldouble;
    std::string title_, center_, value_;
    std::int32_t titlecolor_ = 0, centercolor_ = 0, valuecolor_ = 0;
    bool titlevisible_ = true, centervisible_ = true, valuevisible_ = true;
    QFont titlefont_, centerfont_, valuefont_;
    std::int32_t gradatingblightness_ = 12;
    bool gradating_ = true;
    bool transparentbackground_ = true, transparentbackgroundhalftone_ = true;
    bool interlace_ = false, transparentforeground_ = true;
    std::int32_t position_ = 0, max_ = 0;
    std::int32_t gaugecolor_ = 16764074, gaugeleftcolor_ = 0, gaugerightcolor_ = 0;
    bool gaugevisible_ = true;
    bool visible_ = true;

    bool paintlock_ = false;
    // Back layer (background), composite (what goes to the screen) and gauge face (the gauge
    // over the full width, already blended when the foreground is see-through).
    tbitmapex backlayer_, composite_, gaugeface_;
    // Per row, where the slanted line of a stripe or of the gauge edge begins, relative to its
    // top end; the gauge mask is this edge moved to the gauge's length.
    std::vector<int> slant_;
    tmeasure centremeasure_, valuemeasure_;
    QPoint cachedorigin_{-1, -1};
    QSize cachedsize_{-1, -1};
    // Title, value, gauge, gauge left and gauge right colours as designed.
    std::array<std::int32_t, 5> designcolors_{};
    int rebuilds_ = 0;
    std::string name_;
    std::unique_ptr<tprofiler> profile_;
};
