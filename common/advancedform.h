#pragma once

#include "common/profiler.h"

#include "platform/messageport.h"
#include "platform/messagewindow.h"
#include "platform/windowpublication.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The base of the program's windows: the window remembers its place and size in its own profile
// store ("profile_" + component name), can be locked against moving and sizing (keyboard, drags
// and window-manager moves are all put back), can be nudged with the keyboard (Ctrl/Alt + arrows,
// Shift for steps of 4), has a minimum size of 16 x 16, and reports unhandled failures in one
// message box. With a publication name it publishes its message-window handle under
// "<name>HWnd" and receives the system's messages through WindowMessage().
//
// Subclasses set their design-time properties in their constructor and then call Loaded(),
// which reads the profile (virtual calls do not reach a subclass from a base constructor).
class tadvancedform : public QWidget {
public:
    // `name` is the component name ("mainform"); `publication` the publication name ("Panorel"),
    // or empty for none.
    tadvancedform(std::string name, std::string publication = {}, QWidget* parent = nullptr,
                  Qt::WindowFlags flags = {});
    ~tadvancedform() override;

    // Publication, profile, RecordBounds, bounds and "lockmove" read and applied, then the
    // resize notification.
    void Loaded();

    bool lockmove() const { return lockmove_; }
    void setlockmove(bool value);

    const std::string& componentname() const { return name_; }
    // The profile store; it exists from Loaded() on.
    tprofiler& profile() { return *profile_; }
    // The window's handle in the message layer (published under "<publication>HWnd").
    std::int64_t handle() const { return window_.handle(); }

    // Default bounds: left, top, client width and client height used when the profile has none.
    struct tbounds {
        int left = 0, top = 0, clientwidth = 0, clientheight = 0;
    };
    tbounds defaultbounds;

    virtual void RecordBounds();
    virtual void SettingsChanged() {}
    virtual void ApplicationActivated() {}
    virtual void ApplicationDeactivated() {}
    // Writes the settings; the subclass's destructor calls it (the base destructor cannot reach
    // an override). Writes "left", "top", "clientwidth", "clientheight", "lockmove".
    virtual void SaveSettings();
    virtual void ShowAtStart() {}

    // The unhandled-failure box: "例外 - Exception in '<title>'" naming the component, where the
    // title is the application's display name.
    static void reportfailure(const std::string& componentname);

    // The application's hooks (activation, deactivation, unhandled failures) belong to the most
    // recently created advanced form; destroying any advanced form clears them.
    static tadvancedform* hookowner();
    // Replaces the failure report while the hooks are held (the main window installs its own).
    static void setfailurehandler(std::function<void(const std::string&)> handler);
    // What the application's handler of unhandled failures calls: the installed handler, or
    // else the hook owner's report. False when no form holds the hooks.
    static bool handlefailure(const std::string& componentname);

protected:
    // Messages of the message layer addressed to this window; the answer goes back to a
    // synchronous sender. Subclasses handle theirs and pass the rest to the base. The base
    // answers the settings-changed message (0x001A) with SettingsChanged().
    virtual std::int64_t WindowMessage(const platform::tmessage& message);
    // The form's resize event (the layout of its controls).
    virtual void FormResize() {}

    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the window back where the lock holds it after a move or size it did not make.
    void holdlockedplace();
    // Brings a window that lies off every screen back onto the nearest one.
    void keeponscreen();

    std::string name_;
    std::string publicationname_;
    std::unique_ptr<tprofiler> profile_;
    platform::tmessagewindow window_;
    platform::twindowpublication publication_;
    std::shared_ptr<QSocketNotifier> notifier_;
    bool lockmove_ = false;
    // While locked: the place and client size the lock holds, and how often in a row the window
    // was put back (a window manager that insists is not fought for ever).
    QPoint lockedpos_;
    QSize lockedsize_;
    int putbacks_ = 0;
    bool putbackpending_ = false;
};
