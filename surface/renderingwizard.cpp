/*
 * Builds the rendering wizard's pages: an introduction, frame rates, wallpaper motion with a
 * stacked sub-page for each motion, screen effects, and background colour. Each page's controls
 * are made with addchoices, which is given the current setting as the starting index and a handler
 * for later choices. Each handler passes a change to live, which runs it on the timer thread with
 * the renderer and the settings. Some changes only write a settings field, and others go through a
 * renderer method so the renderer can act on them.
 */
#include "surface/renderingwizard.h"

#include "surface/surfacerenderer.h"
#include "surface/surfacesettings.h"
#include "surface/wizardpage.h"

#include "platform/timerex.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>
#include <functional>

namespace {

// Ordered like the "スタンダード(&F)" items, so a combo index is an index into this array.
constexpr std::array<int, 5> standardrates = {10, 15, 20, 30, 60};
// Revolutions per minute, ordered like each roll combo's eight items: index 3 is one turn a
// minute.
constexpr std::array<double, 8> rollrates = {0, 0.25, 0.5, 1, 2, 4, 8, 16};

// Linear search that returns the first matching index, or -1 when the value is not in the array.
template <class T, std::size_t N> int indexof(const std::array<T, N>& values, T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Index 0 maps to 0, 1 to 2 and 2 to 1, and anything else maps to 0. Because the mapping is its
// own inverse, motionofmode mirrors it.
int Trenderingpropertywizardform::modeofmotion(int index) {
    return index == 1 ? 2 : index == 2 ? 1 : 0;
}

int Trenderingpropertywizardform::motionofmode(int mode) {
    return mode == 2 ? 1 : mode == 1 ? 2 : 0;
}

Trenderingpropertywizardform::Trenderingpropertywizardform(tsurfacerenderer& renderer,
                                                           tsurfacesettings& settings,
                                                           QWidget* parent)
    : twizardframe(QStringLiteral("レンダリングプロパティウィザード - Rendering Propety Wizard"),
                   QStringLiteral("Rendering: "), "profile_renderingpropertywizardform", 1,
                   tlastpagerange::clamptolast, parent) {
    // The renderer and the settings it reads belong to the timer thread.
    // The renderer and the settings it reads belong to the timer thread.
    auto live = [r = &renderer,
                 s = &settings](std::function<void(tsurfacerenderer&, tsurfacesettings&)> change) {
        // Only the two pointers are copied into live, so each handler can copy live cheaply. The
        // change itself runs inside the timer thread's call.
        platform::runontimerthread([&] { change(*r, *s); });
    };
    // Turns a bool setting into a combo index, where 0 is the first item and 1 the second.
    auto bit = [](bool value) { return value ? 1 : 0; };
    // Each wizardpage call sets this to the new page's form layout, so the following addchoices
    // calls fill that page.
    QFormLayout* form = nullptr;

    addpage("導入", wizardpage("レンダリングプロパティウィザードへようこそ。\n\n"
                               "壁紙の動き、画面のエフェクト、背景の色などを変更できます。"
                               "変更はその場で画面に反映されます。"));

    QWidget* rates = wizardpage("壁紙を描き直す回数（1秒あたり）です。ハイスピードは"
                                "壁紙の切り替えなどのエフェクトの間に使われます。",
                                &form);
    // For example, an fps of 30 gives index 3. An fps missing from the list, such as 25, gives -1,
    // and the combo then shows 15 (index 1) without changing the setting until a choice is made.
    const int standard = indexof(standardrates, settings.fps);
    addchoices(form, "スタンダード(&F)", "fpscombo", {"10", "15", "20", "30", "60"},
               standard < 0 ? 1 : standard, [live](int index) {
                   live([index](tsurfacerenderer& r, tsurfacesettings& s) {
                       s.fps = standardrates[static_cast<std::size_t>(index)];
                       // While rendering is paused the rate applies when it resumes.
                       if (r.renderenabled())
                           r.settarget(s.fps);
                   });
               });
    // Any stored high-speed rate other than 30 is shown as 60.
    addchoices(form, "ハイスピード(&G)", "highspeedcombo", {"30", "60"},
               settings.highspeedfps == 30 ? 0 : 1, [live](int index) {
                   live([index](tsurfacerenderer&, tsurfacesettings& s) {
                       s.highspeedfps = index == 0 ? 30 : 60;
                   });
               });
    addpage("フレームレート", rates);

    QWidget* wallpaper = wizardpage("壁紙の動きを選びます。", &form);
    // The combo is kept so the stacked pages can start on its initial choice. Each later choice
    // stores the renderer's mode number and switches the shown sub-page.
    motion_ = addchoices(form, "動き(&A)", "motioncombo",
                         {"2Dエミュレート", "フリーロール", "カーソルトレース"},
                         motionofmode(settings.wallpaperrenderingmode), [this, live](int index) {
                             live([index](tsurfacerenderer&, tsurfacesettings& s) {
                                 s.wallpaperrenderingmode = modeofmotion(index);
                             });
                             // Sub-pages are added in the combo's order (2D, free roll, cursor
                             // trace), so the combo index is also the page index.
                             motionpages_->setCurrentIndex(index);
                         });
    motionpages_ = new QStackedWidget;
    motionpages_->setObjectName("motionpages");
    motionpages_->addWidget(wizardpage("壁紙は回転せず、平面のまま表示されます。"));
    {
        QFormLayout* roll = nullptr;
        QWidget* freeroll = wizardpage("壁紙が一定の速さで回り続けます。", &roll);
        // A pointer to a member lets one loop build all three axis combos.
        struct taxis {
            const char* caption;
            const char* name;
            double tsurfacesettings::*rate;
        };
        for (const taxis& axis :
             {taxis{"X軸ロール速(&X)", "xrollcombo", &tsurfacesettings::xrollrate},
              taxis{"Y軸ロール速(&Y)", "yrollcombo", &tsurfacesettings::yrollrate},
              taxis{"Z軸ロール速(&Z)", "zrollcombo", &tsurfacesettings::zrollrate}}) {
            // The member pointer is copied so the handlers capture it by value and never hold a
            // reference to the loop's temporary list.
            const auto rate = axis.rate;
            addchoices(roll, axis.caption, axis.name,
                       {"無回転", "0.25回転／分", "0.5回転／分", "1回転／分", "2回転／分",
                        "4回転／分", "8回転／分", "16回転／分"},
                       indexof(rollrates, settings.*rate), [live, rate](int index) {
                           live([index, rate](tsurfacerenderer& r, tsurfacesettings& s) {
                               s.*rate = rollrates[static_cast<std::size_t>(index)];
                               // After a rate is written, the renderer is told to take up the new
                               // roll rates.
                               r.setrollrates();
                           });
                       });
        }
        addchoices(roll, "回転方向(&D)", "directioncombo", {"向かって左", "向かって右"},
                   bit(settings.wallpaperfreerolldirection == 1), [live](int index) {
                       live([index](tsurfacerenderer&, tsurfacesettings& s) {
                           s.wallpaperfreerolldirection = index;
                       });
                   });
        addchoices(
            roll, "裏面処理(&R)", "reversecombo", {"シングル", "ダブル"},
            bit(settings.reversemode == 1), [live](int index) {
                live([index](tsurfacerenderer&, tsurfacesettings& s) { s.reversemode = index; });
            });
        motionpages_->addWidget(freeroll);
    }
    motionpages_->addWidget(wizardpage("壁紙がマウスカーソルの位置に向かって傾きます。"));
    // Matches the sub-page to the motion that was shown at start.
    motionpages_->setCurrentIndex(motion_->currentIndex());
    // The whole stack becomes one full-width row of the wallpaper page's form.
    form->addRow(motionpages_);
    addpage("壁紙", wallpaper);

    QWidget* effects = wizardpage("画面全体にかけるエフェクトです。", &form);
    struct teffect {
        const char* caption;
        const char* name;
        bool tsurfacesettings::*flag;
    };
    for (const teffect& effect :
         {teffect{"残像(&S)", "shadowingcombo", &tsurfacesettings::shadowing},
          teffect{"リヴァイアスモニタ(&R)", "ryviuscombo", &tsurfacesettings::ryviusmonitor},
          teffect{"シェーディング(&H)", "shadingcombo", &tsurfacesettings::shading},
          teffect{"ノイズ(&N)", "noisecombo", &tsurfacesettings::greennoise},
          teffect{"ワイヤードテクスチャ(&I)", "wiredtexturecombo",
                  &tsurfacesettings::wiredtexture}}) {
        // Copied for the same reason as the roll rate's member pointer above.
        const auto flag = effect.flag;
        addchoices(form, effect.caption, effect.name, {"なし", "あり"}, bit(settings.*flag),
                   [live, flag](int index) {
                       live([index, flag](tsurfacerenderer&, tsurfacesettings& s) {
                           // Index 1 ("あり") turns the effect on; index 0 turns it off.
                           s.*flag = index == 1;
                       });
                   });
    }
    // Wireframe is read from the renderer and set through it, not through a settings field.
    addchoices(
        form, "ワイヤーフレーム(&W)", "wireframecombo", {"なし", "あり"}, bit(renderer.wireframe()),
        [live](int index) {
            live([index](tsurfacerenderer& r, tsurfacesettings&) { r.setwireframe(index == 1); });
        });
    addpage("スクリーンエフェクト", effects);

    QWidget* back = wizardpage("壁紙の後ろの色です。", &form);
    addchoices(
        form, "バックカラー(&B)", "backcolorcombo", {"黒", "デスクトップカラーを取得"},
        bit(settings.backcolormethod == 1), [live](int index) {
            // The chosen method goes to the renderer instead of being written into the settings
            // directly.
            live([index](tsurfacerenderer& r, tsurfacesettings&) { r.setbackcolormethod(index); });
        });
    addpage("バックカラー", back);

    openlastpage();
    // Centres the wizard on the primary screen. With no screen, the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QRect(QPoint(), sizeHint()).center());
}
