/*
 * Inverts the picture in place by drawing it at 0, 0 onto a canvas over itself with copy mode
 * dstinvert.
 */
#include "common/negativeeffect.h"

#include "common/bitmapex.h"
#include "common/canvasex.h"
#include "common/diagnosticlines.h"

void negative(tbitmapex& picture) {
    writeline("{RiraroroRE} - Execute Nega Effecter");
    tcanvasex canvas(picture);
    canvas.copymode = trasterop::dstinvert;
    canvas.draw(0, 0, picture);
}
