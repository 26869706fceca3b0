/*
 * Measures text on a throwaway bitmap canvas whose font copies only the family and size of the
 * given font, so bold, italic and other styles never change the result.
 */
#include "common/textmetrics.h"

#include "common/bitmapex.h"
#include "common/canvasex.h"

namespace {

// The scratch canvas font: family and size only.
QFont scratchfont(const QFont& font) {
    QFont f(font.family());
    // Qt reports a pixel size of -1 for a font sized in points, so this picks whichever size was
    // set.
    if (font.pixelSize() > 0) {
        f.setPixelSize(font.pixelSize());
    } else {
        f.setPointSizeF(font.pointSizeF());
    }
    return f;
}

} // namespace

int textwidth(const QString& text, const QFont& font) {
    tbitmapex scratch;
    tcanvasex canvas(scratch);
    canvas.font = scratchfont(font);
    return canvas.textwidth(text);
}

int textheight(const QString& text, const QFont& font) {
    tbitmapex scratch;
    tcanvasex canvas(scratch);
    canvas.font = scratchfont(font);
    return canvas.textheight(text);
}
