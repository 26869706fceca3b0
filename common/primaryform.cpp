/*
 * Builds main-window behaviour on tadvancedform: the window's stacking and taskbar states are
 * written into its _NET_WM_STATE through XCB, and a notification-area icon stands in for the
 * window while it is hidden. Loaded must run first, because it sets loaded_, builds the icon and
 * reads the stored states; until then applywindowstates and the extra writes of SaveSettings do
 * nothing. shown_ records whether the user has the window shown, and setshown, the show and hide
 * events and window-state changes keep it current. closing_ stops the hide that comes with closing
 * from raising the icon or starting the minimising fallback.
 */
#include "common/primaryform.h"

#include "common/versiondialogs.h"
#include "common/xconnection.h"
#include "platform/applicationdirectory.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The tip of the notification icon holds at most 63 characters.
constexpr int tiplength = 63;

// The root window of the first screen, or 0 when the setup lists none.
xcb_window_t rootof(xcb_connection_t* c) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem ? screens.data->root : 0;
}

// Sets or clears one _NET_WM_STATE entry: on a mapped window by asking the window manager (the
// window's own property is the manager's then), on an unmapped one in the property itself,
// which the toolkit keeps when it maps the window.
void setnetwmstate(xcb_window_t window, const char* name, bool on, bool mapped) {
    xcb_connection_t* c = xconnection();
    if (!c || !window)
        return;
    const xcb_atom_t state = internatom(c, "_NET_WM_STATE");
    const xcb_atom_t entry = internatom(c, name);
    if (mapped) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = state;
        message.data.data32[0] = on ? 1 : 0; // add or remove
        message.data.data32[1] = entry;
        message.data.data32[3] = 1; // asked by an application
        // Sent to the root window with the substructure masks, as EWMH requires of a state
        // request, so that the window manager receives it.
        xcb_send_event(c, 0, rootof(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        std::vector<xcb_atom_t> atoms;
        // Reads up to 1024 atoms of the current list; a missing or malformed property counts as
        // empty.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // For format 32 the value length is in bytes, four per atom.
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // The entry is removed before it may be added back, so it is never listed twice.
        std::erase(atoms, entry);
        if (on)
            atoms.push_back(entry);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    // Flushes so the request reaches the server at once.
    xcb_flush(c);
}

} // namespace

tprimaryform::tprimaryform(std::string name, std::string publication, QWidget* parent,
                           Qt::WindowFlags flags)
    : tadvancedform(std::move(name), std::move(publication), parent, flags) {
    startminimized = QCoreApplication::arguments().contains(QStringLiteral("-iconic"));
}

// closing_ is set first so that the hide during teardown shows no icon and starts no minimising;
// the icon is hidden before it is destroyed.
tprimaryform::~tprimaryform() {
    closing_ = true;
    SaveSettings();
    if (tray_)
        tray_->hide();
    tray_.reset();
}

void tprimaryform::Loaded() {
    tadvancedform::Loaded();
    // loaded_ is set before the states below are read, because applywindowstates does nothing
    // until it is true.
    loaded_ = true;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // For an executable named Viewer.bin this is viewer.html in the application directory.
    helpfile_ = platform::applicationdirectory() / (program.toLower().toStdString() + ".html");
    if (versiondialogalias)
        setWindowTitle(QString::fromStdString(versiondialogalias->ApplicationTitle));

    // Without an icon of the About component the emblem stands in: an icon the desktop cannot
    // show would leave a hidden window out of reach.
    tray_ = std::make_unique<QSystemTrayIcon>();
    QIcon icon = versiondialogalias ? versiondialogalias->SmallIcon : QIcon();
    tray_->setIcon(icon.isNull() ? QIcon(tversiondialogs::emblem(16)) : icon);
    tray_->setToolTip(QString::fromStdString(tiptext()).left(tiplength));
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) { trayactivated(reason); });

    // The setters return early when the stored value equals the default false, so both states are
    // applied once more explicitly; with taskbarvisible false this writes the skip-taskbar entry.
    setstayontop(profile().readbool("stayontop", false));
    settaskbarvisible(profile().readbool("taskbarvisible", false));
    applywindowstates();
}

std::string tprimaryform::tiptext() const {
    if (!versiondialogalias)
        return {};
    return versiondialogalias->ApplicationTitle + " " + versiondialogalias->VersionValue;
}

void tprimaryform::setstayontop(bool value) {
    if (value == stayontop_)
        return;
    stayontop_ = value;
    applywindowstates();
}

void tprimaryform::settaskbarvisible(bool value) {
    if (value == taskbarvisible_)
        return;
    taskbarvisible_ = value;
    applywindowstates();
}

void tprimaryform::applywindowstates() {
    if (!loaded_ || !isWindow())
        return;
    // winId() gives the native window, creating it if needed. Whether the window is mapped decides
    // between a request to the window manager and a direct property write.
    const bool mapped = windowHandle() && windowHandle()->isVisible();
    const auto window = static_cast<xcb_window_t>(winId());
    setnetwmstate(window, "_NET_WM_STATE_ABOVE", stayontop_, mapped);
    setnetwmstate(window, "_NET_WM_STATE_SKIP_TASKBAR", !taskbarvisible_, mapped);
}

void tprimaryform::ApplicationActivated() {
    applywindowstates();
}

void tprimaryform::ApplicationDeactivated() {
    applywindowstates();
}

void tprimaryform::showtrayicon(bool visible) {
    if (!tray_)
        return;
    if (visible) {
        // The tip is refreshed each time the icon is shown and cut to tiplength characters.
        tray_->setToolTip(QString::fromStdString(tiptext()).left(tiplength));
        tray_->show();
    } else {
        tray_->hide();
    }
}

void tprimaryform::setshown(bool shown) {
    // shown_ takes the new state before the events this call causes arrive.
    shown_ = shown;
    if (shown) {
        // showNormal also clears the minimised state, which show alone would keep.
        if (isMinimized())
            showNormal();
        else
            show();
        raise();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        showtrayicon(true); // also for a window that was never shown
    } else {
        showMinimized(); // no notification area: the taskbar keeps the way back
    }
}

void tprimaryform::showEvent(QShowEvent* event) {
    tadvancedform::showEvent(event);
    // Spontaneous shows come from the window system, so only the program's own shows count. A
    // minimised show, such as the fallback's, leaves shown_ false.
    if (event->spontaneous())
        return;
    if (!isMinimized())
        shown_ = true;
    applywindowstates();
    showtrayicon(false);
}

void tprimaryform::hideEvent(QHideEvent* event) {
    tadvancedform::hideEvent(event);
    // Hides made by the window system, and hides during closing, are ignored.
    if (event->spontaneous() || closing_)
        return;
    shown_ = false;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        showtrayicon(true);
    } else {
        // Hidden without a notification area there would be no way back: minimise instead.
        QTimer::singleShot(0, this, [this] {
            if (!closing_ && !shown_ && !isVisible())
                showMinimized();
        });
    }
}

bool tprimaryform::event(QEvent* event) {
    const bool result = tadvancedform::event(event);
    // An accepted close sets closing_ before the hide that follows it.
    if (event->type() == QEvent::Close && event->isAccepted())
        closing_ = true;
    // Restored by the user (from the taskbar after the minimising fallback): shown again.
    if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized())
        shown_ = true;
    return result;
}

void tprimaryform::trayactivated(int reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (!loaded_ || !isEnabled())
            return;
        activateWindow();
        QCoreApplication::processEvents();
        // Toggles the window: one on screen and not minimised is hidden, and any other is shown.
        setshown(!(isVisible() && !isMinimized()));
        break;
    case QSystemTrayIcon::Context:
        if (!isEnabled())
            return;
        QCoreApplication::processEvents();
        if (popupmenu)
            popupmenu->popup(QCursor::pos());
        break;
    default:
        break;
    }
}

void tprimaryform::SaveSettings() {
    tadvancedform::SaveSettings();
    // Before Loaded only the base settings are written, so the defaults do not overwrite stored
    // values.
    if (!loaded_)
        return;
    profile().writebool("stayontop", stayontop_);
    profile().writebool("taskbarvisible", taskbarvisible_);
    profile().writebool("visible", shown_);
}

void tprimaryform::ShowAtStart() {
    const bool visible = profile().readbool("visible", true);
    // A stored hidden state or -iconic starts the window in the notification area, or minimised
    // where there is none.
    setshown(visible && !startminimized);
    // FirstRun runs only while firstboot is unset or true; the flag is then cleared and saved at
    // once.
    if (profile().readbool("firstboot", true)) {
        firstrunran_ = true;
        FirstRun();
        profile().writebool("firstboot", false);
        profile().save();
    }
}

bool tprimaryform::showhelp() {
    std::error_code error;
    // The error_code form reports a failure as false instead of throwing.
    if (std::filesystem::is_regular_file(helpfile_, error)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(helpfile_.string())));
        return true;
    }
    // The box says in Japanese that the help file cannot be found, with the path on the next line.
    QMessageBox::warning(this, QStringLiteral("失敗 - Failure"),
                         QStringLiteral("ヘルプファイルが見つかりません。\n") +
                             QString::fromStdString(helpfile_.string()));
    return false;
}
