/*
 * Runs the main window: a gauge panel with four small buttons, a menu of named commands, and the
 * engine that changes the wallpaper. The constructor makes the components, then create() starts
 * the viewer and reads the profile and the lists. It also makes the file-list builder and starts a
 * once-a-second status tick, which shows the countdown and calls changewallpaper when changedue
 * allows. The controller's events drive the gauge and the busy state during a change, and handoff
 * passes each new picture to the viewer and the root background. Dialogs run through opendialog,
 * which marks a dialog as open and can suspend timed changes until it returns.
 */
#include "app/mainform.h"

#include "app/afterchange.h"
#include "app/pathhandover.h"
#include "app/progressrule.h"
#include "app/speedbutton.h"

#include "common/diagnosticlines.h"
#include "common/elementlist.h"
#include "common/fontface.h"
#include "common/gaugepanel.h"
#include "common/profiler.h"
#include "common/rootbackgroundbitmap.h"
#include "engine/filelistbuilder.h"
#include "engine/globalfilelist.h"
#include "engine/internalgv.h"
#include "engine/messagebox.h"
#include "engine/wallpapercontroler.h"
#include "engine/wallpaperprofiler.h"
#include "platform/applicationdirectory.h"
#include "platform/desktopcolor.h"
#include "platform/messages.h"
#include "platform/recyclebin.h"
#include "platform/systemprobes.h"
#include "surface/surfacemessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <future>

namespace {

constexpr std::int32_t colorblue = 0xFF0000;
constexpr std::int32_t colorblack = 0;

// Returns the text after the last '/', or all of it when there is none. For example,
// "dir/sub/a.jpg" gives "a.jpg" and "a.jpg" stays "a.jpg"; only '/' counts as a separator.
std::string filenameof(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty path is false without asking the file system. The error_code form makes an unreadable
// path count as absent instead of throwing.
bool fileexists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// This is the clock the status tick uses when the options give none; it reads local time to the
// second.
tclocktime systemclock() {
    const QTime now = QTime::currentTime();
    return {now.hour(), now.minute(), now.second()};
}

// Paints a picture black, keeping its size and format.
void fillblack(tbitmapex& bitmap) {
    // Writes zeros over datasize bytes of pixels and skips the memset for an empty picture;
    // changed() is called in both cases.
    tinternaldib& record = bitmap.writablerecord();
    if (record.datasize() > 0)
        std::memset(record.pixels(), 0, static_cast<std::size_t>(record.datasize()));
    bitmap.changed();
}

} // namespace

Tmainform::Tmainform(toptions options)
    : ttransparentprimaryform("mainform", panorelpublication, nullptr,
                              Qt::Window | Qt::FramelessWindowHint),
      options_(std::move(options)) {
    // A clock given in the options is kept; otherwise the system clock drives the countdown and
    // the timed changes.
    if (!options_.clock)
        options_.clock = systemclock;
    // Returns true only for OK. Cancel or closing the box returns false, and deletecurrent then
    // does nothing.
    confirm = [this](std::string_view text, std::string_view caption) {
        return QMessageBox::information(this, QString::fromUtf8(caption.data(), caption.size()),
                                        QString::fromUtf8(text.data(), text.size()),
                                        QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    // create() relies on the panel, actions, menu and engine that makecomponents builds, so it
    // must run last.
    makecomponents();
    Loaded();
    create();
}

Tmainform::~Tmainform() {
    // Set before anything is torn down. Settings are then saved while every component still
    // exists, and both timers stop so no tick runs during release.
    destroying_ = true;
    SaveSettings();
    panelredrawtimer_.stop();
    autoclosetimer_.stop();
    // A failure to write past.bmp is logged and swallowed, so no exception leaves the destructor.
    try {
        wallpapercontroler_->past.savetofile(profiledirectory() / "past.bmp");
    } catch (const std::exception& e) {
        writeline(std::string("{Panorel} - Cannot Save past.bmp: ") + e.what() + " (Error)");
    }
    // The builder is released before the profiler and the file list because it was built holding
    // references to both.
    builder_.reset();
    profiler_.reset();
    filelist_.reset();
    viewer_.stop();
    writeline("{Panorel} - Terminated");
}

// The components of the window, with their design-time properties.
void Tmainform::makecomponents() {
    // These are the details shown by the about command; bootviewer appends a suffix to the first
    // three when the viewer starts.
    versiondialogs_.ApplicationTitle = "Vantora Panorel";
    versiondialogs_.ApplicationTitlee = "Panorel";
    versiondialogs_.ProjectTitle = "Larkmoor";
    versiondialogs_.VersionValue = "v7.1.1a.95-2000 phase 3";
    versiondialogs_.BuildDateValue = "Build on August 25, 2000 (Fri)";
    versiondialogs_.uniquecodelines = 17022;
    versiondialogs_.author = "Brimwell Laboratory";

    // The controller is built from a reference to this object, so the object must exist first.
    internalgv_ = std::make_unique<tinternalgv>("internalgv");
    wallpapercontroler_ = std::make_unique<twallpapercontroler>(*internalgv_);

    // The panel starts in its suspended look. The event filter hands its double clicks to
    // eventFilter.
    wallpapertitlepanel_ = new tgaugepanel(this, "wallpapertitlepanel");
    tgaugepanel& panel = *wallpapertitlepanel_;
    panel.setTitle("SPI Mode");
    panel.setCenter("復号作業中");
    panel.setValue("Internal Suspended.");
    panel.setGaugeColor(16764074);
    panel.setTitleFont(makefont("Arial", -11));
    panel.setCenterFont(makefont("ＭＳ Ｐゴシック", -12));
    panel.setValueFont(makefont("Arial", -11));
    panel.setBeveling(tbevelingtype::bldouble);
    panel.Hibernation = true;
    panel.installEventFilter(this);
    panel.setMouseTracking(false);

    // In index order, the four buttons trigger pause, clear, previous and change. Only the pause
    // button is checkable, and setpaused keeps its check in step with the menu.
    const tspeedbutton::tglyph glyphs[] = {tspeedbutton::tglyph::pause, tspeedbutton::tglyph::clear,
                                           tspeedbutton::tglyph::previous,
                                           tspeedbutton::tglyph::next};
    for (int i = 0; i < 4; ++i)
        buttons_[i] = new tspeedbutton(glyphs[i], this);
    buttons_[0]->setCheckable(true);

    menu_ = std::make_unique<tmainmenu>(this);
    tprimaryform::popupmenu = &menu_->menu();
    // Both timers tick every 1000 ms. The redraw timer starts only at the end of create(), and the
    // auto-close timer only when the arguments ask for it.
    panelredrawtimer_.setInterval(1000);
    autoclosetimer_.setInterval(1000);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Panorel"));
    // The commands need the menu's actions and the buttons, so they are connected after both
    // exist.
    connectcommands();
    connectengine();
    panel.Loaded();
}

void Tmainform::RecordBounds() {
    ttransparentprimaryform::RecordBounds();
    versiondialogalias = &versiondialogs_;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The default bounds are a third of the primary screen's width by 32 pixels high, or 425 wide
    // when no screen is reported.
    defaultbounds.clientwidth = screen ? screen->geometry().width() / 3 : 425;
    defaultbounds.clientheight = 32;
}

// Window creation, in its order.
void Tmainform::create() {
    // Failures that reach the application's handler end the program; main() installs it.
    bootviewer();
    // black_ is a 24-bit picture the size of the primary screen, which clearwallpaper paints
    // black; with no screen, its size is left unset here.
    black_.setbitcount(24);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        black_.setwidth(screen->geometry().width());
        black_.setheight(screen->geometry().height());
    }
    platform::broadcastmessage(surfacemessage::panorelstarted);

    // The builder is made last because it holds the file list, the profiler, the plug-in catalog
    // and this window.
    profiler_ = std::make_unique<twallpaperprofiler>();
    filelist_ = std::make_unique<tglobalfilelist>();
    builder_ = std::make_unique<tfilelistbuilder>(*filelist_, *profiler_,
                                                  &internalgv_->susieax().catalog(), *this);

    // While loading, the window and menu are disabled and the status tick reads suspended, so no
    // command or timed change runs on half-read settings.
    internalsuspended_ = true;
    setEnabled(false);
    menu_->menu().setEnabled(false);
    setcentertext("起動中", colorred);
    // If any step throws, the window is enabled and the tick started before the exception passes
    // on, so a failure does not leave a frozen window.
    try {
        std::error_code ec;
        std::filesystem::create_directories(profiledirectory(), ec);
        readsettings();
        // The directory lists are read after the settings. If the file list then has no entries,
        // it is built from those directories at once.
        directorylist = loadelementlist("profile/element_directorylist");
        invaliddirectorynames = loadelementlist("profile/element_invaliddirectorynamelist");
        refreshmenu();
        filelist_->extensionfilter = internalgv_->extensions();
        if (filelist_->master().empty())
            rebuildlist();
    } catch (...) {
        internalsuspended_ = false;
        setEnabled(true);
        menu_->menu().setEnabled(true);
        panelredrawtimer_.start();
        throw;
    }
    internalsuspended_ = false;
    setEnabled(true);
    menu_->menu().setEnabled(true);
    panelredrawtimer_.start();
    // The auto-close timer fires one second later and closes the window once the controller is
    // idle.
    if (autocloserequested(options_.arguments))
        autoclosetimer_.start();
}

// Starts the viewer and waits for its handle; then announces the boot.
void Tmainform::bootviewer() {
    // When the viewer is not asked for or fails to start, the monitor handles are read at once and
    // the window runs in its mode without the viewer.
    if (!options_.startviewer ||
        !viewer_.start(platform::applicationdirectory(), options_.viewerbound)) {
        readmonitorhandles();
        writeline("{Panorel} - Boot up - SPI Mode");
        return;
    }
    // When the viewer is running, rereading is sent as a message to this window, and WindowMessage
    // answers it with readmonitorhandles. The window handle is then saved to the profile at once.
    platform::sendmessage(handle(), rereadmonitormessage);
    writeline("{Panorel} - Boot up - Orbel Mode");
    for (std::string* title : {&versiondialogs_.ApplicationTitle,
                               &versiondialogs_.ApplicationTitlee, &versiondialogs_.ProjectTitle})
        *title += " OrbelR";
    wallpapertitlepanel_->setTitle("Orbel Mode");
    wallpapertitlepanel_->setTitleColor(colorblue);
    profile().writeinteger("hwnd", static_cast<std::int32_t>(handle()));
    profile().save();
}

void Tmainform::readsettings() {
    tprofiler& p = profile();
    // Defaults apply to missing keys. An interval below 1 falls back to 3600 and a negative
    // minimum size to 0, so later code sees an interval of at least 1 and a size of at least 0.
    resumewallpaperonboot = p.readbool("resumewallpaperonboot", true);
    defaultingwallpaperonterminate = p.readbool("defaultingwallpaperonterminate", true);
    targetcomport = p.readinteger("targetcomport", 1);
    checkcomport = p.readbool("checkcomport", false);
    checkwinoa386 = p.readbool("checkwinoa386", false);
    clearmode = p.readinteger("clearmode", 0);
    timerchangeinterval = p.readinteger("timerchangeinterval", 3600);
    if (timerchangeinterval < 1)
        timerchangeinterval = 3600;
    // The standard desktop color is read from the system at each start, not from the profile,
    // although SaveSettings writes it there.
    standarddesktopcolor = platform::desktopcolor();
    // The saved pause state defaults to paused; setpaused also sets the menu check and the button.
    setpaused(p.readbool("randomchangetimersuspended", true));
    wavefileatwallpaperchanged = p.readstring("wavefileatwallpaperchanged", "");
    executefileatwallpaperchanged = p.readstring("executefileatwallpaperchanged", "");
    minimumfilesize = p.readinteger("minimumfilesize", 0);
    if (minimumfilesize < 0)
        minimumfilesize = 0;
}

void Tmainform::SaveSettings() {
    // The current wallpaper's names are stored so that ShowAtStart can resume them on the next
    // start.
    ttransparentprimaryform::SaveSettings();
    tprofiler& p = profile();
    p.writestring("lastwallpaperarchivefilename", wallpapercontroler_->currentarchive);
    p.writestring("lastwallpaperfilename", wallpapercontroler_->currentfile);
    std::error_code ec;
    std::filesystem::create_directories(profiledirectory(), ec);
    p.writebool("resumewallpaperonboot", resumewallpaperonboot);
    p.writebool("defaultingwallpaperonterminate", defaultingwallpaperonterminate);
    p.writeinteger("targetcomport", targetcomport);
    p.writebool("checkcomport", checkcomport);
    p.writebool("checkwinoa386", checkwinoa386);
    p.writeinteger("clearmode", clearmode);
    p.writeinteger("timerchangeinterval", timerchangeinterval);
    p.writeinteger("standarddesktopcolor", standarddesktopcolor);
    p.writebool("randomchangetimersuspended", paused_);
    p.writestring("wavefileatwallpaperchanged", wavefileatwallpaperchanged);
    p.writestring("executefileatwallpaperchanged", executefileatwallpaperchanged);
    p.writeinteger("minimumfilesize", minimumfilesize);
    p.writebool("lockmove", lockmove());
    p.save();
    // profiler_ is null until create() makes it. Before that, only the profile values are saved,
    // not the lists or the profiler's own data.
    if (profiler_) {
        saveelementlist("profile/element_directorylist", directorylist);
        saveelementlist("profile/element_invaliddirectorynamelist", invaliddirectorynames);
        profiler_->save();
    }
}

void Tmainform::ShowAtStart() {
    ttransparentprimaryform::ShowAtStart();
    // Paths given on the command line are taken as dropped on the window, before the start-up
    // changes, so that a folder given on the first start is what they draw from.
    for (const auto& path : commandlinepaths(options_.arguments))
        openpath(path);
    // With a non-empty list, the last wallpaper is shown again when resuming is on and its file or
    // archive still exists. If showing fails, the list is rebuilt, and an empty result marks the
    // gauge as failed.
    if (!filelist_->master().empty()) {
        std::string file = profile().readstring("lastwallpaperfilename", "");
        std::string archive = profile().readstring("lastwallpaperarchivefilename", "");
        if (!resumewallpaperonboot)
            file.clear(), archive.clear();
        if (fileexists(file) || fileexists(archive)) {
            if (!showfile(file, archive)) {
                action("rebuild")->trigger();
                if (filelist_->master().empty())
                    setcentertext("機能不全", colorred);
            }
        }
        // Changes still pending in the controller are run while the list has entries.
        while (wallpapercontroler_->pendingchanges > 0 && !filelist_->master().empty())
            changewallpaper();
    } else {
        setcentertext("壁紙なし", colorblack);
    }
    // The first run opens the property wizard, so the user can register folders; not when the
    // command line already named what to show, nor for a run that closes by itself.
    if (firstrunran() && commandlinepaths(options_.arguments).empty() &&
        !autocloserequested(options_.arguments))
        action("properties")->trigger();
}

// ---------------------------------------------------------------------------------------------
// The change cycle

void Tmainform::changewallpaper() {
    // Draws names until one shows, the list is empty, or the work list has grown as large as the
    // master list. That last case is reported, pending changes are dropped and the gauge marks
    // failure. On a miss with master 10 and work 7, the gauge shows (6/9) and the loop draws
    // again.
    for (;;) {
        if (filelist_->master().empty())
            return;
        std::string path, archive;
        filelist_->getfilename(path, archive);
        if (showfile(path, archive))
            return;
        const std::size_t work = filelist_->work().size(), master = filelist_->master().size();
        if (work == master) {
            showmessagebox("何らかの理由でディレクトリリストが無効になっています。有効な壁紙が見つ"
                           "かりません。",
                           "失敗 - Failure", tmessageboxicon::information);
            setcentertext("機能不全", colorred);
            wallpapercontroler_->pendingchanges = 0;
            return;
        }
        setcentertext("ミスヒット (" + std::to_string(work - 1) + "/" + std::to_string(master - 1) +
                          ")",
                      colorred);
    }
}

// Passes the controller the profiler and the standard desktop color; the result is true when the
// picture was shown.
bool Tmainform::showfile(std::string_view path, std::string_view archive) {
    return wallpapercontroler_->showfile(path, archive, *profiler_, standarddesktopcolor);
}

void Tmainform::statustick() {
    // Nothing is updated while a change is busy or the builder is rebuilding. Otherwise the first
    // matching state wins: outside-program check, busy port, suspended, then paused. Only the last
    // branch shows the countdown and can change the wallpaper.
    if (busy_ || (builder_ && builder_->rebuilding()))
        return;
    tgaugepanel& panel = *wallpapertitlepanel_;
    if (checkwinoa386 && platform::dosboxexists()) {
        panel.setGaugeVisible(false);
        setvaluecolor("Winoa386 Exists.", colorred);
    } else if (checkcomport && platform::comportbusy(targetcomport)) {
        panel.setGaugeVisible(false);
        setvaluecolor("Communication Port Busy.", colorred);
    } else if (internalsuspended_) {
        panel.setGaugeVisible(false);
        setvaluecolor("Internal Suspended.", colorblack);
    } else if (paused_) {
        panel.setGaugeVisible(false);
        setvaluecolor("Suspended.", colorblack);
    } else {
        // blink_ flips on every tick, once a second, and is passed to countdown.
        blink_ = !blink_;
        const tclocktime now = options_.clock();
        const tcountdown left = countdown(now, timerchangeinterval, blink_);
        panel.BeginUpdate();
        panel.setMax(timerchangeinterval);
        panel.setPosition(left.position);
        panel.setGaugeVisible(true);
        panel.setCenterColor(colornavy);
        panel.setValueColor(colorblack);
        panel.setValue(left.text);
        panel.EndUpdate();
        // The tick runs every second, but changedue is asked only when the minute differs from the
        // last one seen. So each clock minute gets at most one timed change: the ticks from
        // 10:05:00 to 10:05:59 check once.
        if (now.minute != lastminute_) {
            lastminute_ = now.minute;
            if (changedue(now, timerchangeinterval))
                changewallpaper();
        }
    }
}

void Tmainform::setvaluecolor(std::string_view text, std::int32_t color) {
    tgaugepanel& panel = *wallpapertitlepanel_;
    panel.BeginUpdate();
    panel.setValueColor(color);
    panel.setValue(text);
    panel.EndUpdate();
}

// Returns empty when no file is shown; otherwise it is the profiler's title for the current
// picture.
std::string Tmainform::currenttitle() const {
    if (wallpapercontroler_->currentfile.empty())
        return {};
    return profiler_->current().title;
}

// Hands the new pair to the viewer and the root background, and takes the new backdrop.
void Tmainform::handoff() {
    // The root background goes to the X server on a thread of its own while the viewer copies
    // the pair: the two transfers share no state and each mostly waits for its receiver.
    const tbitmapex current = wallpapercontroler_->current;
    // The thread reads the separate copy made above, not the controller's member that send reads.
    // wait() must come before return because the lambda refers to that local copy.
    auto publishing =
        std::async(std::launch::async, [&current] { publishrootbackground(current); });
    viewer_.send(wallpapercontroler_->current, wallpapercontroler_->past);
    publishing.wait();
    // SettingsChanged runs only after both transfers have finished.
    SettingsChanged();
}

// ---------------------------------------------------------------------------------------------
// Engine events

void Tmainform::connectengine() {
    twallpapercontroler& controller = *wallpapercontroler_;
    // Before a change, the busy state goes on and the gauge maximum is saved. The center text
    // depends on the tag and the current file; while decoding, it includes the file's name taken
    // after its last '/'.
    controller.OnChanging = [this](twallpapercontroler& c) {
        setbusy(true);
        savedmaximum_ = wallpapertitlepanel_->Max();
        if (c.tag == 1)
            setcentertext("更新中", colorred);
        else if (c.currentfile.empty())
            setcentertext("復号中", colorred);
        else
            setcentertext("復号中／" + filenameof(c.currentfile), colorred);
        repaint();
    };
    controller.OnEffecting = [this](twallpapercontroler&) { assigning("Execute Effecter."); };
    controller.OnSPIDriving = [this](twallpapercontroler&) { assigning("Execute SPI."); };
    // After a change, the saved maximum comes back as both maximum and position, which fills the
    // gauge. The event sound and program run next, and busy ends last.
    controller.OnChanged = [this](twallpapercontroler&) {
        const std::string title = currenttitle();
        setcentertext(title.empty() ? "壁紙なし" : title, colornavy);
        wallpapertitlepanel_->setMax(savedmaximum_);
        wallpapertitlepanel_->setPosition(savedmaximum_);
        playchangesound(wavefileatwallpaperchanged);
        startchangeprogram(executefileatwallpaperchanged);
        setbusy(false);
    };
    controller.OnHandOff = [this](twallpapercontroler&) { handoff(); };

    tinternalgv& gv = *internalgv_;
    // Each begin event, for decoding through any loader or for encoding, resets the gauge through
    // one shared handler.
    auto begin = [this](const void*) { beginphase(); };
    gv.OnDecodeBegining = begin;
    gv.OnSusieDecodeBegining = begin;
    gv.OnSusieaxDecodeBegining = begin;
    gv.OnEncodeBegining = begin;
    // Each loader reports position and total, and the value text names the path that is running
    // and ends with the given suffix.
    gv.OnDecoding = [this](const void*, std::int64_t a, std::int64_t b) {
        progress(a, b, "Execute Internal Loader. / ", "%");
    };
    gv.OnSusieDecoding = [this](const void*, std::int64_t a, std::int64_t b) {
        progress(a, b, "Execute 00IN Plugin. / ", "%");
    };
    gv.OnSusieaxDecoding = [this](const void*, std::int64_t a, std::int64_t b) {
        progress(a, b, "Execute 00AM Plugin. / ", "%.");
    };
    gv.OnEncoding = [this](const void*, std::int64_t a, std::int64_t b) {
        progress(a, b, "Bitmap Writing. / ", "%");
    };
    gv.OnAssignBegining = [this](const void*) { assigning("Assigning."); };
    gv.OnSusieAssignBegining = [this](const void*) { assigning("00IN Plugin Assigning."); };
    gv.OnSusieaxAssignBegining = [this](const void*) { assigning("00AM Plugin Assigning."); };
}

// Setting maximum and position to 0 starts each phase from an empty gauge.
void Tmainform::beginphase() {
    tgaugepanel& panel = *wallpapertitlepanel_;
    panel.BeginUpdate();
    panel.setMax(0);
    panel.setPosition(0);
    panel.EndUpdate();
}

void Tmainform::progress(std::int64_t position, std::int64_t total, std::string_view phase,
                         std::string_view suffix) {
    tgaugepanel& panel = *wallpapertitlepanel_;
    // progressshown decides from the new values and the panel's current ones whether to update;
    // otherwise the call changes nothing.
    if (!progressshown(position, total, panel.Position(), panel.Max()))
        return;
    // The panel holds int32 values, so larger counts are capped: a total of 5000000000 becomes
    // 2147483647. The percent is computed from the capped values read back from the panel.
    const auto clamp = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX));
    };
    panel.BeginUpdate();
    panel.setPosition(clamp(position));
    panel.setMax(clamp(total));
    panel.setGaugeVisible(true);
    panel.setValue(std::string(phase) +
                   std::to_string(progresspercent(panel.Position(), panel.Max())) +
                   std::string(suffix));
    panel.EndUpdate();
    panel.Redraw();
    // Events are processed only while the directory explorer is open, so its window keeps
    // responding during a decode.
    if (explorershown_)
        QCoreApplication::processEvents();
}

void Tmainform::assigning(std::string_view text) {
    wallpapertitlepanel_->setValue(text);
    wallpapertitlepanel_->Redraw();
}

// ---------------------------------------------------------------------------------------------
// The gauge as the engine sees it

void Tmainform::setcentertext(std::string_view text, std::int32_t color) {
    tgaugepanel& panel = *wallpapertitlepanel_;
    panel.BeginUpdate();
    panel.setCenterColor(color);
    panel.setCenter(text);
    panel.EndUpdate();
}
void Tmainform::setvaluetext(std::string_view text) {
    wallpapertitlepanel_->setValue(text);
}
std::int32_t Tmainform::gaugemaximum() const {
    return wallpapertitlepanel_->Max();
}
void Tmainform::setgaugemaximum(std::int32_t maximum) {
    wallpapertitlepanel_->setMax(maximum);
}
std::int32_t Tmainform::gaugeposition() const {
    return wallpapertitlepanel_->Position();
}
void Tmainform::setgaugeposition(std::int32_t position) {
    wallpapertitlepanel_->setPosition(position);
}
bool Tmainform::gaugevisible() const {
    return wallpapertitlepanel_->GaugeVisible();
}
void Tmainform::setgaugevisible(bool visible) {
    wallpapertitlepanel_->setGaugeVisible(visible);
}

// Returns early when the state is unchanged, which keeps each setOverrideCursor paired with one
// restoreOverrideCursor. While a dialog is open, the window's enabled state is left alone.
void Tmainform::setbusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (!dialogopen_)
        setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tmainform::repaint() {
    wallpapertitlepanel_->Redraw();
}

// ---------------------------------------------------------------------------------------------
// Commands

void Tmainform::connectcommands() {
    // Connects a named action's triggered signal with this window as context, so the connection
    // ends with the window.
    const auto on = [this](const char* name, auto function) {
        QObject::connect(action(name), &QAction::triggered, this, function);
    };
    // A rebuild changes the wallpaper only when the list went from empty to non-empty, then brings
    // the window to the front.
    on("rebuild", [this] {
        const bool wasempty = filelist_->master().empty();
        rebuildlist();
        if (wasempty && !filelist_->master().empty())
            changewallpaper();
        activateWindow();
        raise();
    });
    // handoff runs only when the controller reports that it applied the wallpaper.
    on("redisplay", [this] {
        if (wallpapercontroler_->applywallpaper())
            handoff();
    });
    // Clear and change are ignored while suspended, that is, during start-up or a suspending
    // dialog.
    on("clear", [this] {
        if (!internalsuspended_)
            clearwallpaper();
    });
    on("pause", [this] { setpaused(!paused_); });
    on("change", [this] {
        if (!internalsuspended_)
            changewallpaper();
    });
    // The names are copied first, since showfile takes views and the controller's previous names
    // may be replaced during the change.
    on("previous", [this] {
        const std::string file = wallpapercontroler_->previousfile;
        const std::string archive = wallpapercontroler_->previousarchive;
        showfile(file, archive);
    });
    on("deletecurrent", [this] { deletecurrent(); });
    on("desktopblack", [] {
        if (platform::desktopcolor() != 0)
            platform::setdesktopcolor(0);
    });
    // The system color is compared with the stored one masked to its low 24 bits, but the unmasked
    // value is what gets set.
    on("desktopstandard", [this] {
        if (platform::desktopcolor() != (standarddesktopcolor & 0xFFFFFF))
            platform::setdesktopcolor(standarddesktopcolor);
    });
    on("unloadplugins", [this] {
        internalgv_->susie().unloadplugins();
        internalgv_->susieax().unloadplugins();
    });
    on("wallpaperview", [this] {
        if (wallpaperview)
            wallpaperview(*this);
    });
    on("forceautoadjust", [this] {
        wallpapercontroler_->forceautoadjust = !wallpapercontroler_->forceautoadjust;
        action("forceautoadjust")->setChecked(wallpapercontroler_->forceautoadjust);
    });
    // The property wizard runs without suspending timed changes; the wallpaper wizards, the
    // explorer and the event wizard suspend them.
    on("properties", [this] {
        writeline("{Panorel} - Call Property Wizard");
        opendialog(false, [this] {
            if (propertywizard)
                propertywizard(*this);
        });
        writeline("{Panorel} - Release Property Wizard");
    });
    // name is captured by reference, which holds because opendialog runs the dialog to its end
    // before wallpaperwizard returns. The default properties pass the name "default".
    const auto wallpaperwizard = [this](std::string name) {
        writeline("{Panorel} - Call Wallpaper Property Wizard");
        opendialog(true, [this, &name] {
            if (wallpaperpropertywizard)
                wallpaperpropertywizard(*this, name);
        });
        writeline("{Panorel} - Release Wallpaper Property Wizard");
    };
    on("wallpaperproperties",
       [this, wallpaperwizard] { wallpaperwizard(wallpapercontroler_->currentfile); });
    on("defaultproperties", [wallpaperwizard] { wallpaperwizard("default"); });
    // While set, explorershown_ lets progress process events; it is cleared when the explorer
    // returns.
    on("explorer", [this] {
        writeline("{Panorel} - Call Directory Explorer");
        explorershown_ = true;
        opendialog(true, [this] {
            if (directoryexplorer)
                directoryexplorer(*this);
        });
        explorershown_ = false;
        writeline("{Panorel} - Release Directory Explorer");
    });
    on("events", [this] {
        opendialog(true, [this] {
            if (eventwizard)
                eventwizard(*this);
        });
    });
    on("hide", [this] { setshown(!shown()); });
    on("stayontop", [this] { setstayontop(!stayontop()); });
    // The lock is written and saved at once, not only when settings are saved on close.
    on("lockmove", [this] {
        setlockmove(!lockmove());
        profile().writebool("lockmove", lockmove());
        profile().save();
    });
    // Uses the window's screen, else the primary one, else a 640x480 area. Bottom alignment with
    // area y 0, height 1040 and frame height 34 moves the window to y 1006.
    const auto workarea = [this] {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        return s ? s->availableGeometry() : QRect(0, 0, 640, 480);
    };
    on("aligntop", [this] { move(x(), 0); });
    on("alignbottom", [this, workarea] {
        move(x(), workarea().y() + workarea().height() - frameGeometry().height());
    });
    on("alignleft", [this] { move(0, y()); });
    on("alignright", [this, workarea] {
        move(workarea().x() + workarea().width() - frameGeometry().width(), y());
    });
    // Resets the height to 32, the default client height from RecordBounds, and keeps the width.
    on("defaultsize", [this] { resize(width(), 32); });
    on("backpanel", [this] {
        gauge().setTransparentBackground(!gauge().TransparentBackground());
        refreshmenu();
    });
    on("foreground", [this] {
        gauge().setTransparentForeground(!gauge().TransparentForeground());
        refreshmenu();
    });
    on("halftone", [this] {
        gauge().setTransparentBackgroundHalftone(!gauge().TransparentBackgroundHalftone());
        refreshmenu();
    });
    on("help", [this] { showhelp(); });
    on("about", [this] { versiondialogs_.Execute(this); });
    on("quit", [this] { close(); });

    // The checks are refreshed each time the menu is about to show, so they match any state
    // changed outside the menu.
    QObject::connect(&menu_->menu(), &QMenu::aboutToShow, this, [this] { refreshmenu(); });
    // The buttons trigger the same actions as the menu, so both take one path.
    QObject::connect(buttons_[0], &QAbstractButton::clicked, this,
                     [this] { action("pause")->trigger(); });
    QObject::connect(buttons_[1], &QAbstractButton::clicked, this,
                     [this] { action("clear")->trigger(); });
    QObject::connect(buttons_[2], &QAbstractButton::clicked, this,
                     [this] { action("previous")->trigger(); });
    QObject::connect(buttons_[3], &QAbstractButton::clicked, this,
                     [this] { action("change")->trigger(); });
    QObject::connect(&panelredrawtimer_, &QTimer::timeout, this, [this] { statustick(); });
    QObject::connect(&autoclosetimer_, &QTimer::timeout, this, [this] { autoclosetick(); });
}

void Tmainform::refreshmenu() {
    const twallpapercontroler& c = *wallpapercontroler_;
    // The wallpaper view command is always disabled here. Deleting needs the current file on disk;
    // properties need the file or its archive.
    action("wallpaperview")->setEnabled(false);
    action("deletecurrent")->setEnabled(fileexists(c.currentfile));
    action("wallpaperproperties")
        ->setEnabled(fileexists(c.currentfile) || fileexists(c.currentarchive));
    action("pause")->setChecked(paused_);
    action("forceautoadjust")->setChecked(c.forceautoadjust);
    action("hide")->setChecked(!shown());
    action("stayontop")->setChecked(stayontop());
    action("lockmove")->setChecked(lockmove());
    action("backpanel")->setChecked(gauge().TransparentBackground());
    action("foreground")->setChecked(gauge().TransparentForeground());
    action("halftone")->setChecked(gauge().TransparentBackgroundHalftone());
}

void Tmainform::setpaused(bool paused) {
    // Keeps the menu check and the pause button in step with the flag.
    paused_ = paused;
    action("pause")->setChecked(paused);
    buttons_[0]->setChecked(paused);
}

// Runs the dialog to its end before returning. dialogopen_ stops setbusy from toggling the window
// and makes closeEvent close the dialog first. With suspend, the gauge shows loading and timed
// changes stop until run returns.
void Tmainform::opendialog(bool suspend, const std::function<void()>& run) {
    dialogopen_ = true;
    if (suspend) {
        internalsuspended_ = true;
        setvaluetext("Now Loading.");
        repaint();
    }
    run();
    dialogopen_ = false;
    if (suspend)
        internalsuspended_ = false;
}

void Tmainform::rebuildfile(std::string_view path) {
    builder_->rebuildfile(path);
}

void Tmainform::registerdirectory(const std::string& directory, bool wholetree) {
    builder_->registerdirectory(directory, wholetree, directorylist, invaliddirectorynames,
                                currenttitle());
}

// The extension filter is refreshed from the decoders before each rebuild, and the current file is
// passed along with the directories and the size limit.
void Tmainform::rebuildlist() {
    filelist_->extensionfilter = internalgv_->extensions();
    builder_->rebuild(directorylist, minimumfilesize, wallpapercontroler_->currentfile);
}

// The screen-sized picture and the current and past pictures are blackened in place, keeping their
// sizes, then handed off as after a change.
void Tmainform::clearwallpaper() {
    fillblack(black_);
    fillblack(wallpapercontroler_->current);
    fillblack(wallpapercontroler_->past);
    handoff();
}

// Only the current loose file can be deleted, and only after confirmation; a change follows at
// once.
void Tmainform::deletecurrent() {
    const std::string file = wallpapercontroler_->currentfile;
    if (!fileexists(file))
        return;
    if (!confirm("Recycle Binに送られます。よろしいですか？", "確認 - confirmation"))
        return;
    platform::sendtorecyclebin(file);
    changewallpaper();
}

// A path with an extension is shown as a picture, and one without is registered as a directory.
// For example, "/p/a.jpg" is shown, while "/p/photos" is registered. When the list was empty
// before, a change follows so the new folder is used at once.
void Tmainform::openpath(const std::string& path) {
    if (!std::filesystem::path(path).extension().empty())
        showfile(path, "");
    else {
        const bool wasempty = filelist_->master().empty();
        registerdirectory(path);
        rebuildlist();
        if (wasempty)
            changewallpaper();
    }
}

// Stops the timer so this runs once, then processes events in 50 ms slices until the controller is
// idle, because closeEvent refuses to close during a change.
void Tmainform::autoclosetick() {
    autoclosetimer_.stop();
    while (!wallpapercontroler_->idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    close();
}

// ---------------------------------------------------------------------------------------------
// Window events

std::int64_t Tmainform::WindowMessage(const platform::tmessage& message) {
    // A surface request refreshes the viewer and hands off the current pair, but only when no
    // changes are pending.
    switch (message.message) {
    case mainmessage::requestsurface:
        viewer_.refresh();
        if (wallpapercontroler_->pendingchanges <= 0)
            handoff();
        return 0;
    case surfacemessage::viewergone:
        SettingsChanged();
        return 0;
    case surfacemessage::close:
        close();
        return 0;
    case rereadmonitormessage:
        readmonitorhandles();
        return 0;
    // Paths handed over from a second start arrive here; an empty text is ignored.
    case mainmessage::openpath:
        if (!message.text.empty())
            openpath(std::string(message.text));
        return 0;
    default:
        return ttransparentprimaryform::WindowMessage(message);
    }
}

// Lays out the gauge and a 2x2 grid of buttons in the right 44 pixels. For width 300 and height
// 32: w is 291, the gauge is 247x30 at (4,1), and the buttons sit at x 256 and 271, y 4 and 16.
void Tmainform::FormResize() {
    const int n = 1;
    const int w = (width() - 5 * n - 4) / n;
    wallpapertitlepanel_->setGeometry(4, 1, std::max(w - 44, 0), std::max(height() - 2, 0));
    const int b = (height() - 24) / 2;
    buttons_[0]->move(width() - 44, b);
    buttons_[1]->move(width() - 29, b);
    buttons_[2]->move(width() - 44, b + 12);
    buttons_[3]->move(width() - 29, b + 12);
}

void Tmainform::closeEvent(QCloseEvent* event) {
    // A close request during a change is refused and the window stays open.
    if (!wallpapercontroler_->idle()) {
        event->ignore();
        return;
    }
    // A close request while a dialog is open (the end of the session, the viewer's close
    // message) closes the dialog first, as its own close button would, then the window.
    if (dialogopen_) {
        event->ignore();
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
        // The close is queued, so it runs after the dialog's own loop has returned and dialogopen_
        // is cleared.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    event->accept();
    // quit is called explicitly because main turns off quitting when the last window closes.
    QCoreApplication::quit();
}

// F1 opens help, Shift+F10 shows the menu at the window's top-left corner, and Escape toggles
// hiding.
void Tmainform::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        action("help")->trigger();
    } else if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        refreshmenu();
        menu_->menu().popup(mapToGlobal(QPoint(0, 0)));
    } else if (event->key() == Qt::Key_Escape) {
        action("hide")->trigger();
    } else {
        ttransparentprimaryform::keyPressEvent(event);
    }
}

void Tmainform::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Stores the cursor's offset from the frame's corner, so mouseMoveEvent keeps the same
        // grip point while dragging.
        dragorigin_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    ttransparentprimaryform::mousePressEvent(event);
}

void Tmainform::mouseMoveEvent(QMouseEvent* event) {
    // Moves follow only the left button and are ignored while the window's position is locked.
    if ((event->buttons() & Qt::LeftButton) && !lockmove())
        move(event->globalPosition().toPoint() - dragorigin_);
}

void Tmainform::contextMenuEvent(QContextMenuEvent* event) {
    refreshmenu();
    menu_->menu().popup(event->globalPos());
}

void Tmainform::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tmainform::dropEvent(QDropEvent* event) {
    // Only local files are opened, each as in openpath; the drop is accepted even when none were
    // local.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            openpath(url.toLocalFile().toStdString());
    event->acceptProposedAction();
}

// The gauge passes its mouse to the window: a press starts a drag, a double click opens the
// directory explorer (left half) or the wallpaper property wizard (right half).
bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
    // refreshmenu runs first so the properties action's enabled state is current. On a 200-wide
    // panel, a double click at x 99 opens the explorer and one at x 100 opens the properties if
    // enabled. The double click is consumed in both cases.
    if (watched == wallpapertitlepanel_ && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        refreshmenu();
        if (mouse->position().x() < wallpapertitlepanel_->width() / 2.0)
            action("explorer")->trigger();
        else if (action("wallpaperproperties")->isEnabled())
            action("wallpaperproperties")->trigger();
        return true;
    }
    return ttransparentprimaryform::eventFilter(watched, event);
}
