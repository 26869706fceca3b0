#pragma once

#include "surface/surfacereceiver.h"
#include "surface/surfacerenderer.h"
#include "surface/surfacesettings.h"
#include "surface/surfaceslots.h"
#include "surface/vexel.h"

#include "common/advancedform.h"
#include "common/versiondialogs.h"

#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class QMenu;
class QAction;
class QWindow;

// The viewer's window: borderless, of the X11 desktop type, kept at the bottom over the work
// area, without a taskbar entry. It owns the device, the renderer, the slot bitmaps, the
// settings, the context menu and the closing sequence, and receives the main program's
// messages under the published name "OrbelSurface". The device draws straight into an OpenGL
// window embedded over the whole form, so a frame costs no copy through the widget.
class Tsurfaceform : public tadvancedform {
public:
    Tsurfaceform();
    ~Tsurfaceform() override;

    // Shows the window and brings the device up (the device's OnInit starts the renderer and
    // asks the main program for the surface).
    void boot();

    tsurfacerenderer& renderer() { return *renderer_; }
    TVexel& vexel() { return *vexel_; }
    tsurfaceslots& slotbitmaps() { return slots_; }
    tsurfacereceiver& receiver() { return receiver_; }
    bool closingrequested() const { return closing_; }
    bool effectbusy() const { return effectbusy_; }
    // Ends the closing sequence at once, as the close timer does (the session cannot wait).
    void endnow();
    QMenu& popupmenu() { return *menu_; }
    QAction* action(const std::string& name) { return actions_.at(name); }
    // The window the device draws into.
    QWindow& scene() { return *scene_; }

    void SaveSettings() override;

protected:
    std::int64_t WindowMessage(const platform::tmessage& message) override;
    void FormResize() override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void pressed(Qt::MouseButton button, QPoint global);
    void makemenu();
    void refreshchecks();
    void transfercomplete();
    void closetimerfired();
    void tobottom();
    void setdesktoptype();
    template <class F> void ontimerthread(F work);

    tsurfacesettings settings_;
    tsurfaceslots slots_;
    std::unique_ptr<TVexel> vexel_;
    std::unique_ptr<tsurfacerenderer> renderer_;
    tsurfacereceiver receiver_;
    // Owned by its container, a child of the form.
    QWindow* scene_ = nullptr;
    QWidget* container_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::map<std::string, QAction*> actions_;
    QTimer closetimer_, updatetexturedelaytimer_, cursortimer_;
    std::atomic<int> cursorx_ = 0, cursory_ = 0;
    bool closing_ = false, effectbusy_ = false, mayclose_ = false, autopopup_ = true;
    bool varirenabled_ = false;
    tversiondialogs versiondialogs_;
};
