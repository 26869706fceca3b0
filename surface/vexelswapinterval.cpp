/*
 * Sets and reads the swap interval of whatever context is current, resolving each entry point
 * through the context at run time instead of linking it. setswapinterval tries
 * glXSwapIntervalMESA, then glXSwapIntervalEXT, then eglSwapInterval, and uses the first one that
 * resolves and finds its own kind of display current. swapinterval answers only under GLX, through
 * the MESA getter.
 */
#include "surface/vexelswapinterval.h"

#include <QOpenGLContext>

namespace {

using glxdisplay = void*;
using glxdrawable = unsigned long;
using eglhandle = void*;

// The cast keeps a null address null, so every caller tests the pointer before calling it.
template <class F> F resolve(QOpenGLContext& context, const char* name) {
    return reinterpret_cast<F>(context.getProcAddress(name));
}

// The current GLX display and drawable, when the context is a GLX one.
bool currentglx(QOpenGLContext& context, glxdisplay& display, glxdrawable& drawable) {
    auto getdisplay = resolve<glxdisplay (*)()>(context, "glXGetCurrentDisplay");
    auto getdrawable = resolve<glxdrawable (*)()>(context, "glXGetCurrentDrawable");
    if (!getdisplay || !getdrawable)
        return false;
    display = getdisplay();
    drawable = getdrawable();
    return display != nullptr && drawable != 0;
}

} // namespace

bool setswapinterval(QOpenGLContext& context, int interval) {
    if (auto mesa = resolve<int (*)(unsigned)>(context, "glXSwapIntervalMESA")) {
        glxdisplay display = nullptr;
        glxdrawable drawable = 0;
        // The MESA call returns 0 on success; any other result falls through to the EXT and EGL
        // routes.
        if (currentglx(context, display, drawable) && mesa(static_cast<unsigned>(interval)) == 0)
            return true;
    }
    if (auto ext = resolve<void (*)(glxdisplay, glxdrawable, int)>(context, "glXSwapIntervalEXT")) {
        glxdisplay display = nullptr;
        glxdrawable drawable = 0;
        if (currentglx(context, display, drawable)) {
            // This call returns nothing, so a current GLX drawable counts as success.
            ext(display, drawable, interval);
            return true;
        }
    }
    auto egldisplay = resolve<eglhandle (*)()>(context, "eglGetCurrentDisplay");
    auto eglinterval = resolve<unsigned (*)(eglhandle, int)>(context, "eglSwapInterval");
    if (egldisplay && eglinterval && egldisplay())
        return eglinterval(egldisplay(), interval) != 0;
    return false;
}

int swapinterval(QOpenGLContext& context) {
    glxdisplay display = nullptr;
    glxdrawable drawable = 0;
    if (!currentglx(context, display, drawable))
        return -1;
    if (auto mesa = resolve<int (*)()>(context, "glXGetSwapIntervalMESA"))
        return mesa();
    return -1;
}
