/*
 * Brings Qt's X time stamp forward: a hidden window is created, its title changed, and events
 * pumped until the filter sees that window's property notification or half a second passes.
 */
#include "engine/clipboardtime.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <cstdint>
#include <cstring>

namespace {

// Watches for the property notification of one window; the X event is read from its wire
// layout (type 28 = PropertyNotify, window at byte 4).
class tpropertywatch : public QAbstractNativeEventFilter {
public:
    explicit tpropertywatch(std::uint32_t window) : window_(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || message == nullptr)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(message);
        std::uint32_t window = 0;
        std::memcpy(&window, bytes + 4, sizeof window);
        // The mask drops the high bit that the X protocol sets on events delivered through
        // SendEvent, so a sent notification counts too.
        if ((bytes[0] & 0x7F) == 28 && window == window_)
            seen = true;
        return false;
    }
    bool seen = false;

private:
    std::uint32_t window_;
};

} // namespace

void freshenclipboardtime() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow window;
    window.create();
    tpropertywatch watch(static_cast<std::uint32_t>(window.winId()));
    // Installed before the title changes, so the notification cannot slip past unwatched.
    qGuiApp->installNativeEventFilter(&watch);
    window.setTitle(QStringLiteral("panorel clipboard time"));
    QElapsedTimer waited;
    waited.start();
    while (!watch.seen && waited.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!watch.seen)
            QThread::msleep(1);
    }
    // Removed while the stack-held filter still exists.
    qGuiApp->removeNativeEventFilter(&watch);
}
