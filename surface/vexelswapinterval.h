#pragma once

class QOpenGLContext;

// The wait for the vertical blank before a frame is shown, changed on a live context (Qt fixes
// it only when a context is made). Works through GLX_MESA_swap_control or GLX_EXT_swap_control
// under GLX and through eglSwapInterval under EGL; the context must be current.

// 0: no wait, 1: wait for one vertical blank. False when the system offers no way to change it.
bool setswapinterval(QOpenGLContext& context, int interval);
// The interval in force, or -1 when the system cannot tell.
int swapinterval(QOpenGLContext& context);
