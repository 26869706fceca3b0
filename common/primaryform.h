#pragma once

#include "common/advancedform.h"

#include <filesystem>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class tversiondialogs;

// The program's main window: stays on top on request (_NET_WM_STATE_ABOVE), shows or hides its
// taskbar button (_NET_WM_STATE_SKIP_TASKBAR), lives in the notification area while hidden (a
// left click on the icon toggles the window, a right click opens the window's menu), runs a
// first-run hook once, and opens its HTML help page. Where the desktop has no notification area,
// hiding minimises the window instead, so the user is never left without a way back.
class tprimaryform : public tadvancedform {
public:
    tprimaryform(std::string name, std::string publication = {}, QWidget* parent = nullptr,
                 Qt::WindowFlags flags = {});
    ~tprimaryform() override;

    // The base part, the help file, the caption and tip from versiondialogalias, the icon,
    // "stayontop" and "taskbarvisible".
    void Loaded();

    bool stayontop() const { return stayontop_; }
    void setstayontop(bool value);
    bool taskbarvisible() const { return taskbarvisible_; }
    void settaskbarvisible(bool value);

    // Set by RecordBounds overrides, before the rest of loading reads it.
    tversiondialogs* versiondialogalias = nullptr;

    // The menu a right click on the notification icon opens.
    QMenu* popupmenu = nullptr;

    // True when the program was asked to start minimised ("-iconic" on the command line, as X
    // programs take it): ShowAtStart then leaves only the notification icon.
    bool startminimized = false;

    // The help page: the executable's folder, its lower-cased name, ".html".
    const std::filesystem::path& helpfile() const { return helpfile_; }
    // Opens the help page with the desktop's browser; says so in a box when the page is
    // missing. True when the page was handed to the browser.
    bool showhelp();
    // The notification-area icon's tip text: title, a blank, version.
    std::string tiptext() const;

    // Shows the window, or hides it into the notification area (minimised where there is none).
    void setshown(bool shown);
    // Whether the user has the window shown (not hidden into the notification area).
    bool shown() const { return shown_; }
    bool loaded() const { return loaded_; }

    void SaveSettings() override; // adds "stayontop", "taskbarvisible", "visible"
    void ShowAtStart() override;  // "visible", started minimised, "firstboot"
    void ApplicationActivated() override;
    void ApplicationDeactivated() override;
    virtual void FirstRun() {}
    // True when FirstRun ran during this start.
    bool firstrunran() const { return firstrunran_; }

    QSystemTrayIcon* trayicon() const { return tray_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Puts the stacking and taskbar states into the window's _NET_WM_STATE (the window manager
    // is asked while the window is mapped).
    void applywindowstates();
    void trayactivated(int reason);
    void showtrayicon(bool visible);

    bool stayontop_ = false;
    bool taskbarvisible_ = false;
    bool loaded_ = false;
    bool firstrunran_ = false;
    bool shown_ = true;
    bool closing_ = false;
    std::filesystem::path helpfile_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};
