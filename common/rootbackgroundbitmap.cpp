/*
 * Converts between the program's pictures and the platform's root-background rows, which hold one
 * 32-bit word per pixel, row by row. Publishing fills those words either straight from 24-bit rows
 * or through a 32-bit image for other depths, then hands them to the platform with the desktop
 * colour. Capturing copies the platform's rows into a 32-bit image and assigns it to a new
 * picture.
 */
#include "common/rootbackgroundbitmap.h"

#include "platform/desktopcolor.h"
#include "platform/rootbackground.h"

#include <QImage>

#include <cstring>

bool publishrootbackground(const tbitmapex& picture) {
    platform::trootpicture rows;
    rows.width = picture.width();
    rows.height = picture.height();
    // Computed in size_t so that width times height cannot overflow int.
    rows.pixels.resize(std::size_t(rows.width) * rows.height);
    const tinternaldib& record = picture.record();
    if (record.bitcount() == 24) {
        // Every wallpaper is a 24-bit picture: its rows are widened in one pass, without the
        // copies a conversion through the library's image would make of a full-screen picture.
        for (int y = 0; y < rows.height; ++y) {
            const std::uint8_t* source = record.row(y);
            std::uint32_t* target = rows.pixels.data() + std::size_t(y) * rows.width;
            for (int x = 0; x < rows.width; ++x, source += 3)
                target[x] = std::uint32_t(source[0]) | std::uint32_t(source[1]) << 8 |
                            std::uint32_t(source[2]) << 16;
        }
    } else {
        const QImage image = picture.toimage().convertToFormat(QImage::Format_RGB32);
        // Each row is copied through its own scan line, width × 4 bytes, into the matching slice
        // of the pixel array.
        for (int y = 0; y < rows.height; ++y)
            std::memcpy(rows.pixels.data() + std::size_t(y) * rows.width, image.constScanLine(y),
                        std::size_t(rows.width) * 4);
    }
    return platform::publishrootbackground(rows, platform::desktopcolor());
}

tbitmapex capturerootbackground(QRect screenrect) {
    tbitmapex bitmap;
    const platform::trootpicture rows =
        platform::capturerootbackground(screenrect.x(), screenrect.y(), screenrect.width(),
                                        screenrect.height(), platform::desktopcolor());
    // A failed or empty capture returns the default picture rather than a zero-sized image.
    if (rows.width <= 0 || rows.height <= 0)
        return bitmap;
    QImage image(rows.width, rows.height, QImage::Format_RGB32);
    for (int y = 0; y < rows.height; ++y)
        std::memcpy(image.scanLine(y), rows.pixels.data() + std::size_t(y) * rows.width,
                    std::size_t(rows.width) * 4);
    bitmap.assign(image);
    return bitmap;
}
