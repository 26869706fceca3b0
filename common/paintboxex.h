#pragma once

#include <QWidget>

#include <functional>

class QPainter;

// A paint box: the owner paints it in OnPaint; a sunken bevel (grey top and left, white right
// and bottom) is drawn over it afterwards while Beveling is set.
class tpaintboxex : public QWidget {
public:
    explicit tpaintboxex(QWidget* parent = nullptr);

    bool Beveling() const { return beveling_; }
    void setBeveling(bool value);

    std::function<void(QPainter&)> OnPaint;

    // The sunken bevel of a w x h control: grey (128,128,128) down the left edge and along the
    // top edge, white (255,255,255) along the bottom from x = 1 to w - 2 and down the right edge.
    static void drawsunkenbevel(QPainter& painter, int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool beveling_ = true;
};
