/*
 * A drag bar that, on a left press, grabs a picture of its parent, inverts it and shows it in a
 * band laid over the parent at the bar's place. Mouse moves shift the band along one axis within
 * the margins, and release destroys the band and reports its final position. A band that exists
 * marks a drag in progress, so a second press during a drag is passed on instead of starting
 * another. setKind and setReSizeCtrl keep the bar's cursor and its place beside the control in
 * step.
 */
#include "common/separater.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// The band: a child of the parent, above its siblings, showing the parent's own picture under
// it with every pixel inverted, which is what drawing white lines in XOR mode over it shows.
class tseparater::tband : public QWidget {
public:
    tband(QWidget& parent, QImage inverted) : QWidget(&parent), inverted_(std::move(inverted)) {
        // Clicks pass through the band; moves keep reaching the bar, which holds the mouse from
        // its press.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The source rectangle is the band's own geometry in the parent, so the band shows exactly
        // the inverted pixels it covers.
        painter.drawImage(rect(), inverted_, geometry());
    }

private:
    QImage inverted_;
};

tseparater::tseparater(QWidget* parent) : QWidget(parent) {
    resize(2, 100);
    setCursor(HorzCursor);
}

tseparater::~tseparater() = default;

void tseparater::setKind(int value) {
    kind_ = value;
    // The bar is placed again because the kind decides which edge of the control it follows.
    setCursor(kind_ == 1 ? VertCursor : HorzCursor);
    setReSizeCtrl(resizectrl_);
}

QWidget* tseparater::ReSizeCtrl() const {
    // A control moved to another parent is no longer beside the bar.
    return resizectrl_ && resizectrl_->parentWidget() == parentWidget() ? resizectrl_.data()
                                                                        : nullptr;
}

void tseparater::setReSizeCtrl(QWidget* control) {
    resizectrl_ = control;
    if (!control)
        return;
    // Kind 0 moves to the control's right edge and kind 1 to its bottom edge; the other coordinate
    // is kept.
    if (kind_ == 0)
        move(control->x() + control->width(), y());
    else
        move(x(), control->y() + control->height());
}

int tseparater::positionof(QPoint mouse) const {
    // Adds the bar's own position to the mouse position to get parent coordinates: a bar at x 120
    // with the mouse at x 3 gives 123.
    return kind_ == 1 ? mouse.y() + y() : mouse.x() + x();
}

void tseparater::placeband() {
    if (kind_ == 1)
        band_->setGeometry(x(), position_, width(), height());
    else
        band_->setGeometry(position_, y(), width(), height());
}

void tseparater::mousePressEvent(QMouseEvent* event) {
    QWidget* parent = parentWidget();
    if (event->button() != Qt::LeftButton || !parent || band_) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (OnStartDrag)
        OnStartDrag();
    QImage picture = parent->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The inverted picture is taken from the parent as it looks at the press and is not refreshed
    // during the drag.
    picture.setDevicePixelRatio(1);
    picture.invertPixels();
    band_ = std::make_unique<tband>(*parent, std::move(picture));
    position_ = positionof(event->position().toPoint());
    placeband();
    band_->raise();
    band_->show();
}

void tseparater::mouseMoveEvent(QMouseEvent* event) {
    if (!band_ || !parentWidget())
        return;
    const int far = kind_ == 1 ? parentWidget()->height() : parentWidget()->width();
    // For a parent 300 wide with LowerMgn 5, the band stays within 2..295. The position set at the
    // press is not clamped.
    position_ =
        std::max(UpperMgn, std::min(positionof(event->position().toPoint()), far - LowerMgn));
    placeband();
}

void tseparater::mouseReleaseEvent(QMouseEvent* event) {
    // Releases without a drag, and releases of other buttons, are ignored.
    if (!band_ || event->button() != Qt::LeftButton)
        return;
    // The band goes first, so dragging() is already false when OnEndDrag runs.
    band_.reset();
    if (OnEndDrag)
        OnEndDrag(position_);
}
