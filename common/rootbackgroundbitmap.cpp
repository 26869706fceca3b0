#include "common/rootbackgroundbitmap.h"

#include "platform/desktopcolor.h"
#include "platform/rootbackground.h"

#include <QImage>

#include <cstring>

bool publishrootbackground(const tbitmapex& picture) {
    const QImage image = picture.toimage().convertToFormat(QImage::Format_RGB32);
    platform::trootpicture rows;
    rows.width = image.width();
    rows.height = image.height();
    rows.pixels.resize(std::size_t(rows.width) * rows.height);
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(rows.pixels.data() + std::size_t(y) * rows.width, image.constScanLine(y),
                    std::size_t(rows.width) * 4);
    return platform::publishrootbackground(rows, platform::desktopcolor());
}

tbitmapex capturerootbackground(QRect screenrect) {
    tbitmapex bitmap;
    const platform::trootpicture rows =
        platform::capturerootbackground(screenrect.x(), screenrect.y(), screenrect.width(),
                                        screenrect.height(), platform::desktopcolor());
    if (rows.width <= 0 || rows.height <= 0)
        return bitmap;
    QImage image(rows.width, rows.height, QImage::Format_RGB32);
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(image.scanLine(y), rows.pixels.data() + std::size_t(y) * rows.width,
                    std::size_t(rows.width) * 4);
    bitmap.assign(image);
    return bitmap;
}
