#include "common/padto128.h"

#include "common/bitmapex.h"
#include "common/canvasex.h"
#include "common/diagnosticlines.h"

namespace {

int roundup128(int v) {
    return (v + 127) / 128 * 128;
}

} // namespace

void padto128(tbitmapex& target, const tbitmapex& source) {
    writeline("{RiraroroRE} - Create x128 Bitmap");
    const tbitmapex picture(source); // the source may be the target itself
    if (target.bitcount() != 24) {
        target.setbitcount(24);
    }
    target.setwidth(roundup128(picture.width()));
    target.setheight(roundup128(picture.height()));
    tcanvasex canvas(target);
    canvas.draw((target.width() - picture.width()) / 2, (target.height() - picture.height()) / 2,
                picture);
}
