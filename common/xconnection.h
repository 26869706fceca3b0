#pragma once

#include <xcb/xcb.h>

// The application's own X connection, or null without an application object or under another
// platform than X11.
xcb_connection_t* xconnection();

// The atom of the name, made when the server does not know it yet; XCB_ATOM_NONE when the
// server did not answer.
xcb_atom_t internatom(xcb_connection_t* c, const char* name);
