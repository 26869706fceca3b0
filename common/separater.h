#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

// A drag bar between two controls. Kind 0 is a vertical bar dragged sideways, kind 1 a
// horizontal bar dragged up and down. While the left button drags it, an inverted band (white
// mixed in by exclusive or) follows the mouse over the parent, kept UpperMgn from the parent's
// top or left and LowerMgn from its far side; on release OnEndDrag receives the band's position
// in the parent's coordinates, and the owner resizes its controls from it. ReSizeCtrl is the
// control the bar sits beside (a kind 0 bar is placed at its right edge); it is forgotten when
// that control goes.
class tseparater : public QWidget {
public:
    explicit tseparater(QWidget* parent = nullptr);
    ~tseparater() override;

    int Kind() const { return kind_; }
    void setKind(int value);
    QWidget* ReSizeCtrl() const;
    void setReSizeCtrl(QWidget* control);

    Qt::CursorShape VertCursor = Qt::SplitVCursor;
    Qt::CursorShape HorzCursor = Qt::SplitHCursor;
    int UpperMgn = 2;
    int LowerMgn = 5;

    std::function<void()> OnStartDrag;
    std::function<void(int position)> OnEndDrag;

    bool dragging() const { return band_ != nullptr; }
    // Where the band is while dragging, in the parent's coordinates.
    int bandposition() const { return position_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class tband;
    // The band's position for a mouse position in the bar's coordinates.
    int positionof(QPoint mouse) const;
    void placeband();

    int kind_ = 0;
    QPointer<QWidget> resizectrl_;
    int position_ = 0;
    std::unique_ptr<tband> band_;
};
