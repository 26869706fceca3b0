#pragma once

// What the benchmarks of the whole program share: the folder of the built programs, a private
// namespace and home for the run, and a photograph-like picture.

#include "platform/applicationdirectory.h"
#include "platform/runtimedirectory.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// The bench program's own folder, where the programs and plug-ins were built. The first call
// must come before any benchmark points the application folder elsewhere.
inline const std::filesystem::path& bindirectory() {
    static const std::filesystem::path folder = platform::applicationdirectory();
    return folder;
}

// While it lives, the programs started by the benchmarks talk in a namespace of their own
// ("bench-<name>-<pid>"), so that they never meet a running system, and keep their data and
// settings in a scratch home, removed at the end.
class tbenchenvironment {
public:
    explicit tbenchenvironment(const std::string& name)
        : home_(std::filesystem::temp_directory_path() /
                ("bench-" + name + "-home-" + std::to_string(::getpid()))) {
        ::setenv(platform::namespacevariable,
                 ("bench-" + name + "-" + std::to_string(::getpid())).c_str(), 1);
        std::filesystem::create_directories(home_);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    }
    ~tbenchenvironment() {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    tbenchenvironment(const tbenchenvironment&) = delete;
    tbenchenvironment& operator=(const tbenchenvironment&) = delete;

private:
    std::filesystem::path home_;
};

// A photograph-like 3840 x 2160 picture: a sky gradient with 400 blocks of colour, so that
// decoders and effects have real work.
inline QImage photoimage(QImage::Format format) {
    QImage image(3840, 2160, format);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 2160);
    sky.setColorAt(0, QColor(40, 80, 160));
    sky.setColorAt(1, QColor(240, 200, 150));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 7919) % 3840, (i * 104729) % 2160, 60 + i % 90, 40 + i % 70,
                         QColor((i * 37) % 255, (i * 91) % 255, (i * 53) % 255));
    painter.end();
    return image;
}
