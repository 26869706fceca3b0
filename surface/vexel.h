#pragma once

#include "platform/displaymodes.h"
#include "platform/screensaversuspension.h"
#include "platform/timerex.h"
#include "surface/vexeltypes.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QWindow;
class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;
class TVexelGenSurface;
class TVexelSurface;
class TVexelTexture;

// Options of the 3D device, with their bit values.
enum TD3DOption : unsigned {
    DontUseTnLHAL = 1,
    DontUseHAL = 2,
    DontUseMMX = 4,
    DontUseRGBEmulation = 8,
    MakeZBuffer = 16,
    MakeStencilBuffer = 32
};

enum TVexelSurfaceMemoryType {
    smtDefault,
    smtCompatible,
    smtSystemMemory,
    smtVideoMemory,
    smtNonLocalVideoMemory
};
enum TVexelBackBufferMemoryType { bmtDefault, bmtCompatible, bmtSystemMemory, bmtVideoMemory };

// The six device kinds, in the order they are tried. On OpenGL they are the renderers that the
// system's OpenGL offers for the window:
//   0 T&L HAL, 1 HAL  a hardware renderer (any GPU driver); both are reported for it
//   2 MMX             Mesa's llvmpipe (the JIT-compiled SIMD software renderer)
//   3 RGB             Mesa's softpipe
//   4 Ramp            any other software renderer (Mesa's swrast and the like)
//   5 reference       the renderer of the window's context, whatever it is: always present, the
//                     last resort
// Which renderer a process gets is the system's choice (LIBGL_ALWAYS_SOFTWARE=1 and
// GALLIUM_DRIVER select a software one); the options decide which kind the device adopts and
// thereby whether it counts as hardware accelerated.
enum TVexelDeviceKind { vdkTnLHAL, vdkHAL, vdkMMX, vdkRGB, vdkRamp, vdkReference };

// The device component of one window: an OpenGL context on the window, a back buffer (a
// framebuffer object, so that what was drawn stays there from frame to frame), an optional
// depth or depth-stencil buffer, and the drawing state of a fixed-function 3D device.
//
// Every GL call runs on the shared timer thread, where the renderer runs; calls from other
// threads are carried over there and wait (run()). Surfaces and textures of the device are
// therefore never touched by two threads at once.
class TVexel {
public:
    explicit TVexel(QWindow* window);
    ~TVexel();
    TVexel(const TVexel&) = delete;
    TVexel& operator=(const TVexel&) = delete;

    // Published properties.
    int InitialScreenWidth = 640;
    int InitialScreenHeight = 480;
    int InitialBitDepth = 0;
    bool InitializeFullScreen = false;
    std::uint32_t BackColor = 0;
    bool AutoDisplayModeInitialize = true;
    bool DisableScreenSaver = true;
    bool Use3D = false;
    unsigned D3DOptions = MakeZBuffer;
    std::atomic<bool> VsyncAtWindowed = true; // read by every present, set from the menu
    TVexelSurfaceMemoryType SurfaceLocation = smtDefault;
    TVexelBackBufferMemoryType BackBufferLocationAtWindowed = bmtDefault;

    std::function<void(TVexel& sender, bool needchange)> OnInit;
    std::function<void(TVexel&sender)> OnRestore, OnChangeDisplayMode, OnCleanUp, OnEnterMenuLoop,
        OnExitMenuLoop, OnDestroy;

    // The component's handler of its window's creation: a test initialisation at 128 × 128,
    // then the automatic one when asked for, the window's own handler, then OnInit.
    void windowcreated(const std::function<void()>& windowhandler = {});
    void initialize(bool fullscreen, int width, const std::string& driver, int refresh, int depth,
                    int height);
    void initializewindow(int width, int height);
    void present();
    void restore();
    void releaseall();
    int displaydepth() const;
    bool modeavailable(int width, int height, int refresh, int depth) const;
    std::vector<std::string> drivers() const;

    // Run-time state.
    bool alive() const { return alive_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    bool fullscreen() const { return fullscreen_; }
    int devicekind() const { return devicekind_; }
    unsigned devicekinds() const { return devicekinds_; }
    bool hardware3dpossible() const { return hardware3d_; }
    bool hardwareacceleration() const { return acceleration_; }
    bool backbufferinvideomemory() const { return backinvideo_; }
    std::string renderer() const { return renderer_; }
    TVexelGenSurface& primary() { return *primary_; }
    TVexelGenSurface& backbuffer() { return *back_; }

    // Runs work on the device's thread with the context current.
    void run(const std::function<void()>& work);

    // Immediate-mode 3D device, for the renderer (on the device's thread, between initialise
    // and release).
    void clear(bool colour, bool depth, std::uint32_t argb, float z);
    void setalphablend(bool on);
    void setblend(TVexelBlend source, TVexelBlend destination);
    void setdepthtest(bool on);
    void setwireframe(bool on);
    void setlinearfilter(bool on);
    bool linearfilter() const { return linear_; }
    void setworld(const TVexelMatrix& m) { world_ = m; }
    void setview(const TVexelMatrix& m) { view_ = m; }
    void setprojection(const TVexelMatrix& m) { projection_ = m; }
    const TVexelMatrix& world() const { return world_; }
    void setmaterial(const TVexelMaterial& m) { material_ = m; }
    const TVexelMaterial& material() const { return material_; }
    void setlight(const TVexelLight& l) { light_ = l; }
    void settexture(TVexelTexture* texture) { texture_ = texture; }
    void setviewport(int x, int y, int width, int height);
    // Draws a lit triangle list through the world, view and projection matrices.
    void drawtriangles(std::span<const TVexelVertex> vertices);
    // Draws a pre-transformed triangle list (pixel coordinates of the back buffer).
    void drawtltriangles(std::span<const TVexelTLVertex> vertices);

    // The vertical-blank wait the system reports for the window: 0, 1, or -1 when it cannot tell.
    int swapinterval();

    // Waits until the GPU (or the software rasteriser) has finished every command so far.
    void finish();

    // The back buffer's pixels as an image, top row first (tests and screenshots).
    QImage readback();

    // Used by the surfaces: keepers register and unregister here.
    void registersurface(TVexelGenSurface* surface);
    void unregistersurface(TVexelGenSurface* surface);
    void registertexture(TVexelTexture* texture);
    void unregistertexture(TVexelTexture* texture);
    QOpenGLFunctions_3_3_Core& gl() { return *gl_; }
    void drawsprite(TVexelGenSurface& source, const TVexelRect& sourcerect,
                    const TVexelRect& destination, bool keyed, unsigned effects);
    // Checks the GL error flag after a device call; a failure goes to the error channel.
    void check(const char* errortext);

private:
    struct glstate;
    void createcontext();
    void destroycontext();
    void restoremode();
    void choosedevice();
    void makebackbuffer(int width, int height);
    void drawraw(std::span<const float> vertices, const float* transform, int mode,
                 unsigned texture);

    QWindow* window_;
    platform::ttimerex threadlease_; // keeps the device's thread alive while the device is
    std::unique_ptr<QOpenGLContext> context_;
    QOpenGLFunctions_3_3_Core* gl_ = nullptr;
    std::unique_ptr<glstate> state_;
    std::unique_ptr<TVexelGenSurface> primary_, back_;
    std::vector<TVexelGenSurface*> surfaces_;
    std::vector<TVexelTexture*> textures_;
    std::unique_ptr<platform::tscreensaversuspension> saversuspension_; // DisableScreenSaver
    std::unique_ptr<platform::tdisplaymodeswitch> modeswitch_;          // full-screen mode

    bool alive_ = false, initialising_ = false, destroying_ = false, firstinit_ = true;
    bool surfacesalive_ = false;
    int width_ = 0, height_ = 0, depth_ = 0, refresh_ = 0;
    bool fullscreen_ = false;
    int devicekind_ = -1;
    unsigned devicekinds_ = 0;
    bool hardware3d_ = false, acceleration_ = false, backinvideo_ = false;
    std::string renderer_;

    TVexelMatrix world_ = vexelidentity(), view_ = vexelidentity(), projection_ = vexelidentity();
    TVexelMaterial material_;
    TVexelLight light_;
    TVexelTexture* texture_ = nullptr;
    bool linear_ = false, wireframe_ = false;
    int swapapplied_ = -1; // the vertical-blank wait set on the context
};
