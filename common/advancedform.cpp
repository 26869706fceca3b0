/*
 * Implements the base window: Loaded() restores bounds and lock state from the profile store, and
 * move and resize events, the keyboard handler and holdlockedplace() together keep a locked window
 * in place. One tformhooks object per application, found again by its object name among the
 * application's children, holds what the forms share. That is the notifier that pumps the message
 * port, the native X event filter that turns a new root background into SettingsChanged() on every
 * form, and the forwarding of activation changes to the most recently created form. A form must be
 * constructed, then call Loaded(); the destructor saves only when Loaded() has made the profile.
 */
#include "common/advancedform.h"

#include "common/xconnection.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Message number that WindowMessage() answers with SettingsChanged().
constexpr std::uint32_t wmwininichange = 0x001A;
// Lower bound for a side in restored bounds, keyboard resizing and the unlocked minimum size.
constexpr int minimumside = 16;
// Larger coordinates or sizes than X can address come from a damaged profile.
constexpr int largestcoordinate = 32767;
// How often in a row a locked window is put back before the window manager is left to win.
constexpr int putbacklimit = 4;
// Object name that marks the hooks child so that of() finds the same instance on every call.
const char* const hooksname = "tadvancedform-hooks";

// The application-wide state behind the forms, kept as a child of the application object: the
// hooks that the most recently created advanced form holds, the one watcher of the message
// port that every form of the thread shares, and the watch on the root window's background
// (a new wallpaper is the settings change the forms care about).
class tformhooks : public QObject, public QAbstractNativeEventFilter {
public:
    // The notifier watches the message port's descriptor, and each time it is readable the port is
    // pumped, so messages reach every form's handler without a per-form watcher.
    explicit tformhooks(QCoreApplication* application) : QObject(application) {
        setObjectName(QString::fromLatin1(hooksname));
        if (auto* gui = qobject_cast<QGuiApplication*>(application))
            connect(gui, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) { statechanged(state); });
        notifier = std::make_shared<QSocketNotifier>(platform::tmessageport::current().fd(),
                                                     QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated,
                [] { platform::tmessageport::current().pump(); });
        watchroot();
    }
    ~tformhooks() override {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    // Linear search of the application's children; the first call creates the hooks, parented to
    // the application, so they are destroyed with it.
    static tformhooks& of(QCoreApplication* application) {
        for (QObject* child : application->children())
            if (child->objectName() == QLatin1String(hooksname))
                return *static_cast<tformhooks*>(child);
        return *new tformhooks(application); // owned by the application object
    }
    // Null when no application object exists yet; forms built then take no hooks.
    static tformhooks* find() {
        QCoreApplication* application = QCoreApplication::instance();
        return application ? &of(application) : nullptr;
    }

    // Always answers false so the toolkit still handles every event. Masking with 0x7F clears the
    // bit X sets on events sent by other clients, so such notifications count too.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || rootbackgroundatom == XCB_ATOM_NONE)
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->window == root && notify->atom == rootbackgroundatom)
            // After the event is handled: a form may paint while it recaptures.
            QTimer::singleShot(0, this, [] { settingschanged(); });
        return false;
    }

    // Reaches every top-level advanced form, not only the hook owner.
    static void settingschanged() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<tadvancedform*>(widget))
                form->SettingsChanged();
    }

    QPointer<tadvancedform> owner;
    std::function<void(const std::string&)> failurehandler;
    std::shared_ptr<QSocketNotifier> notifier;

private:
    // Only the active and inactive states are forwarded, and only while an owner lives.
    void statechanged(Qt::ApplicationState state) {
        if (!owner)
            return;
        if (state == Qt::ApplicationActive)
            owner->ApplicationActivated();
        else if (state == Qt::ApplicationInactive)
            owner->ApplicationDeactivated();
    }

    // Asks for property changes of the root window, keeping what the toolkit already asked for.
    void watchroot() {
        // Without a connection or a screen the filter is never installed, and rootbackgroundatom
        // stays none, which the filter also checks.
        xcb_connection_t* c = xconnection();
        if (!c)
            return;
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (!screens.rem)
            return;
        root = screens.data->root;
        rootbackgroundatom = internatom(c, "_XROOTPMAP_ID");
        // Changing the event mask replaces this client's whole mask, so the current mask is read
        // first and the property-change bit added; a failed reply leaves just that bit.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        const std::uint32_t mask =
            (attributes ? attributes->your_event_mask : 0u) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    xcb_window_t root = 0;
    xcb_atom_t rootbackgroundatom = XCB_ATOM_NONE;
};

// Example: a stored left of 40000 fails and the default left is used.
bool sanecoordinate(std::int32_t value) {
    return value >= -largestcoordinate && value <= largestcoordinate;
}

// Example: a stored width of 10 fails and max(default width, 16) is used instead.
bool saneside(std::int32_t value) {
    return value >= minimumside && value <= largestcoordinate;
}

} // namespace

tadvancedform::tadvancedform(std::string name, std::string publication, QWidget* parent,
                             Qt::WindowFlags flags)
    : QWidget(parent, flags), name_(std::move(name)), publicationname_(std::move(publication)) {
    setObjectName(QString::fromStdString(name_));
    setMinimumSize(minimumside, minimumside);
    window_.sethandler([this](const platform::tmessage& m) { return WindowMessage(m); });
    // The newest form takes the hooks and drops any failure handler its predecessor installed; it
    // also keeps a share of the notifier.
    if (tformhooks* hooks = tformhooks::find()) {
        hooks->owner = this;
        hooks->failurehandler = nullptr;
        notifier_ = hooks->notifier;
    }
}

// Clears the hooks whichever form owns them. The qualified call runs the base SaveSettings(),
// since an override is out of reach here.
tadvancedform::~tadvancedform() {
    if (tformhooks* hooks = tformhooks::find()) {
        hooks->owner = nullptr;
        hooks->failurehandler = nullptr;
    }
    window_.sethandler({});
    if (profile_)
        tadvancedform::SaveSettings();
}

void tadvancedform::Loaded() {
    if (!publicationname_.empty())
        publication_ = platform::twindowpublication(publicationname_, window_.handle());
    profile_ = std::make_unique<tprofiler>("profile_" + name_);
    // Called before the bounds are applied, so defaultbounds are the design-time bounds and serve
    // as the fallback for each rejected value.
    RecordBounds();
    const std::int32_t left = profile_->readinteger("left", defaultbounds.left);
    const std::int32_t top = profile_->readinteger("top", defaultbounds.top);
    const std::int32_t width = profile_->readinteger("clientwidth", defaultbounds.clientwidth);
    const std::int32_t height = profile_->readinteger("clientheight", defaultbounds.clientheight);
    move(sanecoordinate(left) ? left : defaultbounds.left,
         sanecoordinate(top) ? top : defaultbounds.top);
    resize(saneside(width) ? width : std::max(defaultbounds.clientwidth, minimumside),
           saneside(height) ? height : std::max(defaultbounds.clientheight, minimumside));
    // The lock is read only after the restored place and size are applied, so the lock captures
    // them.
    keeponscreen();
    setlockmove(profile_->readbool("lockmove", false));
    FormResize();
}

void tadvancedform::RecordBounds() {
    defaultbounds = {x(), y(), width(), height()};
}

void tadvancedform::SaveSettings() {
    if (!profile_)
        return;
    profile_->writeinteger("left", x());
    profile_->writeinteger("top", y());
    profile_->writeinteger("clientwidth", width());
    profile_->writeinteger("clientheight", height());
    profile_->writebool("lockmove", lockmove_);
}

void tadvancedform::setlockmove(bool value) {
    lockmove_ = value;
    // Unlocking resets the limits that setFixedSize() imposed; locking resets the put-back count
    // either way.
    putbacks_ = 0;
    if (value) {
        lockedpos_ = pos();
        lockedsize_ = size();
        // A fixed size also tells the window manager not to offer resizing.
        setFixedSize(lockedsize_);
    } else {
        setMinimumSize(minimumside, minimumside);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void tadvancedform::keeponscreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    // A window touching any screen is left where it is.
    const QRect frame(pos(), size());
    for (QScreen* screen : screens)
        if (screen->geometry().intersects(frame))
            return;
    const auto distance = [&](QScreen* screen) {
        const QPoint d = screen->geometry().center() - frame.center();
        // 64-bit arithmetic, since a squared distance up to about 65534² overflows 32 bits.
        return std::int64_t(d.x()) * d.x() + std::int64_t(d.y()) * d.y();
    };
    QScreen* nearest = *std::min_element(screens.begin(), screens.end(), [&](auto* a, auto* b) {
        return distance(a) < distance(b);
    });
    const QRect area = nearest->availableGeometry();
    // The std::max keeps clamp's upper bound at least the lower one when the window is wider than
    // the area. Example: area 0..1919, width 800, left 3000 gives clamp(3000, 0, 1120) = 1120.
    move(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - width())),
         std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
}

// Every message is answered 0, including the settings change.
std::int64_t tadvancedform::WindowMessage(const platform::tmessage& message) {
    if (message.message == wmwininichange)
        SettingsChanged();
    return 0;
}

void tadvancedform::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        break;
    }
    // Arrows without Ctrl or Alt, and other keys, go to the base; arrows with them are consumed
    // even while locked.
    if ((dx == 0 && dy == 0) || !(control || alt)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (lockmove_)
        return;
    // With both Ctrl and Alt the window moves and resizes. Example: Alt+Shift+Up on a 16-high
    // window stays 16 high.
    const int step = (modifiers & Qt::ShiftModifier) ? 4 : 1;
    if (control)
        move(x() + dx * step, y() + dy * step);
    if (alt)
        resize(std::max(minimumside, width() + dx * step),
               std::max(minimumside, height() + dy * step));
}

void tadvancedform::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Child widgets and unlocked windows are not held.
    if (!lockmove_ || !isWindow())
        return;
    // Moves the program makes arrive at once; the user's drags and window-manager moves arrive
    // from the window system.
    if (event->spontaneous()) {
        // Arriving back at the locked place ends a run of put-backs.
        if (pos() != lockedpos_)
            holdlockedplace();
        else
            putbacks_ = 0;
    } else {
        // A move the program makes becomes the new locked place.
        lockedpos_ = pos();
    }
}

void tadvancedform::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (lockmove_ && isWindow()) {
        // A program resize while locked becomes the new fixed size; FormResize() runs on every
        // resize, locked or not.
        if (event->spontaneous() && size() != lockedsize_) {
            holdlockedplace();
        } else if (!event->spontaneous() && size() != lockedsize_) {
            lockedsize_ = size();
            setFixedSize(lockedsize_);
        }
    }
    FormResize();
}

void tadvancedform::holdlockedplace() {
    // At most one put-back is queued, and after four in a row the window manager's place stands
    // until the window returns to the locked place or the lock is set again.
    if (putbackpending_ || putbacks_ >= putbacklimit)
        return;
    ++putbacks_;
    putbackpending_ = true;
    // Deferred so the window system's move or resize is complete first. The lock is checked again
    // because it may be lifted before the timer fires.
    QTimer::singleShot(0, this, [this] {
        putbackpending_ = false;
        if (!lockmove_)
            return;
        if (size() != lockedsize_)
            resize(lockedsize_);
        if (pos() != lockedpos_)
            move(lockedpos_);
    });
}

// Null without an application or once the owner is destroyed (the guarded pointer clears itself).
tadvancedform* tadvancedform::hookowner() {
    tformhooks* hooks = tformhooks::find();
    return hooks ? hooks->owner.data() : nullptr;
}

// Ignored while no form owns the hooks.
void tadvancedform::setfailurehandler(std::function<void(const std::string&)> handler) {
    if (tformhooks* hooks = tformhooks::find(); hooks && hooks->owner)
        hooks->failurehandler = std::move(handler);
}

// The installed handler takes precedence over the message box; either way the failure counts as
// handled.
bool tadvancedform::handlefailure(const std::string& componentname) {
    tformhooks* hooks = tformhooks::find();
    if (!hooks || !hooks->owner)
        return false;
    if (hooks->failurehandler)
        hooks->failurehandler(componentname);
    else
        reportfailure(componentname);
    return true;
}

// A modal box parented to the hook owner, or to none when there is no owner; it returns only after
// the user closes it.
void tadvancedform::reportfailure(const std::string& componentname) {
    const QString title = QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Information,
                    QStringLiteral("例外 - Exception in '") + title + QLatin1Char('\''),
                    QLatin1Char('\'') + title + QStringLiteral("' 所有のオブジェクト '") +
                        QString::fromStdString(componentname) +
                        QStringLiteral("' で例外が発生しました。"),
                    QMessageBox::Ok, hookowner());
    box.exec();
}
