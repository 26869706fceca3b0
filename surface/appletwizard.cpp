/*
 * Builds the applet property wizard: an introduction page and a page for the falling petals, with
 * a choice for their count and one for showing them. Each choice writes the shared settings on the
 * timer thread, so the change shows at once. The settings are captured by reference and must
 * outlive the window.
 */
#include "surface/appletwizard.h"

#include "surface/surfacerenderer.h"
#include "surface/surfacesettings.h"
#include "surface/wizardpage.h"

#include "platform/timerex.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QScreen>

#include <array>

namespace {

constexpr std::array<int, 5> petalcounts = {4, 8, 16, 32, 64};

} // namespace

int Tappletpropertywizardform::petalsofindex(int index) {
    // Any index outside the five choices, such as -1 for no selection, gives 32 petals.
    return index >= 0 && index < static_cast<int>(petalcounts.size())
               ? petalcounts[static_cast<std::size_t>(index)]
               : 32;
}

Tappletpropertywizardform::Tappletpropertywizardform(tsurfacerenderer&, tsurfacesettings& settings,
                                                     QWidget* parent)
    : twizardframe(QStringLiteral("アプレットプロパティウィザード - Applet Propety Wizard"),
                   QStringLiteral("Applet: "), "profile_appletpropertywizardform", 1,
                   tlastpagerange::clamptolast, parent) {
    addpage("導入", wizardpage("アプレットプロパティウィザードへようこそ。\n\n"
                               "壁紙の上で動く飾り（アプレット）の設定を変更できます。"
                               "変更はその場で画面に反映されます。"));
    QFormLayout* form = nullptr;
    QWidget* sakura = wizardpage("画面に舞い散る桜の花びらです。", &form);
    // Stays -1 when the current count is not one of the offered five.
    int current = -1;
    for (std::size_t i = 0; i < petalcounts.size(); ++i)
        if (petalcounts[i] == settings.sakuracount)
            current = static_cast<int>(i);
    // The petals are moved and drawn on the timer thread.
    addchoices(form, "最大数(&C)", "sakuracountcombo", {"4", "8", "16", "32", "64"}, current,
               [&settings](int index) {
                   // The setting is written on the thread that moves and draws the petals, so that
                   // thread never reads it halfway through a change.
                   platform::runontimerthread(
                       [&settings, index] { settings.sakuracount = petalsofindex(index); });
               });
    addchoices(form, "表示(&E)", "sakuracombo", {"しない", "する"}, settings.sakuraenabled ? 1 : 0,
               [&settings](int index) {
                   platform::runontimerthread(
                       [&settings, index] { settings.sakuraenabled = index == 1; });
               });
    addpage("さくら", sakura);

    openlastpage();
    // The window is centred on the primary screen, and stays where it is when there is no screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QRect(QPoint(), sizeHint()).center());
}
