#pragma once

#include "common/wizardframe.h"

class QComboBox;
class QStackedWidget;
class tsurfacerenderer;
struct tsurfacesettings;

// The viewer's rendering settings on pages: frame rates, the motion of the wallpaper with its roll
// rates, the screen effects and the background colour. Every choice reaches the live renderer at
// once (on its timer thread); the viewer saves the settings when it closes.
class Trenderingpropertywizardform : public twizardframe {
public:
    Trenderingpropertywizardform(tsurfacerenderer& renderer, tsurfacesettings& settings,
                                 QWidget* parent = nullptr);

    // "動き(&A)" lists 2D emulation, free roll and cursor trace; the renderer numbers them 0, 2
    // and 1.
    static int modeofmotion(int index);
    static int motionofmode(int mode);

private:
    QComboBox* motion_ = nullptr;
    QStackedWidget* motionpages_ = nullptr;
};
