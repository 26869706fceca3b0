// Frame time of the viewer's scene at 1920 × 1080 with 80 tiles and trails, beside a bare
// OpenGL loop that draws the same passes (the trail quad, 80 textured tiles, the copy to the
// window) in the same run; and the viewer's CPU use with its own timers at 30 and 60 frames per
// second and when paused (PANOREL_CPU_SECONDS per case, 60 by default).
#include "surface/surfacerenderer.h"
#include "surface/vexel.h"

#include "platform/timerex.h"
#include "tests/surface/viewerdevice.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One QGuiApplication serves the whole process and is made on first use. Both the scene and the
// bare loop call this before they create any window. argc and argv are static because Qt requires
// them to stay valid for the application's lifetime.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "bench_surface";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Builds the viewer's renderer in a window of the given size. Slot 0 gets a patterned picture of
// picturewidth × pictureheight, and slot 1 is sized the same but gets no pixels.
struct scene {
    scene(int width, int height, int picturewidth, int pictureheight) {
        application();
        openviewerdevice(window, device, width, height);
        settings.shadowing = true;
        settings.sakuraenabled = false;
        renderer = std::make_unique<tsurfacerenderer>(*device, settings, slotbitmaps);
        renderer->create(width, height);
        renderer->setup();
        slotbitmaps.resize(0, sizeword(picturewidth, pictureheight));
        slotbitmaps.resize(1, sizeword(picturewidth, pictureheight));
        // The buffer size is the slot's row stride times the height. The i × 13 pattern keeps
        // neighbouring bytes different.
        std::vector<std::uint8_t> bytes(tsurfaceslot::strideof(picturewidth) * pictureheight);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13);
        slotbitmaps.copy(0, bytes);
        renderer->updatetexture();
    }
    // The explicit resets destroy the renderer, then the device, then the window, all before
    // settings and slotbitmaps. Left to member order, slotbitmaps and settings would be destroyed
    // before the device and window.
    ~scene() {
        renderer.reset();
        device.reset();
        window.reset();
    }
    std::unique_ptr<QWindow> window;
    std::unique_ptr<TVexel> device;
    tsurfacesettings settings;
    tsurfaceslots slotbitmaps;
    std::unique_ptr<tsurfacerenderer> renderer;
};

void ViewerFrame1920x1080(benchmark::State& state) {
    scene s(1920, 1080, 1280, 1024);
    // The target is set on the timer thread. The renderer's own timer is then stopped, so
    // renderframe is driven only by the benchmark loop.
    platform::runontimerthread([&] { s.renderer->settarget(30); });
    s.renderer->timer("timer").stop();
    for (auto _ : state) {
        s.renderer->renderframe();
        s.device->finish();
    }
    // Reports columns × rows, which lets the result be checked against the 80 tiles (10 × 8) the
    // bare loop draws.
    state.counters["tiles"] = s.renderer->columns() * s.renderer->rows();
}
BENCHMARK(ViewerFrame1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same passes with nothing but OpenGL: a blended full-screen quad every third frame (the
// trails at 30 frames per second), 80 textured quads into a kept framebuffer, the copy to the
// window and the swap.
void BareOpenGLFrame1920x1080(benchmark::State& state) {
    application();
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    // Swap interval 0 keeps swapBuffers from waiting for vertical sync, so frame time is not
    // capped at the display's rate.
    format.setSwapInterval(0);
    window.setFormat(format);
    window.resize(1920, 1080);
    window.show();
    QOpenGLContext context;
    context.setFormat(format);
    context.create();
    context.makeCurrent(&window);
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context);
    gl->initializeOpenGLFunctions();
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec2 p; layout(location=1) in vec2 t;"
        "out vec2 u; void main(){ gl_Position = vec4(p,0,1); u = t; }";
    // With m == 0 the shader gives black at alpha 0.055, the fading trail quad. Any other m gives
    // the tile texture at full opacity.
    const char* fs = "#version 330 core\nin vec2 u; uniform sampler2D s; uniform int m; "
                     "out vec4 f; void main(){ f = m == 0 ? vec4(0,0,0,0.055) : "
                     "vec4(texture(s,u).rgb, 1); }";
    auto shader = [&](GLenum kind, const char* text) {
        GLuint id = gl->glCreateShader(kind);
        gl->glShaderSource(id, 1, &text, nullptr);
        gl->glCompileShader(id);
        return id;
    };
    GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, shader(GL_VERTEX_SHADER, vs));
    gl->glAttachShader(program, shader(GL_FRAGMENT_SHADER, fs));
    gl->glLinkProgram(program);
    gl->glUseProgram(program);
    GLint mode = gl->glGetUniformLocation(program, "m");
    GLuint vao, vbo, fbo, colour;
    gl->glGenVertexArrays(1, &vao);
    gl->glBindVertexArray(vao);
    gl->glGenBuffers(1, &vbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl->glEnableVertexAttribArray(0);
    // Vertices are interleaved as x, y, u, v floats: a 16-byte stride, with the position at offset
    // 0 and the texture coordinate at offset 8. This matches the layout the quad lambda builds.
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glGenTextures(1, &colour);
    gl->glBindTexture(GL_TEXTURE_2D, colour);
    // This offscreen colour texture is never cleared and is kept across frames. Each trail quad
    // therefore darkens what earlier frames left behind.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1920, 1080, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    std::vector<GLuint> tiles(80);
    gl->glGenTextures(80, tiles.data());
    std::vector<std::uint8_t> texels(128 * 128 * 4, 100);
    for (GLuint t : tiles) {
        gl->glBindTexture(GL_TEXTURE_2D, t);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 128, 128, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         texels.data());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // Blending stays on for the tiles as well. They are drawn with alpha 1, so they simply
    // overwrite the pixels below them.
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Two triangles, six vertices. The data is uploaded anew with GL_STREAM_DRAW before every
    // draw, so all 81 quads share one buffer.
    auto quad = [&](float x0, float y0, float x1, float y1) {
        const float v[24] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1,
                             x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        gl->glDrawArrays(GL_TRIANGLES, 0, 6);
    };
    int frame = 0;
    for (auto _ : state) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl->glViewport(0, 0, 1920, 1080);
        gl->glEnable(GL_BLEND);
        // The trail quad runs on frames 3, 6, 9 and so on, one frame in three.
        if (++frame % 3 == 0) {
            gl->glUniform1i(mode, 0);
            quad(-1, -1, 1, 1);
        }
        gl->glUniform1i(mode, 1);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 10; ++c) {
                gl->glBindTexture(GL_TEXTURE_2D, tiles[r * 10 + c]);
                // In a 1920 × 1080 viewport, 0.1333 of clip width is 0.1333 × 960 ≈ 128 px and
                // 0.237 of clip height is 0.237 × 540 ≈ 128 px. The tiles therefore cover 1280 ×
                // 1024 from the top-left, row by row downward.
                const float x0 = -1 + c * 0.1333f, y0 = 1 - r * 0.237f;
                quad(x0, y0, x0 + 0.1333f, y0 - 0.237f);
            }
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context.defaultFramebufferObject());
        gl->glBlitFramebuffer(0, 0, 1920, 1080, 0, 0, 1920, 1080, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        context.swapBuffers(&window);
        // glFinish waits for all queued GPU work, so each iteration's time covers the whole frame
        // and not just command submission.
        gl->glFinish();
    }
    context.doneCurrent();
}
BENCHMARK(BareOpenGLFrame1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// CPU time of every thread of the process, as the scheduler counts it.
double cpuseconds() {
    timespec t{};
    // This clock counts CPU time across all threads, including the viewer's timer and render
    // threads.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The viewer's own timers at 1280 × 720: the share of one core and the frames drawn.
void ViewerCpu1280x720(benchmark::State& state) {
    const char* env = std::getenv("PANOREL_CPU_SECONDS");
    // An unset variable gives 60 seconds, and atoi turns a non-numeric value into 0.
    const int seconds = env ? std::atoi(env) : 60;
    scene s(1280, 720, 1280, 768);
    // The argument sets the frame rate: 30, 60, or 1 for the paused case.
    s.settings.fps = static_cast<int>(state.range(0));
    platform::runontimerthread([&] {
        s.renderer->start();
        if (state.range(0) == 1)
            s.renderer->togglerender(); // paused: 1 frame a second
    });
    for (auto _ : state) {
        const int before = s.renderer->framesdrawn();
        const double cpu = cpuseconds();
        const auto start = std::chrono::steady_clock::now();
        // The benchmark thread only sleeps while the viewer runs on its own timers. The core share
        // is CPU seconds over wall seconds × 100, so 3 s of CPU in 60 s gives 5.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent_of_core"] = (cpuseconds() - cpu) / wall * 100;
        state.counters["frames_per_second"] = (s.renderer->framesdrawn() - before) / wall;
    }
    // finish runs on the timer thread, the same thread that called start, before the scene is
    // destroyed.
    platform::runontimerthread([&] { s.renderer->finish(); });
}
// One iteration per argument, since a single iteration already spans the whole measuring time.
BENCHMARK(ViewerCpu1280x720)->Arg(30)->Arg(60)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
