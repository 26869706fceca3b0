#pragma once

#include "common/displaymetrics.h"

#include <QDialog>
#include <QImage>

class twallpapercontroler;

// The current composed wallpaper shown above every window, over the whole screen, so that the
// user can look at it without moving anything. The wallpaper is painted from the top-left corner
// as far as the work area reaches; the rest of the screen stays black. Enter, Esc or any mouse
// press closes it.
class Twallpaperviewform : public QDialog {
public:
    explicit Twallpaperviewform(const twallpapercontroler& controller,
                                const tdisplaymetrics& metrics = displaymetrics(),
                                QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage wallpaper_;
    QSize workarea_;
};
