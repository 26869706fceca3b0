// Hands one or two BMP files to the viewer the way the main program does: it starts the viewer
// beside itself when none is running, then sends the first picture as the current wallpaper and
// the second (or the first again) as the one it replaces.
//
//   wallpapersender current.bmp [past.bmp]
#include "surface/surfacemessages.h"
#include "surface/surfacesender.h"
#include "surface/surfaceslots.h"

#include "platform/applicationdirectory.h"
#include "platform/windowpublication.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The picture as 24-bit rows, bottom-up, blue-green-red, each padded to 4 bytes.
std::vector<std::uint8_t> rowsof(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const std::size_t stride = tsurfaceslot::strideof(rgb.width());
    std::vector<std::uint8_t> bytes(stride * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* src = rgb.constScanLine(rgb.height() - 1 - y);
        std::uint8_t* dst = bytes.data() + stride * y;
        for (int x = 0; x < rgb.width(); ++x) {
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: wallpapersender current.bmp [past.bmp]\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QImage current(QString::fromLocal8Bit(argv[1]));
    const QImage past(QString::fromLocal8Bit(argv[argc - 1]));
    if (current.isNull() || past.isNull()) {
        std::fprintf(stderr, "wallpapersender: cannot read %s\n",
                     current.isNull() ? argv[1] : argv[argc - 1]);
        return 1;
    }
    if (current.width() > 65535 || current.height() > 65535) {
        std::fprintf(stderr, "wallpapersender: pictures above 65535 pixels cannot be sent\n");
        return 1;
    }
    std::int64_t viewer = platform::readpublishedhandle(viewerpublication);
    if (viewer == -1)
        viewer = startviewer(platform::applicationdirectory());
    if (viewer == -1) {
        std::fprintf(stderr,
                     "wallpapersender: the viewer is not running and could not be started\n");
        return 1;
    }
    const auto first = rowsof(current), second = rowsof(past);
    sendsurface(viewer, {current.width(), current.height(), first},
                {past.width(), past.height(), second});
    return 0;
}
