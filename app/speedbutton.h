#pragma once

#include <QAbstractButton>

// The main window's small buttons (15 x 12): a raised bevel, sunken while pressed or held down,
// with a tiny glyph drawn in black. The pause button stays down while the timer is paused.
class tspeedbutton : public QAbstractButton {
public:
    enum class tglyph { pause, clear, previous, next };

    tspeedbutton(tglyph glyph, QWidget* parent);
    QSize sizeHint() const override { return {15, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    tglyph glyph_;
};
