#pragma once

#include "surface/vexel.h"

#include <QWindow>

#include <memory>

// Opens a window of width x height with the viewer's 3D device on it, as the viewer does but
// without changing the display mode or waiting for vsync.
inline void openviewerdevice(std::unique_ptr<QWindow>& window, std::unique_ptr<TVexel>& device,
                             int width, int height) {
    window = std::make_unique<QWindow>();
    window->resize(width, height);
    device = std::make_unique<TVexel>(window.get());
    device->Use3D = true;
    device->AutoDisplayModeInitialize = false;
    device->VsyncAtWindowed = false;
    window->show();
    device->windowcreated();
    device->initializewindow(width, height);
}
