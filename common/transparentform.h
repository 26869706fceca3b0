#pragma once

#include "common/advancedform.h"
#include "common/backdropowner.h"
#include "common/formbackdrop.h"

// A window that shows the desktop wallpaper through itself: its background is what the desktop
// paints behind it (on X11 the root window's background for the window's screen rectangle),
// captured again when the window moves or is resized while visible and when the wallpaper
// changes (SettingsChanged, and the viewer's message 0x06A4). Its gauge panels take their
// see-through background from it. The window has no caption; it accepts dropped files.
class ttransparentform : public tadvancedform, public tbackdropowner {
public:
    ttransparentform(std::string name, std::string publication = {}, QWidget* parent = nullptr,
                     Qt::WindowFlags flags = {});
    ~ttransparentform() override;

    const tbitmapex* backdrop() const override { return backdrop_.bitmap(); }
    bool destroying() const override { return destroying_; }

    void SettingsChanged() override; // recaptures the backdrop

    // Captures the backdrop for the window's current screen rectangle.
    void capturebackdrop() { backdrop_.capture(*this); }
    // Captures and rebuilds and repaints every gauge panel of the form.
    void recapture() { backdrop_.recapture(*this); }
    // How often the backdrop was captured (each capture reads the root background once).
    int capturecount() const { return backdrop_.capturecount(); }

    // Broadcast when the viewer's window goes: the see-through windows redraw.
    static constexpr std::uint32_t viewergone = 0x06A4;

protected:
    std::int64_t WindowMessage(const platform::tmessage& message) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Set by the subclass's destructor before members go, so panels stop using the backdrop.
    bool destroying_ = false;

private:
    tformbackdrop backdrop_;
};
