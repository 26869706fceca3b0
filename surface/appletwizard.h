#pragma once

#include "common/wizardframe.h"

class tsurfacerenderer;
struct tsurfacesettings;

// The viewer's applet settings on pages: the sakura petals, their number and whether they fall.
// Every choice reaches the live renderer at once; the viewer saves the settings when it closes.
class Tappletpropertywizardform : public twizardframe {
public:
    Tappletpropertywizardform(tsurfacerenderer& renderer, tsurfacesettings& settings,
                              QWidget* parent = nullptr);

    // The petal count of a "最大数(&C)" index; an index outside the list gives 32.
    static int petalsofindex(int index);
};
