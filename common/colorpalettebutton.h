#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

// A colour swatch, 20 x 20, that takes the keyboard focus: filled with Color and framed in black
// while focused, with a sunken bevel otherwise, and silver when disabled. A click focuses it; the
// Space key acts as a double click (the owner opens its colour dialog on a double click).
// Color is a colour value (0x00BBGGRR; negative values are system colours).
class tcolorpalettebutton : public QWidget {
public:
    explicit tcolorpalettebutton(QWidget* parent = nullptr);

    std::int32_t Color() const { return color_; }
    void setColor(std::int32_t value);

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    // Every key press, before the swatch's own handling.
    std::function<void(QKeyEvent&)> OnKeyDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::int32_t color_ = 0;
    bool pressed_ = false;
};
