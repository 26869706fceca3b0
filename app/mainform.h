#pragma once

#include "app/changeschedule.h"
#include "app/mainmenu.h"
#include "app/viewerlink.h"

#include "common/bitmapex.h"
#include "common/transparentprimaryform.h"
#include "common/versiondialogs.h"
#include "engine/enginestatus.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class tfilelistbuilder;
class tgaugepanel;
class tglobalfilelist;
class tinternalgv;
class tspeedbutton;
class twallpapercontroler;
class twallpaperprofiler;

// The main window: a small always-on-top strip holding the status gauge and four small buttons,
// with a popup menu that carries every command. It owns the engine (profiles, lists, the
// controller and the decoders), runs the clock-aligned change timer and hands each composed
// wallpaper to the viewer and to the desktop's root background.
class Tmainform : public ttransparentprimaryform, public tenginestatus {
public:
    struct toptions {
        // The command line after the program's name: the auto-close switch and paths to show
        // or register at start.
        std::vector<std::string> arguments;
        bool startviewer = true;
        std::chrono::milliseconds viewerbound = std::chrono::seconds(20);
        // The local time of day; the system clock when empty.
        std::function<tclocktime()> clock;
    };

    explicit Tmainform(toptions options);
    ~Tmainform() override;

    // Window creation's last part and the start-up changes (after all windows exist).
    void ShowAtStart() override;
    void SaveSettings() override;
    void RecordBounds() override;

    // The change cycle: draws entries until one can be shown; a whole pass of failures shows
    // the failure box and "機能不全".
    void changewallpaper();
    // Shows one picture with its stored properties (remembers the pair it replaces).
    bool showfile(std::string_view path, std::string_view archive);
    // One status tick: the suspensions, the countdown and the change test.
    void statustick();
    // A path handed over as if dropped: a name with an extension is shown, any other is
    // registered as a directory tree, the list rebuilt, and a change made when the list was
    // empty before.
    void openpath(const std::string& path);
    // Registers a directory, with its whole tree or alone, in the directory list (the gauge
    // shows it).
    void registerdirectory(const std::string& directory, bool wholetree = true);
    // The full rebuild of the global file list from the directory list.
    void rebuildlist();
    // Hands the current pair to the viewer and the root background (after a re-application).
    void handoff();
    // Replaces one file's entry of the global file list after its properties were edited.
    void rebuildfile(std::string_view path);

    // Menu commands, by name ("change", "pause", ...), as the menu and the buttons run them.
    QAction* action(std::string_view name) const { return menu_->action(name); }
    QMenu& mainmenu() { return menu_->menu(); }
    // Sets the enabled and checked states as when the menu opens.
    void refreshmenu();

    tgaugepanel& gauge() { return *wallpapertitlepanel_; }
    twallpapercontroler& controller() { return *wallpapercontroler_; }
    tinternalgv& decoder() { return *internalgv_; }
    tglobalfilelist& filelist() { return *filelist_; }
    twallpaperprofiler& profiler() { return *profiler_; }
    tviewerlink& viewer() { return viewer_; }
    tversiondialogs& versiondialogs() { return versiondialogs_; }
    tspeedbutton& button(int index) { return *buttons_[index]; }

    bool internalsuspended() const { return internalsuspended_; }
    // The directory explorer is open (its commands open dialogs for pictures it lists).
    bool explorershown() const { return explorershown_; }
    bool paused() const { return paused_; }
    bool busy() const { return busy_; }

    // The registered directories and the directory names never descended into.
    std::vector<std::string> directorylist;
    std::vector<std::string> invaliddirectorynames;

    // Settings (profile_mainform).
    bool resumewallpaperonboot = true;
    bool defaultingwallpaperonterminate = true;
    std::int32_t targetcomport = 1;
    bool checkcomport = false;
    bool checkwinoa386 = false;
    std::int32_t clearmode = 0;
    std::int32_t timerchangeinterval = 3600;
    std::int32_t standarddesktopcolor = 0;
    std::string wavefileatwallpaperchanged;
    std::string executefileatwallpaperchanged;
    std::int32_t minimumfilesize = 0;

    // The dialogs of the program, opened by their menu commands. Each runs modally and returns
    // when closed; an empty one opens nothing.
    std::function<void(Tmainform&)> propertywizard;
    std::function<void(Tmainform&, const std::string& name)> wallpaperpropertywizard;
    std::function<void(Tmainform&)> directoryexplorer;
    std::function<void(Tmainform&)> eventwizard;
    std::function<void(Tmainform&)> wallpaperview;
    // Asks the user; OK answers true. A question box unless a test replaces it.
    std::function<bool(std::string_view text, std::string_view caption)> confirm;

    // tenginestatus, over the gauge.
    void setcentertext(std::string_view text, std::int32_t color) override;
    void setvaluetext(std::string_view text) override;
    std::int32_t gaugemaximum() const override;
    void setgaugemaximum(std::int32_t maximum) override;
    std::int32_t gaugeposition() const override;
    void setgaugeposition(std::int32_t position) override;
    bool gaugevisible() const override;
    void setgaugevisible(bool visible) override;
    void setbusy(bool busy) override;
    void repaint() override;

protected:
    std::int64_t WindowMessage(const platform::tmessage& message) override;
    void FormResize() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create();
    void bootviewer();
    void makecomponents();
    void connectcommands();
    void connectengine();
    void readsettings();
    void setvaluecolor(std::string_view text, std::int32_t color);
    std::string currenttitle() const;
    void progress(std::int64_t position, std::int64_t total, std::string_view phase,
                  std::string_view suffix);
    void beginphase();
    void assigning(std::string_view text);
    void clearwallpaper();
    void deletecurrent();
    void setpaused(bool paused);
    void opendialog(bool suspend, const std::function<void()>& run);
    void autoclosetick();

    toptions options_;
    tversiondialogs versiondialogs_;
    std::unique_ptr<tinternalgv> internalgv_;
    std::unique_ptr<twallpapercontroler> wallpapercontroler_;
    tgaugepanel* wallpapertitlepanel_ = nullptr;
    tspeedbutton* buttons_[4] = {};
    std::unique_ptr<tmainmenu> menu_;
    QTimer panelredrawtimer_, autoclosetimer_;
    tviewerlink viewer_;
    std::unique_ptr<twallpaperprofiler> profiler_;
    std::unique_ptr<tglobalfilelist> filelist_;
    std::unique_ptr<tfilelistbuilder> builder_;
    tbitmapex black_;

    bool dialogopen_ = false;
    bool internalsuspended_ = false;
    bool paused_ = true;
    bool busy_ = false;
    bool blink_ = false;
    int lastminute_ = -1;
    std::int32_t savedmaximum_ = 0;
    bool explorershown_ = false;
    QPoint dragorigin_;
};
