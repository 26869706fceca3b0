#pragma once

#include "surface/surfacereceiver.h"
#include "surface/surfacerenderer.h"
#include "surface/surfacesettings.h"
#include "surface/surfaceslots.h"
#include "surface/vexel.h"

#include "common/profiler.h"
#include "common/versiondialogs.h"
#include "platform/messagewindow.h"
#include "platform/windowpublication.h"

#include <QTimer>
#include <QWindow>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class QMenu;
class QAction;
class QSocketNotifier;

// The viewer's window: borderless, of the X11 desktop type, kept at the bottom over the work
// area, without a taskbar entry. It owns the device, the renderer, the slot bitmaps, the
// settings, the context menu and the closing sequence, and receives the main program's
// messages under the published name "OrbelSurface".
class Tsurfaceform : public QWindow {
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
    std::int64_t handle() const { return window_.handle(); }
    bool closingrequested() const { return closing_; }
    bool effectbusy() const { return effectbusy_; }
    // Ends the closing sequence at once, as the close timer does (the session cannot wait).
    void endnow();
    QMenu& popupmenu() { return *menu_; }
    QAction* action(const std::string& name) { return actions_.at(name); }

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    std::int64_t message(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);
    void makemenu();
    void refreshchecks();
    void transfercomplete();
    void closetimerfired();
    void tobottom();
    void setdesktoptype();
    template <class F> void ontimerthread(F work);

    std::unique_ptr<tprofiler> profile_;
    tsurfacesettings settings_;
    tsurfaceslots slots_;
    std::unique_ptr<TVexel> vexel_;
    std::unique_ptr<tsurfacerenderer> renderer_;
    tsurfacereceiver receiver_;
    platform::tmessagewindow window_;
    platform::twindowpublication publication_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QMenu> menu_;
    std::map<std::string, QAction*> actions_;
    QTimer closetimer_, updatetexturedelaytimer_, cursortimer_;
    std::atomic<int> cursorx_ = 0, cursory_ = 0;
    bool closing_ = false, effectbusy_ = false, mayclose_ = false, autopopup_ = true;
    bool varirenabled_ = false;
    tversiondialogs versiondialogs_;
};
