/*
 * Implements a drawing device on an OpenGL 3.3 core context, with a QWindow supplying the surface
 * and an off-screen framebuffer acting as the back buffer that present stretches onto the window.
 * initialize tears everything down through releaseall, optionally switches the display mode, then
 * recreates the context, shader program and back buffer and picks a device kind. After that it
 * rebuilds the registered textures and surfaces if any existed before. initialize, present,
 * finish, readback and teardown send their GL work through run, which makes the context current on
 * the timer thread; the draw and state calls use gl_ directly. Every draw packs each vertex as
 * nine floats and goes through drawraw with one of four shader modes.
 */
#include "surface/vexel.h"

#include "surface/vexeldebug.h"
#include "surface/vexelsurface.h"
#include "surface/vexelswapinterval.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Attribute locations 0, 1 and 2 match the glVertexAttribPointer setup in createcontext: three
// position floats, two uv floats and four colour floats, nine per vertex.
const char* const vertexshader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
uniform mat4 transform;
out vec2 vuv;
out vec4 vcolour;
void main() {
    gl_Position = transform * vec4(position, 1.0);
    vuv = uv;
    vcolour = colour;
})";

// Mode 0: the vertex colour. Mode 1: colour from the texture, alpha of texture × vertex (the
// texture stage's SELECTARG1 / MODULATE). Mode 2: a colour-keyed copy. Mode 3: a plain copy.
const char* const fragmentshader = R"(#version 330 core
in vec2 vuv;
in vec4 vcolour;
uniform int mode;
uniform sampler2D picture;
uniform vec3 key;
out vec4 fragment;
void main() {
    if (mode == 0) {
        fragment = vcolour;
        return;
    }
    vec4 t = texture(picture, vuv);
    if (mode == 1) {
        fragment = vec4(t.rgb, t.a * vcolour.a);
    } else {
        if (mode == 2 && all(lessThan(abs(t.rgb - key), vec3(0.5 / 255.0))))
            discard;
        fragment = vec4(t.rgb, 1.0);
    }
})";

// Maps each TVexelBlend factor to its glBlendFunc constant; a value outside the enumeration falls
// through to GL_ONE.
GLenum glblend(TVexelBlend b) {
    switch (b) {
    case TVexelBlend::Zero:
        return GL_ZERO;
    case TVexelBlend::One:
        return GL_ONE;
    case TVexelBlend::SrcColor:
        return GL_SRC_COLOR;
    case TVexelBlend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case TVexelBlend::SrcAlpha:
        return GL_SRC_ALPHA;
    case TVexelBlend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case TVexelBlend::DestAlpha:
        return GL_DST_ALPHA;
    case TVexelBlend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case TVexelBlend::DestColor:
        return GL_DST_COLOR;
    case TVexelBlend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

// Takes one 8-bit channel of a packed 0xAARRGGBB value as a float from 0 to 1: shift 16 gives red,
// 8 green, 0 blue and 24 alpha, so a byte of 0x80 becomes about 0.502.
float channel(std::uint32_t argb, int shift) {
    return static_cast<float>(argb >> shift & 0xFF) / 255.0f;
}

// Trace names indexed by device kind 0 to 5. The same index selects bit 1 << kind in devicekinds_
// and the entries of the skip, nodepth and used tables in choosedevice.
const char* const kindnames[6] = {"T&L HAL", "HAL", "MMX", "RGB", "Ramp", "reference"};

} // namespace

// GL names and uniform locations filled by createcontext and makebackbuffer. blend and depthtest
// record the state the caller last set, so drawsprite can switch those back on after its blit.
struct TVexel::glstate {
    GLuint program = 0, vao = 0, vbo = 0;
    GLint transform = -1, mode = -1, key = -1, picture = -1;
    GLuint framebuffer = 0, colour = 0, depthbuffer = 0;
    bool blend = false, depthtest = false;
};

// The format is set only while the window has no native handle, because Qt applies a window's
// format only before the platform window is created.
TVexel::TVexel(QWindow* window) : window_(window) {
    threadlease_.OnTimer = [](platform::ttimerex&) {};
    if (window_ && !window_->handle()) {
        window_->setSurfaceType(QSurface::OpenGLSurface);
        QSurfaceFormat format = window_->requestedFormat();
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        // The window gets no depth buffer of its own; depth and stencil, when requested, live in
        // the back buffer's renderbuffer.
        format.setDepthBufferSize(0);
        format.setSwapInterval(VsyncAtWindowed ? 1 : 0);
        window_->setFormat(format);
    }
}

// The screen-saver suspension ends and OnDestroy runs before any GL object is released. releaseall
// already destroys the context, so the final destroycontext finds none and returns at once.
TVexel::~TVexel() {
    destroying_ = true;
    saversuspension_.reset();
    if (OnDestroy)
        OnDestroy(*this);
    releaseall();
    run([this] { destroycontext(); });
}

// Uses the colour depth of the window's screen, falling back to the primary screen, and answers 24
// when there is no screen at all.
int TVexel::displaydepth() const {
    QScreen* screen =
        window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->depth() : 24;
}

// A zero width, height, refresh or depth matches any value. For example, modeavailable(1024, 768,
// 0, 0) is true if any listed mode is 1024 × 768, whatever its refresh rate.
bool TVexel::modeavailable(int width, int height, int refresh, int depth) const {
    // RandR modes come in the screen's one depth.
    if (depth != 0 && depth != displaydepth())
        return false;
    for (const platform::tdisplaymode& mode : platform::displaymodes(256))
        if ((width == 0 || width == mode.width) && (height == 0 || height == mode.height) &&
            (refresh == 0 || refresh == mode.refresh))
            return true;
    return false;
}

// Answers a single driver, named after the Qt platform plugin, for example "OpenGL (xcb)".
std::vector<std::string> TVexel::drivers() const {
    return {"OpenGL (" + QGuiApplication::platformName().toStdString() + ")"};
}

// makeCurrent is called only when another context is current, so repeated calls skip it. Before
// any context exists the work runs with nothing made current, and createcontext relies on this
// because it makes its new context current itself.
void TVexel::run(const std::function<void()>& work) {
    platform::runontimerthread([&] {
        if (context_ && QOpenGLContext::currentContext() != context_.get())
            context_->makeCurrent(window_);
        work();
    });
}

// Reads one pending GL error and passes it to vexelfail with the given text. It does nothing while
// gl_ is null, that is, before createcontext and after destroycontext.
void TVexel::check(const char* errortext) {
    if (!gl_)
        return;
    const GLenum error = gl_->glGetError();
    if (error != GL_NO_ERROR)
        vexelfail(errortext, error);
}

// In a windowed start under AutoDisplayModeInitialize, a screen whose depth differs from
// InitialBitDepth ends the program at once. It shows a message box, writes a debug line, then
// calls _Exit(1), which runs no destructors.
void TVexel::windowcreated(const std::function<void()>& windowhandler) {
    if (AutoDisplayModeInitialize && !InitializeFullScreen && InitialBitDepth != 0 &&
        InitialBitDepth != displaydepth()) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            "画面モードが不適切です。色数を %d ビットに設定して、起動しなおしてください。",
            InitialBitDepth);
        // QMessageBox needs widgets, so the box is shown only when the running instance is a
        // QApplication and not a plain core or GUI application.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                                  QString::fromUtf8(text));
        vexeldebugwrite(text);
        std::_Exit(1);
    }
    // The screen saver stays off while the device lives; the user's own setting is not touched.
    if (DisableScreenSaver && !saversuspension_)
        saversuspension_ = std::make_unique<platform::tscreensaversuspension>();
    // Every start first initialises windowed at 128 × 128 in the screen's own depth; a full-screen
    // initialisation that follows rebuilds everything again.
    initialize(false, 128, {}, 0, displaydepth(), 128);
    bool needchange = true;
    // Full screen is attempted only on the first call and only when a matching mode is listed.
    // OnInit receives true for needchange only when AutoDisplayModeInitialize is off.
    if (AutoDisplayModeInitialize) {
        needchange = false;
        if (firstinit_ && InitializeFullScreen &&
            modeavailable(InitialScreenWidth, InitialScreenHeight, 0, InitialBitDepth))
            initialize(true, InitialScreenWidth, {}, 0, InitialBitDepth, InitialScreenHeight);
    }
    firstinit_ = false;
    if (windowhandler)
        windowhandler();
    alive_ = true;
    if (OnInit)
        OnInit(*this, needchange);
}

void TVexel::initializewindow(int width, int height) {
    initialize(false, width, {}, 0, displaydepth(), height);
}

// Takes its parameters in the order fullscreen, width, driver, refresh, depth, height.
// surfacesalive_ is read before releaseall because it tells whether textures and surfaces existed
// and must be rebuilt once the new context is ready.
void TVexel::initialize(bool fullscreen, int width, const std::string& driver, int refresh,
                        int depth, int height) {
    char line[256];
    std::snprintf(line, sizeof line, "スクリーンモード%d x %d x %d として初期化を開始します", width,
                  height, depth);
    vexeltrace(line);
    if (fullscreen && window_)
        window_->showFullScreen();
    // While initialising_ is set, restore does nothing.
    initialising_ = true;
    const bool rebuild = surfacesalive_;
    releaseall();
    if (fullscreen) {
        vexeltrace("フルスクリーンで初期化を開始します");
        if (!driver.empty()) {
            vexeltrace("指定されたドライバ " + driver + " を使用します");
            // There is only one driver, so a name other than drivers().front() is logged and
            // initialisation carries on with that one driver.
            if (drivers().front() != driver)
                vexeltrace(
                    "指定されたドライバが見つからなかったので、デフォルトのドライバを使用します");
        } else {
            vexeltrace("デフォルトのドライバを使用します");
        }
        // The X server keeps its one depth; only size and refresh rate can change.
        if (depth == 0 || depth == displaydepth())
            modeswitch_ = std::make_unique<platform::tdisplaymodeswitch>(width, height, refresh);
        // A depth that differs from the screen's never creates a switch, so it ends here the same
        // way as a switch that did not take effect, with 0 as the error code.
        if (!modeswitch_ || !modeswitch_->switched()) {
            char text[256];
            std::snprintf(text, sizeof text, "画面モード%dx%dx%dの初期化に失敗しました", width,
                          height, depth);
            modeswitch_.reset();
            vexelfail(text, 0);
        }
        // Only the switch knows the mode to go back to; a failure that ends the program
        // without destructors still asks it to.
        setvexelfailcleanup([switched = modeswitch_.get()] { switched->restore(); });
        // The window is placed at the origin and sized to cover the whole switched mode.
        if (window_)
            window_->setGeometry(0, 0, width, height);
    } else {
        vexeltrace("ウィンドウモードで初期化を開始します");
    }
    // fullscreen_ is assigned before run because createcontext reads it when choosing the swap
    // interval.
    fullscreen_ = fullscreen;
    width_ = width;
    height_ = height;
    run([&] {
        createcontext();
        vexeltrace("DirectDrawオブジェクトを作成しました");
        // hardware3d_ is false for a renderer string naming a software rasteriser and for screens
        // of 8 bits or less. The "oftware" test matches the word whether its first letter is upper
        // or lower case.
        hardware3d_ = renderer_.find("llvmpipe") == std::string::npos &&
                      renderer_.find("softpipe") == std::string::npos &&
                      renderer_.find("oftware") == std::string::npos &&
                      renderer_.find("swrast") == std::string::npos && displaydepth() > 8;
        // bothoff applies only when both hardware options are off. In that case it keeps the back
        // buffer out of video memory under bmtDefault or bmtCompatible when Use3D is set.
        const bool bothoff = (D3DOptions & DontUseTnLHAL) && (D3DOptions & DontUseHAL);
        // Without Use3D, bmtDefault chooses video memory and bmtCompatible system memory.
        // makebackbuffer below does not read backinvideo_; it builds the same framebuffer either
        // way.
        switch (BackBufferLocationAtWindowed) {
        case bmtDefault:
        case bmtCompatible:
            backinvideo_ =
                Use3D ? hardware3d_ && !bothoff : BackBufferLocationAtWindowed == bmtDefault;
            break;
        case bmtSystemMemory:
            backinvideo_ = false;
            break;
        case bmtVideoMemory:
            backinvideo_ = true;
            break;
        }
        vexeltrace(backinvideo_ ? "バックバッファをビデオメモリに配置します"
                                : "バックバッファをシステムメモリに配置します");
        makebackbuffer(width, height);
        if (Use3D)
            choosedevice();
    });
    depth_ = depth;
    refresh_ = refresh;
    primary_ = std::make_unique<TVexelGenSurface>(*this, TVexelGenSurface::role::primary);
    back_ = std::make_unique<TVexelGenSurface>(*this, TVexelGenSurface::role::backbuffer);
    initialising_ = false;
    // Only a re-initialisation rebuilds: textures first, then surfaces, then OnChangeDisplayMode.
    // On the first call surfacesalive_ is still false, so none of this runs.
    if (rebuild) {
        run([this] {
            for (TVexelTexture* t : textures_) {
                vexeltrace("テクスチャを再構築します");
                t->rebuild();
            }
            for (TVexelGenSurface* s : surfaces_) {
                vexeltrace("サーフェスを再構築します");
                s->rebuild();
            }
        });
        if (OnChangeDisplayMode)
            OnChangeDisplayMode(*this);
    }
    surfacesalive_ = true;
}

// swapapplied_ records the interval requested here so that present can notice a later change of
// VsyncAtWindowed. Full screen always requests 0.
void TVexel::createcontext() {
    context_ = std::make_unique<QOpenGLContext>();
    QSurfaceFormat format = window_->requestedFormat();
    swapapplied_ = VsyncAtWindowed && !fullscreen_ ? 1 : 0;
    format.setSwapInterval(swapapplied_);
    context_->setFormat(format);
    if (!context_->create())
        vexelfail("DirectDrawオブジェクトが作成できません", 0x80004005);
    if (!context_->makeCurrent(window_))
        vexelfail("協調レベルの設定に失敗しました", 0x80004005);
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context_.get());
    if (!gl_ || !gl_->initializeOpenGLFunctions())
        vexelfail("Direct3Dオブジェクトの作成に失敗しました", 0x80004005);
    renderer_ = reinterpret_cast<const char*>(gl_->glGetString(GL_RENDERER));
    // The trace shows major × 100 + minor as 16 hex digits, so a 3.3 context logs
    // Caps:000000000000012f.
    char caps[64];
    std::snprintf(caps, sizeof caps, "Caps:%.16llx",
                  static_cast<unsigned long long>(context_->format().majorVersion() * 100 +
                                                  context_->format().minorVersion()));
    vexeltrace(caps);

    state_ = std::make_unique<glstate>();
    glstate& s = *state_;
    auto compile = [&](GLenum kind, const char* text) {
        const GLuint shader = gl_->glCreateShader(kind);
        gl_->glShaderSource(shader, 1, &text, nullptr);
        gl_->glCompileShader(shader);
        GLint ok = 0;
        gl_->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok)
            vexelfail("Direct3Dオブジェクトの作成に失敗しました", 0x80004005);
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertexshader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentshader);
    s.program = gl_->glCreateProgram();
    gl_->glAttachShader(s.program, vs);
    gl_->glAttachShader(s.program, fs);
    gl_->glLinkProgram(s.program);
    gl_->glDeleteShader(vs);
    gl_->glDeleteShader(fs);
    GLint linked = 0;
    gl_->glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
    if (!linked)
        vexelfail("Direct3Dオブジェクトの作成に失敗しました", 0x80004005);
    s.transform = gl_->glGetUniformLocation(s.program, "transform");
    s.mode = gl_->glGetUniformLocation(s.program, "mode");
    s.key = gl_->glGetUniformLocation(s.program, "key");
    s.picture = gl_->glGetUniformLocation(s.program, "picture");
    gl_->glGenVertexArrays(1, &s.vao);
    gl_->glGenBuffers(1, &s.vbo);
    gl_->glBindVertexArray(s.vao);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    // Each vertex is nine floats: position at offset 0, uv at 3 floats and colour at 5 floats.
    // drawraw divides the float count by 9 to get the vertex count.
    constexpr GLsizei stride = 9 * sizeof(float);
    gl_->glEnableVertexAttribArray(0);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl_->glEnableVertexAttribArray(1);
    gl_->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<void*>(3 * sizeof(float)));
    gl_->glEnableVertexAttribArray(2);
    gl_->glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<void*>(5 * sizeof(float)));
    // The sampler reads texture unit 0, which is the unit drawraw binds. Both faces are drawn, and
    // GL_LEQUAL lets a later pass at exactly the same depth still pass the test.
    gl_->glUseProgram(s.program);
    gl_->glUniform1i(s.picture, 0);
    gl_->glDisable(GL_CULL_FACE);
    gl_->glDepthFunc(GL_LEQUAL);
    check("Direct3Dオブジェクトの作成に失敗しました");
}

// A hardware renderer sets bits 0 and 1; otherwise exactly one software bit is set: 4 for
// llvmpipe, 8 for softpipe, 16 for anything else. The loop takes the first kind, from 0 to 5, that
// D3DOptions does not skip and whose bit is set. A hardware renderer with no options therefore
// gets kind 0 with acceleration, and llvmpipe gets kind 2.
void TVexel::choosedevice() {
    devicekinds_ = 32; // the context's own renderer is always there
    if (hardware3d_)
        devicekinds_ |= 1 | 2;
    else if (renderer_.find("llvmpipe") != std::string::npos)
        devicekinds_ |= 4;
    else if (renderer_.find("softpipe") != std::string::npos)
        devicekinds_ |= 8;
    else
        devicekinds_ |= 16;
    // Kinds 4 and 5 have a skip value of 0, which never matches D3DOptions. Since bit 32 is always
    // set, kind 5 always remains available and the loop always ends with a kind chosen.
    const unsigned skip[6] = {DontUseTnLHAL, DontUseHAL, DontUseMMX, DontUseRGBEmulation, 0, 0};
    const char* const nodepth[6] = {"T&L HALデバイス用Zバッファが作れません",
                                    "HALデバイス用Zバッファが作れません",
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};
    const char* const used[6] = {"T&L HALデバイスを使用します",
                                 "HALデバイスを使用します",
                                 "MMXエミュレーションデバイスを使用します",
                                 "RGBエミュレーションデバイスを使用します",
                                 "Rampエミュレーションデバイスを使用します",
                                 "リファレンスラスタライザを使用します"};
    devicekind_ = -1;
    for (int kind = 0; kind < 6 && devicekind_ < 0; ++kind) {
        if (D3DOptions & skip[kind])
            continue;
        if (kind < 2 && !hardware3d_)
            continue;
        vexeltrace(std::string("デバイスを試します : ") + kindnames[kind]);
        if (!(devicekinds_ & (1u << kind))) {
            if (nodepth[kind] && state_->depthbuffer == 0 &&
                (D3DOptions & (MakeZBuffer | MakeStencilBuffer)))
                vexeltrace(nodepth[kind]);
            continue;
        }
        devicekind_ = kind;
        acceleration_ = kind < 2;
        vexeltrace(used[kind]);
    }
    vexeltrace(acceleration_ ? "ハードウェアアクセラレーション可"
                             : "ハードウェアアクセラレーション不可");
}

// The colour target is an RGBA8 texture attached to a new framebuffer of the given size. A
// renderbuffer is added only when Use3D is set and a Z or stencil buffer is asked for, and stencil
// wins, giving 24 depth bits plus 8 stencil bits.
void TVexel::makebackbuffer(int width, int height) {
    glstate& s = *state_;
    gl_->glGenFramebuffers(1, &s.framebuffer);
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl_->glGenTextures(1, &s.colour);
    gl_->glBindTexture(GL_TEXTURE_2D, s.colour);
    gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);
    if (Use3D && (D3DOptions & (MakeStencilBuffer | MakeZBuffer))) {
        const bool stencil = D3DOptions & MakeStencilBuffer;
        char line[200];
        std::snprintf(line, sizeof line,
                      stencil ? "列挙されたステンシルバッファのフォーマット...ZDepth=%d SDepth=%d "
                                "Mask=(Z:%.8x S:%.8x L:%.8x)"
                              : "列挙されたZバッファのフォーマット...ZDepth=%d SDepth=%d "
                                "Mask=(Z:%.8x S:%.8x L:%.8x)",
                      24, stencil ? 8 : 0, 0x00FFFFFFu, stencil ? 0xFF000000u : 0u, 0u);
        vexeltrace(line);
        gl_->glGenRenderbuffers(1, &s.depthbuffer);
        gl_->glBindRenderbuffer(GL_RENDERBUFFER, s.depthbuffer);
        gl_->glRenderbufferStorage(
            GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, width, height);
        gl_->glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                       stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                       GL_RENDERBUFFER, s.depthbuffer);
        vexeltrace(stencil ? "ステンシルバッファを作成しました" : "Zバッファを作成しました");
    }
    // The status is read before check, so a GL error from the attachments and an incomplete
    // framebuffer both end in vexelfail.
    const GLenum status = gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    check("バックバッファの作成に失敗しました");
    if (status != GL_FRAMEBUFFER_COMPLETE)
        vexelfail("バックバッファの作成に失敗しました", status);
    gl_->glViewport(0, 0, width, height);
    // The fresh buffer starts as opaque black with depth 1.
    gl_->glClearColor(0, 0, 0, 1);
    gl_->glClearDepth(1);
    gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Without a context, only a pending mode switch is undone. Otherwise the GL objects of registered
// textures and surfaces go first while the context is still current, then OnCleanUp runs, then the
// context is destroyed.
void TVexel::releaseall() {
    if (!context_) {
        restoremode();
        return;
    }
    vexeltrace("…DirectDraw/3D関連オブジェクトを全て解放します…");
    run([this] {
        if (surfacesalive_) {
            for (TVexelTexture* t : textures_)
                t->releasegl();
            for (TVexelGenSurface* s : surfaces_)
                s->releasegl();
            vexeltrace("オフスクリーンサーフェスを全て解放しました");
        }
    });
    if (surfacesalive_ && OnCleanUp)
        OnCleanUp(*this);
    run([this] { destroycontext(); });
    restoremode();
}

void TVexel::restoremode() {
    // The mode that was there before full-screen initialisation comes back last.
    if (!modeswitch_)
        return;
    // The failure cleanup holds a raw pointer to the switch, so it is cleared before modeswitch_
    // is destroyed.
    setvexelfailcleanup({});
    modeswitch_.reset();
}

void TVexel::destroycontext() {
    if (!context_)
        return;
    glstate& s = *state_;
    // Program, vertex array and buffer are deleted only when a device kind was chosen, and the
    // renderbuffer only when one was made. Setting gl_ to null and devicekind_ to -1 afterwards
    // makes check a no-op until the next createcontext.
    if (Use3D && devicekind_ >= 0) {
        gl_->glDeleteProgram(s.program);
        gl_->glDeleteVertexArrays(1, &s.vao);
        gl_->glDeleteBuffers(1, &s.vbo);
        vexeltrace("Direct3DDeviceを解放しました");
    }
    if (s.depthbuffer) {
        gl_->glDeleteRenderbuffers(1, &s.depthbuffer);
        vexeltrace("Zバッファを解放しました");
    }
    if (Use3D)
        vexeltrace("Direct3Dを解放しました");
    gl_->glDeleteFramebuffers(1, &s.framebuffer);
    gl_->glDeleteTextures(1, &s.colour);
    vexeltrace("バックバッファを解放しました");
    vexeltrace("プライマリサーフェスを解放しました");
    context_->doneCurrent();
    context_.reset();
    state_.reset();
    gl_ = nullptr;
    devicekind_ = -1;
    vexeltrace("DirectDrawを解放しました");
    vexeltrace("…DirectDraw/3D関連オブジェクト、解放終了しました…");
}

// Stretches the back buffer onto the window's default framebuffer in device pixels with
// GL_NEAREST. For example, a 640 × 480 buffer on an 800 × 600 window at ratio 1.25 fills 1000 ×
// 750 pixels. The back buffer is bound again afterwards so that later draws go to it, and the swap
// is skipped while the window is not exposed.
void TVexel::present() {
    run([this] {
        // The menu may have switched the wait for the vertical blank since the last frame.
        const int wanted = VsyncAtWindowed && !fullscreen_ ? 1 : 0;
        if (wanted != swapapplied_) {
            setswapinterval(*context_, wanted);
            swapapplied_ = wanted;
        }
        gl_->glBindFramebuffer(GL_READ_FRAMEBUFFER, state_->framebuffer);
        gl_->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context_->defaultFramebufferObject());
        const qreal ratio = window_->devicePixelRatio();
        gl_->glBlitFramebuffer(
            0, 0, width_, height_, 0, 0, static_cast<GLint>(window_->width() * ratio),
            static_cast<GLint>(window_->height() * ratio), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, state_->framebuffer);
        if (window_->isExposed())
            context_->swapBuffers(window_);
    });
}

// Surfaces are restored before textures, the reverse of the rebuild order in initialize; OnRestore
// runs last.
void TVexel::restore() {
    if (initialising_)
        return;
    for (TVexelGenSurface* s : surfaces_)
        s->restore();
    for (TVexelTexture* t : textures_)
        t->restore();
    if (OnRestore)
        OnRestore(*this);
}

// The clear colour comes from the packed argb value. The depth bit is dropped when there is no
// depth buffer, so a depth clear then clears colour only. The depth mask stays on after the call.
void TVexel::clear(bool colour, bool depth, std::uint32_t argb, float z) {
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, state_->framebuffer);
    gl_->glClearColor(channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24));
    gl_->glClearDepth(z);
    GLbitfield bits = 0;
    if (colour)
        bits |= GL_COLOR_BUFFER_BIT;
    if (depth && state_->depthbuffer)
        bits |= GL_DEPTH_BUFFER_BIT;
    // A wireframe or depth mask state must not keep the clear from reaching every pixel.
    gl_->glDepthMask(GL_TRUE);
    gl_->glClear(bits);
}

void TVexel::setalphablend(bool on) {
    state_->blend = on;
    on ? gl_->glEnable(GL_BLEND) : gl_->glDisable(GL_BLEND);
}

void TVexel::setblend(TVexelBlend source, TVexelBlend destination) {
    gl_->glBlendFunc(glblend(source), glblend(destination));
}

// Depth testing turns on only when a depth buffer exists, and the stored flag keeps that result,
// so drawsprite restores the state that was actually in effect.
void TVexel::setdepthtest(bool on) {
    state_->depthtest = on && state_->depthbuffer;
    state_->depthtest ? gl_->glEnable(GL_DEPTH_TEST) : gl_->glDisable(GL_DEPTH_TEST);
}

// wireframe_ also makes drawtriangles and drawtltriangles draw without their texture.
void TVexel::setwireframe(bool on) {
    wireframe_ = on;
    gl_->glPolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
}

// The filter is only stored here; drawraw applies it per draw, and only in mode 1, while sprites
// in modes 2 and 3 always sample nearest.
void TVexel::setlinearfilter(bool on) {
    linear_ = on;
}

// Turns a rectangle with a top-left origin into GL's bottom-left origin: on a 480-high buffer, y 0
// with height 100 becomes GL y 380.
void TVexel::setviewport(int x, int y, int width, int height) {
    gl_->glViewport(x, height_ - y - height, width, height);
}

// Uploads the vertices afresh on every draw and draws vertices.size() / 9 of them, ignoring any
// trailing partial vertex. The filters are set on the bound texture object, so they stay on it
// between draws. A texture of 0 leaves whatever texture is already bound in unit 0.
void TVexel::drawraw(std::span<const float> vertices, const float* transform, int mode,
                     unsigned texture) {
    glstate& s = *state_;
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    gl_->glUseProgram(s.program);
    gl_->glBindVertexArray(s.vao);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    gl_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()),
                      vertices.data(), GL_STREAM_DRAW);
    gl_->glUniformMatrix4fv(s.transform, 1, GL_FALSE, transform);
    gl_->glUniform1i(s.mode, mode);
    if (texture) {
        gl_->glActiveTexture(GL_TEXTURE0);
        gl_->glBindTexture(GL_TEXTURE_2D, texture);
        const GLint filter = mode == 1 && linear_ ? GL_LINEAR : GL_NEAREST;
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    gl_->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 9));
}

void TVexel::drawtriangles(std::span<const TVexelVertex> vertices) {
    // Direct3D's clip depth runs from 0 to w, OpenGL's from −w to w: z' = 2z − w.
    TVexelMatrix fix = vexelidentity();
    // Index 10 doubles z and index 14 subtracts w, giving z' = 2z − w; for example z = w/2 becomes
    // z' = 0, the middle of both ranges.
    fix[10] = 2;
    fix[14] = -1;
    fix[11] = 0;
    // The composition applies world first, then view, then projection, then the depth fix.
    const TVexelMatrix m =
        vexelmultiply(vexelmultiply(vexelmultiply(world_, view_), projection_), fix);
    // Per-vertex lighting of the fixed-function device: emissive, the light's ambient and its
    // diffuse term for a directional light; alpha is the material's diffuse alpha.
    const TVexelMaterial& mat = material_;
    // The vector toward the light is the negated direction. A zero direction stays zero and
    // contributes no diffuse term.
    float l[3] = {-light_.direction[0], -light_.direction[1], -light_.direction[2]};
    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    if (length > 0)
        for (float& c : l)
            c /= length;
    std::vector<float> data;
    data.reserve(vertices.size() * 9);
    for (const TVexelVertex& v : vertices) {
        float r = mat.emissive.r, g = mat.emissive.g, b = mat.emissive.b;
        if (light_.enabled) {
            // Normals are turned only by the upper 3 × 3 of world_ and are not renormalised, so a
            // scaled world matrix scales the diffuse term too.
            const float nx = v.nx * world_[0] + v.ny * world_[4] + v.nz * world_[8];
            const float ny = v.nx * world_[1] + v.ny * world_[5] + v.nz * world_[9];
            const float nz = v.nx * world_[2] + v.ny * world_[6] + v.nz * world_[10];
            const float d = std::max(0.0f, nx * l[0] + ny * l[1] + nz * l[2]);
            r += light_.ambient.r * mat.ambient.r + light_.diffuse.r * mat.diffuse.r * d;
            g += light_.ambient.g * mat.ambient.g + light_.diffuse.g * mat.diffuse.g * d;
            b += light_.ambient.b * mat.ambient.b + light_.diffuse.b * mat.diffuse.b * d;
        }
        // Each colour channel is capped at 1, and alpha is clamped to the range 0 to 1.
        data.insert(data.end(), {v.x, v.y, v.z, v.u, v.v, std::min(r, 1.0f), std::min(g, 1.0f),
                                 std::min(b, 1.0f), std::clamp(mat.diffuse.a, 0.0f, 1.0f)});
    }
    // Mode 1, textured, is used only when a texture is set and wireframe is off; otherwise mode 0
    // draws the vertex colour.
    unsigned texture = texture_ && !wireframe_ ? texture_->gltexture() : 0;
    drawraw(data, m.data(), texture ? 1 : 0, texture);
}

// The vertices are already in window pixels. x maps 0 to width_ onto −1 to 1, y is flipped so that
// 0 is the top edge, and z gets the same 2z − 1 depth mapping. On a 640-wide buffer, for example,
// x = 320 lands at 0.
void TVexel::drawtltriangles(std::span<const TVexelTLVertex> vertices) {
    TVexelMatrix m{};
    m[0] = 2.0f / static_cast<float>(width_);
    m[12] = -1;
    m[5] = -2.0f / static_cast<float>(height_);
    m[13] = 1;
    m[10] = 2;
    m[14] = -1;
    m[15] = 1;
    std::vector<float> data;
    data.reserve(vertices.size() * 9);
    for (const TVexelTLVertex& v : vertices)
        data.insert(data.end(), {v.x, v.y, v.z, v.u, v.v, channel(v.color, 16), channel(v.color, 8),
                                 channel(v.color, 0), channel(v.color, 24)});
    unsigned texture = texture_ && !wireframe_ ? texture_->gltexture() : 0;
    drawraw(data, m.data(), texture ? 1 : 0, texture);
}

// Texture coordinates are the source rectangle divided by the surface size, swapped by the mirror
// flags. From left 0 to right 64 on a 128-wide surface gives u from 0 to 0.5, or from 0.5 to 0
// when mirrored left to right. The quad is two triangles in the same pixel space as
// drawtltriangles.
void TVexel::drawsprite(TVexelGenSurface& source, const TVexelRect& from, const TVexelRect& to,
                        bool keyed, unsigned effects) {
    const float w = static_cast<float>(source.Width()), h = static_cast<float>(source.Height());
    float u0 = static_cast<float>(from.left) / w, u1 = static_cast<float>(from.right) / w;
    float v0 = static_cast<float>(from.top) / h, v1 = static_cast<float>(from.bottom) / h;
    if (effects & vexelmirrorleftright)
        std::swap(u0, u1);
    if (effects & vexelmirrorupdown)
        std::swap(v0, v1);
    const auto x0 = static_cast<float>(to.left), x1 = static_cast<float>(to.right);
    const auto y0 = static_cast<float>(to.top), y1 = static_cast<float>(to.bottom);
    const TVexelTLVertex quad[6] = {{x0, y0, 0, 1, 0, u0, v0}, {x1, y0, 0, 1, 0, u1, v0},
                                    {x0, y1, 0, 1, 0, u0, v1}, {x1, y0, 0, 1, 0, u1, v0},
                                    {x1, y1, 0, 1, 0, u1, v1}, {x0, y1, 0, 1, 0, u0, v1}};
    TVexelMatrix m{};
    m[0] = 2.0f / static_cast<float>(width_);
    m[12] = -1;
    m[5] = -2.0f / static_cast<float>(height_);
    m[13] = 1;
    m[10] = 2;
    m[14] = -1;
    m[15] = 1;
    std::vector<float> data;
    for (const TVexelTLVertex& v : quad)
        data.insert(data.end(), {v.x, v.y, v.z, v.u, v.v, 1, 1, 1, 1});
    const unsigned texture = source.gltexture();
    // A blit copies pixels: no blending, no depth test, filled polygons.
    gl_->glDisable(GL_BLEND);
    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The colour key is unpacked through the surface's own format. Mode 2 discards texels within
    // half a step of it in every channel, and mode 3 ignores it.
    std::uint8_t a, r, g, b;
    source.format().unpack(source.ColorKey(), a, r, g, b);
    // glUniform3f writes to the current program, so the program must be made current before the
    // key is set.
    gl_->glUseProgram(state_->program);
    gl_->glUniform3f(state_->key, r / 255.0f, g / 255.0f, b / 255.0f);
    drawraw(data, m.data(), keyed ? 2 : 3, texture);
    // Only what the device's own flags record is switched back on.
    if (state_->blend)
        gl_->glEnable(GL_BLEND);
    if (state_->depthtest)
        gl_->glEnable(GL_DEPTH_TEST);
    if (wireframe_)
        gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

// Asks the context itself on the GL thread instead of answering swapapplied_.
int TVexel::swapinterval() {
    int interval = -1;
    run([&] { interval = ::swapinterval(*context_); });
    return interval;
}

void TVexel::finish() {
    run([this] { gl_->glFinish(); });
}

// GL_BGRA with the reversed 8_8_8_8 type yields 0xAARRGGBB words, the layout of
// QImage::Format_ARGB32, and an alignment of 4 fits its 32-bit rows. The image is mirrored because
// GL returns the bottom row first.
QImage TVexel::readback() {
    QImage image(width_, height_, QImage::Format_ARGB32);
    run([&] {
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, state_->framebuffer);
        gl_->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl_->glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                          image.bits());
    });
    return image.mirrored();
}

// Registering a pointer that is already present does nothing, so each object is released, rebuilt
// and restored at most once per pass. Unregistering removes every copy of the pointer.
void TVexel::registersurface(TVexelGenSurface* surface) {
    if (std::find(surfaces_.begin(), surfaces_.end(), surface) == surfaces_.end())
        surfaces_.push_back(surface);
}
void TVexel::unregistersurface(TVexelGenSurface* surface) {
    std::erase(surfaces_, surface);
}
void TVexel::registertexture(TVexelTexture* texture) {
    if (std::find(textures_.begin(), textures_.end(), texture) == textures_.end())
        textures_.push_back(texture);
}
void TVexel::unregistertexture(TVexelTexture* texture) {
    std::erase(textures_, texture);
}
