#pragma once

#include "common/backdropowner.h"
#include "common/formbackdrop.h"
#include "common/primaryform.h"

// The main window's class: a primary form that shows the desktop wallpaper through itself. Its
// backdrop is what the desktop paints behind the window: on X11 the root window's background
// (the pixmap named by _XROOTPMAP_ID, else the desktop colour) for the window's screen
// rectangle. It is captured again on moves, on resizes while visible, on SettingsChanged (the
// wallpaper changed) and on messages 1710 and 0x06A4; 1708 brings the window forward, 1709 brings
// it forward and runs the resize handling. On its first paint it rebuilds and paints every gauge
// panel it owns. The window has no caption; it accepts dropped files.
class ttransparentprimaryform : public tprimaryform, public tbackdropowner {
public:
    ttransparentprimaryform(std::string name, std::string publication = {},
                            QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ttransparentprimaryform() override;

    const tbitmapex* backdrop() const override { return backdrop_.bitmap(); }
    bool destroying() const override { return destroying_; }

    void SettingsChanged() override; // recaptures the backdrop
    void ShowAtStart() override;     // then repaints at once

    // Captures the backdrop for the window's current screen rectangle (controls are not part of
    // it: it is read from the root background, never from the screen).
    void capturebackdrop() { backdrop_.capture(*this); }
    // Captures and rebuilds and repaints every gauge panel of the form.
    void recapture() { backdrop_.recapture(*this); }
    // How often the backdrop was captured (each capture reads the root background once).
    int capturecount() const { return backdrop_.capturecount(); }

    // The viewer's messages to the main window.
    static constexpr std::uint32_t bringtofront = 1708;
    static constexpr std::uint32_t bringtofrontandresize = 1709;
    static constexpr std::uint32_t viewerclosed = 1710;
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
    void bringforward();
    // The resize handling: a new backdrop, then the form's resize event.
    void resizehandling();

    tformbackdrop backdrop_;
};
