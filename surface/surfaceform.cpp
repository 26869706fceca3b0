/*
 * Runs the viewer's window: a frameless window that stays below the others, never takes focus, and
 * holds an OpenGL scene window driven by a TVexel device and a tsurfacerenderer. Work for the
 * renderer is handed to the timer thread through ontimerthread. The renderer's hooks, which arrive
 * on that thread, are carried back to the window with queued calls. Pictures, sounds and commands
 * from other programs come through receiver_ and WindowMessage. Start-up runs in three steps: the
 * constructor, then boot, then the device's OnInit. Closing is in two stages: the first close
 * plays an effect, and the close timer that follows closes for real.
 */
#include "surface/surfaceform.h"

#include "surface/appletwizard.h"
#include "surface/renderingwizard.h"
#include "surface/surfacemessages.h"

#include "common/diagnosticlines.h"
#include "platform/desktopcolor.h"
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/soundplayer.h"
#include "platform/timerex.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {

// Interns an atom, creating it if it does not exist yet, because only_if_exists is 0. A failed
// request gives XCB_ATOM_NONE. The reply is released with free, as xcb requires.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

// Wraps any callable in a std::function so lambdas of any type can go to runontimerthread.
template <class F> void Tsurfaceform::ontimerthread(F work) {
    platform::runontimerthread(std::function<void()>(work));
}

// The window flags keep the form frameless, below other windows and out of the focus chain.
Tsurfaceform::Tsurfaceform()
    : tadvancedform("surfaceform", viewerpublication, nullptr,
                    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                        Qt::WindowDoesNotAcceptFocus),
      receiver_(slots_) {
    setWindowTitle(QStringLiteral("Vantora Orbel Surface"));
    // The caption is also the text other programs read from the published window.
    platform::setwindowtext(handle(), "Vantora Orbel Surface", std::chrono::milliseconds(0));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The scene covers the whole form; nothing of the form itself is ever painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    // The device makes the scene an OpenGL window before it is embedded and created.
    auto scene = std::make_unique<QWindow>();
    // A raw pointer is kept first, because the container then takes ownership of the window.
    scene_ = scene.get();
    vexel_ = std::make_unique<TVexel>(scene_);
    container_ = QWidget::createWindowContainer(scene.release(), this);
    container_->setFocusPolicy(Qt::NoFocus);
    // The filter routes the scene's exposes, presses and keys through eventFilter.
    scene_->installEventFilter(this);
    // Starting size and options for the device; OnInit later sizes the device to the form.
    vexel_->InitialScreenWidth = 320;
    vexel_->InitialScreenHeight = 240;
    vexel_->BackColor = 0;
    vexel_->AutoDisplayModeInitialize = false;
    vexel_->DisableScreenSaver = true;
    vexel_->Use3D = true;
    vexel_->D3DOptions = MakeZBuffer;
    vexel_->VsyncAtWindowed = false;
    // The renderer shares settings_ and slots_; receiver_ fills the same slots_.
    renderer_ = std::make_unique<tsurfacerenderer>(*vexel_, settings_, slots_);
    // The destructor resets renderer_ before vexel_, so a late destroy callback finds it null and
    // skips the release.
    vexel_->OnDestroy = [this](TVexel&) {
        if (renderer_)
            renderer_->release();
    };

    // The renderer's hooks arrive on the timer thread; what touches the window is carried over.
    renderer_->onclosetimer = [this] {
        // Queued so the QTimer is started on the window's thread, which owns it.
        QMetaObject::invokeMethod(
            this, [this] { closetimer_.start(); }, Qt::QueuedConnection);
    };
    renderer_->onautopopup = [this](bool on) {
        QMetaObject::invokeMethod(
            this, [this, on] { autopopup_ = on; }, Qt::QueuedConnection);
    };
    // Reads the values the cursor timer writes on the window thread.
    renderer_->oncursor = [this](int& x, int& y) {
        x = cursorx_;
        y = cursory_;
    };
    renderer_->ondesktopcolor = [] { return platform::desktopcolor(); };
    // The Varir sound plays from memory, asynchronously, without stopping a sound that is
    // already playing; without a sound device nothing plays and nothing waits.
    renderer_->onplaysound = [](std::span<const std::uint8_t> wav) {
        platform::playsoundmemory(wav, platform::soundasync | platform::soundnostop);
    };

    // The receiver's hooks run on the window thread, where messages arrive.
    receiver_.ontransfercomplete = [this] { transfercomplete(); };
    receiver_.onvarirpicture = [this](std::span<const std::uint8_t> bmp, int w, int h) {
        return renderer_->setvarirpicture(bmp, w, h);
    };
    receiver_.onvarirsound = [this](std::vector<std::uint8_t> wav) {
        // The sound buffer is moved into the renderer on the timer thread.
        ontimerthread([&] { renderer_->setvarirsound(std::move(wav)); });
    };
    receiver_.onsakurapicture = [this](std::span<const std::uint8_t> bmp, int w, int h) {
        return renderer_->setsakurapicture(bmp, w, h);
    };
    // Besides enabling the "クウガ" entry, this flag picks the closing effect in closeEvent.
    receiver_.onvarircommand = [this](bool on) {
        varirenabled_ = on;
        actions_.at("kuugabuttonalias")->setEnabled(on);
    };

    // The close timer starts when the renderer's onclosetimer hook asks for it, and fires two
    // seconds later.
    closetimer_.setInterval(2000);
    QObject::connect(&closetimer_, &QTimer::timeout, [this] { closetimerfired(); });
    updatetexturedelaytimer_.setInterval(1000);
    // Fires once: it stops itself, and then starts the texture change one second after the last
    // transfer.
    QObject::connect(&updatetexturedelaytimer_, &QTimer::timeout, [this] {
        updatetexturedelaytimer_.stop();
        ontimerthread([this] { renderer_->startchange(); });
    });
    // The cursor trace reads the cursor on the timer thread; it is sampled here, often only
    // while that mode is on, so the window thread stays asleep in the other modes.
    cursortimer_.setInterval(250);
    QObject::connect(&cursortimer_, &QTimer::timeout, [this] {
        const bool tracing = settings_.wallpaperrenderingmode == 1;
        // The interval is checked on each tick, so turning cursor trace on takes effect within 250
        // ms.
        cursortimer_.setInterval(tracing ? 20 : 250);
        if (!tracing)
            return;
        // Stored in form coordinates, which are the scene's, because the container covers the
        // form.
        const QPoint p = mapFromGlobal(QCursor::pos());
        cursorx_ = p.x();
        cursory_ = p.y();
    });
    versiondialogs_.ApplicationTitle = "Vantora Orbel Surface";
    versiondialogs_.ApplicationTitlee = "Orbel Surface";
    versiondialogs_.ProjectTitle = "Larkmoor";
    versiondialogs_.VersionValue = "v7.1.1a.95-2000 phase 3";
    // __DATE__ is the compile date of this file.
    versiondialogs_.BuildDateValue = "Build on " __DATE__;
    versiondialogs_.uniquecodelines = 17022;
    versiondialogs_.author = "panorel developers";
    // The menu exists before any message can reach receiver_, whose varir hook looks up a menu
    // entry with at().
    makemenu();
    // Publishes the handle and reads the bounds and the lock; the work area replaces the
    // bounds when the viewer boots.
    Loaded();
}

// Teardown order: stop the timer thread's input, finish the renderer, announce the exit, save,
// then free the renderer before the device.
Tsurfaceform::~Tsurfaceform() {
    // The renderer goes before the scene: nothing the scene reports may reach it any more.
    scene_->removeEventFilter(this);
    cursortimer_.stop();
    // Lets the renderer end its work on its own thread before anything is torn down.
    ontimerthread([this] { renderer_->finish(); });
    slots_.resize(0, 0);
    slots_.resize(1, 0);
    platform::broadcastmessage(surfacemessage::viewergone);
    writeline("{Orbel Surface} - Terminated");
    // The settings are written into the profile first, and then the profile is written out.
    SaveSettings();
    profile().save();
    // The renderer stops its timers and frees its textures and surfaces before the device goes.
    renderer_.reset();
    vexel_.reset();
}

// The form's own settings go first, then the renderer settings into the same profile.
void Tsurfaceform::SaveSettings() {
    tadvancedform::SaveSettings();
    settings_.save(profile());
}

// container_ is null until the constructor creates it.
void Tsurfaceform::FormResize() {
    if (container_)
        container_->setGeometry(rect());
}

// Marks the window as a desktop window for X11 window managers. On other platforms this does
// nothing.
void Tsurfaceform::setdesktoptype() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    // Replaces the property with one 32-bit atom.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()), type,
                        XCB_ATOM_ATOM, 32, 1, &desktop);
    xcb_flush(c);
}

// Covers the screen's work area, or 640×480 with no screen. The native window is created so winId
// is valid, and the type is set before the window is shown and again after.
void Tsurfaceform::boot() {
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 640, 480);
    setGeometry(area);
    create();
    setdesktoptype();
    show();
    setdesktoptype();
    // Runs once the device is ready. It sizes the device to the form, sets up the renderer, asks
    // the published program for a surface, loads the rates, starts the renderer on its thread, and
    // starts cursor sampling.
    vexel_->OnInit = [this](TVexel& device, bool) {
        device.initializewindow(width(), height());
        renderer_->setup();
        platform::sendmessage(platform::readpublishedhandle(panorelpublication),
                              surfacemessage::requestsurface);
        settings_.loadrates(profile());
        ontimerthread([this] { renderer_->start(); });
        cursortimer_.start();
    };
    // When the device's window exists, reads the monitor handles, loads the settings and creates
    // the renderer at the form's size.
    vexel_->windowcreated([this] {
        readmonitorhandles();
        writeline("{Orbel Surface} - Boot up");
        settings_.load(profile());
        renderer_->create(width(), height());
    });
    tobottom();
}

std::int64_t Tsurfaceform::WindowMessage(const platform::tmessage& m) {
    // The receiver gets each message first. A message it handles is answered with its answer and
    // goes no further.
    if (receiver_.handle(m.message, m.wparam, m.lparam))
        return receiver_.answer();
    switch (m.message) {
    // Both close messages go through close(), so they play the closing effect.
    case surfacemessage::close:
    case platform::wmclose:
        close();
        break;
    case surfacemessage::monitorhandles:
        readmonitorhandles();
        break;
    case platform::wmtobottom:
        tobottom();
        break;
    default:
        return tadvancedform::WindowMessage(m);
    }
    return 0;
}

// While rendering, the transfer triggers a breakshot, the automatic popup is turned off, and the
// texture change starts one second later. While paused, the texture is updated at once on this
// thread.
void Tsurfaceform::transfercomplete() {
    if (renderer_->renderenabled()) {
        autopopup_ = false;
        ontimerthread([this] { renderer_->breakshot(); });
        updatetexturedelaytimer_.start();
    } else {
        renderer_->updatetexture();
    }
}

// Clears the busy flag. During closing it plays the final step, tells other programs, allows the
// close and closes. Otherwise it only lowers the window after an effect.
void Tsurfaceform::closetimerfired() {
    effectbusy_ = false;
    closetimer_.stop();
    if (closing_) {
        ontimerthread([this] { renderer_->closetimerfired(true); });
        platform::broadcastmessage(surfacemessage::viewerclosed);
        mayclose_ = true;
        close();
        return;
    }
    ontimerthread([this] { renderer_->closetimerfired(false); });
    tobottom();
}

// Skips the closing effect. Does nothing once closing is already allowed.
void Tsurfaceform::endnow() {
    if (mayclose_)
        return;
    closing_ = true;
    closetimerfired();
}

// A close is refused until mayclose_ is set. The first refused close starts the varir effect when
// varir is enabled, and the blackout effect otherwise. Repeated requests change nothing.
void Tsurfaceform::closeEvent(QCloseEvent* e) {
    if (mayclose_) {
        tadvancedform::closeEvent(e);
        return;
    }
    // The first close request plays the closing effects; the close timer closes for real.
    e->ignore();
    if (!closing_) {
        closing_ = true;
        effectbusy_ = true;
        if (varirenabled_)
            ontimerthread([this] { renderer_->varir(); });
        else
            ontimerthread([this] { renderer_->blackout(); });
    }
}

// Pushes the window back down whenever it is shown, focused or activated.
bool Tsurfaceform::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        tobottom();
        break;
    default:
        break;
    }
    return tadvancedform::event(e);
}

// Events of other objects go to the base class. Events of the scene are handled here.
bool Tsurfaceform::eventFilter(QObject* watched, QEvent* e) {
    if (watched != scene_)
        return tadvancedform::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::Expose:
        renderer_->redraw(); // uncovered parts need the picture again, even when paused
        break;
    case QEvent::MouseButtonPress: {
        // Presses on the scene arrive at the scene's own window.
        const auto* press = static_cast<QMouseEvent*>(e);
        pressed(press->button(), press->globalPosition().toPoint());
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The keyboard nudges belong to the form, wherever the focus lies.
        QCoreApplication::sendEvent(this, e);
        return true;
    default:
        break;
    }
    return false;
}

void Tsurfaceform::mousePressEvent(QMouseEvent* e) {
    pressed(e->button(), e->globalPosition().toPoint());
}

// Any press lowers the window. A right press also refreshes the checkmarks and shows the menu
// where the press happened.
void Tsurfaceform::pressed(Qt::MouseButton button, QPoint global) {
    // Every right press opens the menu, also while a transfer has switched the automatic
    // popup off.
    if (button == Qt::RightButton) {
        refreshchecks();
        menu_->popup(global);
    }
    tobottom();
}

void Tsurfaceform::tobottom() {
    lower();
}

// add registers each action in actions_ under its name, which refreshchecks and the receiver's
// hook look up later. Entries created invisible or disabled stay registered.
void Tsurfaceform::makemenu() {
    menu_ = std::make_unique<QMenu>();
    auto add = [this](const char* name, const char* caption, bool enabled, bool visible,
                      std::function<void()> act, bool checkable = false) {
        QAction* a = menu_->addAction(QString::fromUtf8(caption));
        a->setEnabled(enabled);
        a->setVisible(visible);
        a->setCheckable(checkable);
        QObject::connect(a, &QAction::triggered, [act] { act(); });
        actions_[name] = a;
        return a;
    };
    // Turns a function of the renderer and the settings into a menu handler that runs it on the
    // timer thread.
    auto onrenderer = [this](auto work) {
        return [this, work] { ontimerthread([this, work] { work(*renderer_, settings_); }); };
    };
    using R = tsurfacerenderer;
    using S = tsurfacesettings;
    add("pauserenderbutton", "レンダリング(&E)", true, true,
        onrenderer([](R& r, S&) { r.togglerender(); }), true);
    add("shadowingbutton", "残像(&D)", true, true,
        onrenderer([](R&, S& s) { s.shadowing = !s.shadowing; }), true);
    add("shadingbutton", "シェーディング(&H)", true, true,
        onrenderer([](R&, S& s) { s.shading = !s.shading; }), true);
    add("ryviusmonitorbutton", "リヴァイアスモニタ(&Y)", true, true,
        onrenderer([](R&, S& s) { s.ryviusmonitor = !s.ryviusmonitor; }), true);
    add("greennoisebutton", "ノイズ(&G)", true, true,
        onrenderer([](R&, S& s) { s.greennoise = !s.greennoise; }), true);
    add("wiredtexturebutton", "ワイヤードテクスチャ(&I)", true, true,
        onrenderer([](R&, S& s) { s.wiredtexture = !s.wiredtexture; }), true);
    add("sakurabutton", "さくら(&A)", true, true,
        onrenderer([](R&, S& s) { s.sakuraenabled = !s.sakuraenabled; }), true);
    add("KF2", "バイリニアフィルタ(&F)", true, false,
        [this] { ontimerthread([this] { vexel_->setlinearfilter(true); }); });
    add("K1", "フィルタなし", true, false,
        [this] { ontimerthread([this] { vexel_->setlinearfilter(false); }); });
    // Toggled on the window thread. The entry starts disabled.
    add(
        "vsyncbutton", "VSync(&S)", false, true,
        [this] { vexel_->VsyncAtWindowed = !vexel_->VsyncAtWindowed; }, true);
    // The new state comes from the settings, which setantialias is given to apply.
    add("antialiasbutton", "アンチエイリアス(&A)", true, true,
        onrenderer([](R& r, S& s) { r.setantialias(!s.antialias); }), true);
    add("wireframebutton", "ワイヤーフレーム(&W)", true, true,
        onrenderer([](R& r, S&) { r.setwireframe(!r.wireframe()); }), true);
    add("K0001", "回転角リセット(&S)", true, true, onrenderer([](R& r, S&) { r.resetangles(); }));
    add("movebutton", "ブレイクショット(&B)", true, false,
        onrenderer([](R& r, S&) { r.breakshot(); }));
    add("movestopbutton", "ブレイク停止(&C)", true, false,
        onrenderer([](R& r, S&) { r.stopbreakshot(); }));
    add("movefadeoutbutton", "ブレイクショットフェードアウト", true, false,
        onrenderer([](R& r, S&) { r.fadeout(); }));
    add("movefadeinbutton", "ブレイクショットフェードイン", true, false,
        onrenderer([](R& r, S&) { r.fadein(); }));
    add("KF1", "フラッシュ(&F)", false, true, onrenderer([](R& r, S&) { r.flash(); }));
    add("KL1", "ライトウェーブ(&L)", false, true, onrenderer([](R& r, S&) { r.lightwave(); }));
    add("kuugabuttonalias", "クウガ(&K)", false, true, onrenderer([](R& r, S&) { r.varir(); }));
    struct colour {
        const char* name;
        const char* caption;
        std::int64_t rgb;
    };
    // Colours are 0xRRGGBB. For example, red is 0xFF0000.
    for (colour c : {colour{"redkuugabuttonalias", "赤クウガ(&K)", 0xFF0000},
                     colour{"bluekuugabuttonalias", "青クウガ(&B)", 0x0000FF},
                     colour{"greenkuugabuttonalias", "緑クウガ(&G)", 0x00FF00},
                     colour{"purplekuugabuttonalias", "紫クウガ(&Q)", 0xFF00FF},
                     colour{"whitekuugabuttonalias", "白クウガ(&W)", 0xF0F0F0}}) {
        // Copied so each handler captures its own colour by value.
        const std::int64_t rgb = c.rgb;
        add(c.name, c.caption, true, false, onrenderer([rgb](R& r, S&) { r.varir(rgb); }));
    }
    // Runs on the window thread, as in a transfer while paused.
    add("updatetexturebutton", "アップデートテクスチャ", true, false,
        [this] { renderer_->updatetexture(); });
    add("blackoutbutton", "ブラックアウト", true, false,
        onrenderer([](R& r, S&) { r.blackout(); }));
    add("kuugabutton", "クウガ縮小", true, false, onrenderer([](R& r, S&) { r.varirshrink(); }));
    add("redoutbutton", "カラーアウト", true, false, onrenderer([](R& r, S&) { r.colorout(); }));
    add("charblackoutbutton", "キャラクタのみブラックアウト", true, false,
        onrenderer([](R& r, S&) { r.charblackout(); }));
    menu_->addSeparator();
    add("callrenderingpropertyrizardbutton", "レンダリングプロパティウィザード(&R)...", true, true,
        [this] {
            writeline("{Orbel Surface} - Call Rendering Property Wizard");
            {
                // Modal. The scope destroys the wizard before the window is lowered again.
                Trenderingpropertywizardform wizard(*renderer_, settings_);
                wizard.exec();
            }
            tobottom();
            writeline("{Orbel Surface} - Release Rendering Property Wizard");
        });
    add("KP1", "アプレットプロパティウィザード(&P)...", true, true, [this] {
        writeline("{Orbel Surface} - Call Applet Property Wizard");
        {
            Tappletpropertywizardform wizard(*renderer_, settings_);
            wizard.exec();
        }
        tobottom();
        writeline("{Orbel Surface} - Release Applet Property Wizard");
    });
    // The refresh-rate submenu starts disabled. Its entries are registered like the others.
    QMenu* rates = menu_->addMenu(QStringLiteral("リフレッシュレート(&M)"));
    rates->setEnabled(false);
    actions_["KM1"] = rates->menuAction();
    for (auto [name, caption, rate] :
         {std::tuple{"N10fpsS1", "10fps(&L)", 10}, std::tuple{"N30fps1", "30fps(&M)", 30},
          std::tuple{"N60fpsH1", "60fps(&H)", 60}}) {
        QAction* a = rates->addAction(QString::fromUtf8(caption));
        const int n = rate;
        // Sets the renderer's target rate on the timer thread.
        QObject::connect(a, &QAction::triggered,
                         [this, n] { ontimerthread([this, n] { renderer_->settarget(n); }); });
        actions_[name] = a;
    }
    add("KV1", "バージョン情報(&V)...", true, true, [this] {
        writeline("{Orbel Surface} - Call Version Dialog");
        versiondialogs_.Execute();
        tobottom();
        writeline("{Orbel Surface} - Release Version Dialog");
    });
    // Starts disabled. Turns the automatic popup off and then asks to close, which plays the
    // closing effect.
    add("quitbutton", "終了(&Q)", false, true, [this] {
        autopopup_ = false;
        close();
    });
}

// Toggles happen on the timer thread and in the wizards, so the checkmarks are read from the
// settings and the renderer before each popup. Sakura can only be toggled when a sakura picture is
// present.
void Tsurfaceform::refreshchecks() {
    actions_["antialiasbutton"]->setChecked(settings_.antialias);
    actions_["greennoisebutton"]->setChecked(settings_.greennoise);
    actions_["wiredtexturebutton"]->setChecked(settings_.wiredtexture);
    actions_["ryviusmonitorbutton"]->setChecked(settings_.ryviusmonitor);
    actions_["wireframebutton"]->setChecked(renderer_->wireframe());
    actions_["shadowingbutton"]->setChecked(settings_.shadowing);
    actions_["shadingbutton"]->setChecked(settings_.shading);
    actions_["sakurabutton"]->setChecked(settings_.sakuraenabled);
    actions_["sakurabutton"]->setEnabled(renderer_->sakurapresent());
    actions_["vsyncbutton"]->setChecked(vexel_->VsyncAtWindowed);
    actions_["pauserenderbutton"]->setChecked(renderer_->renderenabled());
}
