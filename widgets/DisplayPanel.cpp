#include "widgets/DisplayPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <utility>

namespace kinetrace {

DisplayPanel::DisplayPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DisplayPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void DisplayPanel::takeFrame(RgbFrame& frame) {
    const bool newSize = !hasFrame_ || frame.width != frame_.width || frame.height != frame_.height;
    std::swap(frame_, frame);
    hasFrame_ = true;
    showImage();
    if (newSize) {
        fitWholeFrame(); // a new clip, or the other view's picture: the whole frame again
    }
    update();
}

void DisplayPanel::showImage() {
    if (!hasFrame_) {
        return;
    }
    const RgbFrame* shown = &frame_;
    if (warp_) {
        warp_->redraw(frame_, shown_);
        shown = &shown_;
    }
    // The image shares the frame's pixels: red in the lowest byte is RGBX8888 in memory.
    image_ = QImage(reinterpret_cast<const uchar*>(shown->pixels.data()), shown->width, shown->height,
                    shown->width * 4, QImage::Format_RGBX8888);
}

void DisplayPanel::setWarp(std::optional<PictureWarp> warp) {
    warp_ = std::move(warp);
    if (!warp_) {
        shown_ = RgbFrame{};
    }
    showImage();
    update();
}

void DisplayPanel::clearFrame() {
    frame_ = RgbFrame{};
    image_ = QImage();
    hasFrame_ = false;
    update();
}

std::int32_t DisplayPanel::colourAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return -1;
    if (hasFrame_ && x < frame_.width && y < frame_.height)
        return static_cast<std::int32_t>(frame_.at(x, y) & 0xFFFFFFu);
    return kPanelColour;
}

// ---- The view --------------------------------------------------------------------------------

void DisplayPanel::setWholeFrame(bool wholeFrame) {
    wholeFrame_ = wholeFrame;
    panFrom_.reset();
    fitWholeFrame();
}

double DisplayPanel::fitScale() const {
    if (!hasFrame_ || frame_.width <= 0 || frame_.height <= 0)
        return 1;
    return std::min(double(width()) / frame_.width, double(height()) / frame_.height);
}

void DisplayPanel::fitWholeFrame() {
    scale_ = fitScale();
    keepViewInPanel();
    update();
}

double DisplayPanel::zoom() const {
    return transformed() ? scale_ : 1;
}

// Along each side: a frame smaller than the panel is centred, a larger one covers the panel
// without leaving a gap at either edge.
void DisplayPanel::keepViewInPanel() {
    const auto place = [](double offset, double shown, double panel) {
        return shown <= panel ? (panel - shown) / 2 : std::clamp(offset, panel - shown, 0.0);
    };
    offset_ = QPointF(place(offset_.x(), frame_.width * scale_, width()),
                      place(offset_.y(), frame_.height * scale_, height()));
}

QPoint DisplayPanel::framePixelAt(QPoint panelPixel) const {
    if (warp_) {
        // The shown pixel's centre, then where the frame has it.
        const QPointF shown = transformed() ? QPointF((panelPixel.x() + 0.5 - offset_.x()) / scale_ - 0.5,
                                                      (panelPixel.y() + 0.5 - offset_.y()) / scale_ - 0.5)
                                            : QPointF(panelPixel);
        const QPointF taken = warp_->takenOf(shown);
        return QPoint(int(std::lround(taken.x())), int(std::lround(taken.y())));
    }
    if (!transformed())
        return panelPixel;
    // The frame point under the centre of the panel pixel.
    return QPoint(int(std::floor((panelPixel.x() + 0.5 - offset_.x()) / scale_)),
                  int(std::floor((panelPixel.y() + 0.5 - offset_.y()) / scale_)));
}

QRectF DisplayPanel::frameRect() const {
    if (!transformed())
        return QRectF(0, 0, frame_.width, frame_.height);
    return QRectF(offset_, QSizeF(frame_.width * scale_, frame_.height * scale_));
}

QPointF DisplayPanel::panelPointOf(QPointF framePixel) const {
    if (warp_) {
        framePixel = warp_->shownOf(framePixel);
    }
    if (!transformed())
        return framePixel;
    return QPointF((framePixel.x() + 0.5) * scale_ + offset_.x() - 0.5,
                   (framePixel.y() + 0.5) * scale_ + offset_.y() - 0.5);
}

bool DisplayPanel::showsFrameAt(QPoint panelPixel) const {
    if (!transformed())
        return true;
    const QPoint at = framePixelAt(panelPixel);
    return at.x() >= 0 && at.y() >= 0 && at.x() < frame_.width && at.y() < frame_.height;
}

void DisplayPanel::wheelEvent(QWheelEvent* event) {
    if (!transformed() || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // A notch of the wheel (120) zooms by a quarter; the frame point under the cursor stays there.
    const double wanted = scale_ * std::pow(1.25, event->angleDelta().y() / 120.0);
    const double fit = fitScale();
    const double zoomed = std::clamp(wanted, fit, std::max(fit, kMaxZoom));
    // The centre of the panel pixel under the cursor, the point a click there takes.
    const QPointF cursor = QPointF(event->position().toPoint()) + QPointF(0.5, 0.5);
    offset_ = cursor - (cursor - offset_) * (zoomed / scale_);
    scale_ = zoomed;
    keepViewInPanel();
    update();
    event->accept();
}

// The whole frame still fits a larger panel where it fitted before; a zoomed view keeps its zoom and
// stays covering the panel.
void DisplayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (transformed()) {
        const QSize before = event->oldSize();
        const double fittedBefore =
            before.isValid() && frame_.width > 0 && frame_.height > 0
                ? std::min(double(before.width()) / frame_.width, double(before.height()) / frame_.height)
                : scale_;
        if (std::abs(scale_ - fittedBefore) < 1e-9 || scale_ < fitScale()) {
            scale_ = fitScale();
        }
        keepViewInPanel();
    }
    emit resized();
}

void DisplayPanel::setBoxing(bool boxing) {
    boxing_ = boxing;
    boxFrom_.reset();
    setCursor(boxing ? Qt::CrossCursor : Qt::ArrowCursor);
}

void DisplayPanel::mouseMoveEvent(QMouseEvent* event) {
    if (boxFrom_) {
        boxTo_ = framePixelAt(event->position().toPoint());
        PanelOverlay dragged = overlay_;
        dragged.objectBox =
            QRectF(QPointF(std::min(boxFrom_->x(), boxTo_.x()), std::min(boxFrom_->y(), boxTo_.y())),
                   QPointF(std::max(boxFrom_->x(), boxTo_.x()) + 1, std::max(boxFrom_->y(), boxTo_.y()) + 1));
        setOverlay(dragged);
        return;
    }
    if (!panFrom_ || !transformed())
        return;
    offset_ += event->position() - *panFrom_;
    panFrom_ = event->position();
    keepViewInPanel();
    update();
}

// ---- Painting --------------------------------------------------------------------------------

void DisplayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 240));
    if (hasFrame_) {
        if (transformed()) {
            // Smoothed where the frame is shrunk; zoomed in, each frame pixel is a sharp square, so
            // that the user sees which pixel a click takes.
            p.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1);
            p.drawImage(frameRect(), image_);
        } else {
            p.drawImage(0, 0, image_);
        }
        paintOverlay(p);
        return;
    }
    // A raised bevel, as the classic panel has, and the caption in the middle.
    p.setPen(Qt::white);
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(QColor(160, 160, 160));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

void DisplayPanel::setOverlay(const PanelOverlay& overlay) {
    if (overlay == overlay_)
        return; // the follower asks a thousand times a second: only a change is drawn
    overlay_ = overlay;
    update();
}

namespace {

// An arrow of `length` pixels from `from` along `angle` (anticlockwise, y upwards), with its label.
void drawArrow(QPainter& p, QPointF from, double angle, double length, const QString& label) {
    const QPointF along(std::cos(angle), -std::sin(angle));
    const QPointF tip = from + along * length;
    const QPointF side(-along.y(), along.x());
    p.drawLine(from, tip);
    p.drawLine(tip, tip - along * 6 + side * 4);
    p.drawLine(tip, tip - along * 6 - side * 4);
    p.drawText(tip + along * 6 - QPointF(3, -4), label);
}

} // namespace

// Magenta with a dark outline reads on bright and dark frames alike.
void DisplayPanel::paintOverlay(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(0, 0, 0), 3);
    const QPen colour(QColor(255, 0, 255), 1);
    // The trail first, under the bar and the arrows: yellow crosses of 3 pixels each way, a ring of
    // 3 pixels for a doubtful mark.
    if (!overlay_.trail.empty()) {
        for (const QPen& pen : {outline, QPen(QColor(255, 230, 0), 1)}) {
            p.setPen(pen);
            for (std::size_t i = 0; i < overlay_.trail.size(); ++i) {
                if (pen.width() == 1 && i < overlay_.trailColours.size()) {
                    p.setPen(QPen(overlay_.trailColours[i], 1));
                }
                const QPointF at = panelPointOf(overlay_.trail[i]);
                if (i < overlay_.trailDoubtful.size() && overlay_.trailDoubtful[i]) {
                    p.drawEllipse(at, 3, 3);
                    continue;
                }
                p.drawLine(at - QPointF(3, 3), at + QPointF(3, 3));
                p.drawLine(at - QPointF(3, -3), at + QPointF(3, -3));
            }
        }
    }
    if (overlay_.scaleEnd1 && overlay_.scaleEnd2) {
        const QPointF end1 = panelPointOf(*overlay_.scaleEnd1);
        const QPointF end2 = panelPointOf(*overlay_.scaleEnd2);
        for (const QPen& pen : {outline, colour}) {
            p.setPen(pen);
            p.drawLine(end1, end2);
        }
        // Below the bar's left end, kept inside the panel so that the value is read whole.
        const QPointF left = end1.x() <= end2.x() ? end1 : end2;
        const int textWidth = p.fontMetrics().horizontalAdvance(overlay_.scaleText);
        const double textX = std::clamp(left.x(), 2.0, std::max(2.0, double(width() - textWidth - 2)));
        const double textY = std::clamp(std::max(end1.y(), end2.y()) + 14, 14.0, double(height() - 4));
        p.drawText(QPointF(textX, textY), overlay_.scaleText);
    } else if (overlay_.scaleEnd1) {
        p.setPen(colour);
        p.drawEllipse(panelPointOf(*overlay_.scaleEnd1), 3, 3);
    }
    if (overlay_.objectBox) {
        // Cyan, apart from the magenta of the scale and the axes.
        const QRectF box = *overlay_.objectBox;
        const QRectF shown(panelPointOf(box.topLeft() - QPointF(0.5, 0.5)),
                           panelPointOf(box.bottomRight() - QPointF(0.5, 0.5)));
        for (const QPen& pen : {outline, QPen(QColor(0, 230, 255), 1)}) {
            p.setPen(pen);
            p.drawRect(shown);
        }
    }
    if (!overlay_.planeGrid.empty()) {
        // Green, apart from the scale's magenta: the grid thin, the rectangle's own edges (the
        // first four lines) thicker; over the picture only.
        p.save();
        p.setClipRect(frameRect());
        for (std::size_t i = 0; i < overlay_.planeGrid.size(); ++i) {
            QPolygonF line;
            for (const QPointF& at : overlay_.planeGrid[i]) {
                line << panelPointOf(at);
            }
            const bool edge = i < 4;
            for (const QPen& pen :
                 {QPen(QColor(0, 0, 0), edge ? 3 : 2), QPen(QColor(60, 230, 90), edge ? 2 : 1)}) {
                p.setPen(pen);
                p.drawPolyline(line);
            }
        }
        p.restore();
    }
    for (std::size_t i = 0; i < overlay_.planeCorners.size(); ++i) {
        const QPointF at = panelPointOf(overlay_.planeCorners[i]);
        for (const QPen& pen : {outline, QPen(QColor(60, 230, 90), 1)}) {
            p.setPen(pen);
            p.drawRect(QRectF(at - QPointF(3, 3), at + QPointF(3, 3)));
        }
        if (overlay_.planeGrid.empty()) {
            p.drawText(at + QPointF(6, -6), QString::number(i + 1));
        }
    }
    if (!overlay_.planeText.isEmpty() && overlay_.planeCorners.size() == 4) {
        const QPointF bottomLeft = panelPointOf(overlay_.planeCorners[3]);
        const int textWidth = p.fontMetrics().horizontalAdvance(overlay_.planeText);
        p.setPen(QColor(60, 230, 90));
        p.drawText(QPointF(std::clamp(bottomLeft.x(), 2.0, std::max(2.0, double(width() - textWidth - 2))),
                           std::clamp(bottomLeft.y() + 16, 14.0, double(height() - 4))),
                   overlay_.planeText);
    }
    for (const PanelOverlay::Model& model : overlay_.models) {
        if (model.path.size() > 1) {
            QPolygonF line;
            for (const QPointF& at : model.path) {
                line << panelPointOf(at);
            }
            p.save();
            p.setClipRect(frameRect());
            for (const QPen& each : {QPen(QColor(0, 0, 0), 4), QPen(model.colour, 2, Qt::DashLine)}) {
                p.setPen(each);
                p.drawPolyline(line);
            }
            p.restore();
        }
        if (model.marker) {
            const QPointF at = panelPointOf(*model.marker);
            p.setBrush(Qt::NoBrush);
            for (const QPen& each : {QPen(QColor(0, 0, 0), 4), QPen(model.colour, 2)}) {
                p.setPen(each);
                p.drawEllipse(at, 12, 12); // round the object, which shows inside
            }
        }
    }
    if (overlay_.pivot) {
        const QPointF at = panelPointOf(*overlay_.pivot);
        for (const QPen& pen : {outline, colour}) {
            p.setPen(pen);
            p.drawEllipse(at, 5, 5);
            p.drawLine(at - QPointF(8, 0), at + QPointF(8, 0));
            p.drawLine(at - QPointF(0, 8), at + QPointF(0, 8));
        }
    }
    if (overlay_.axesOrigin) {
        const double angle = overlay_.axesAngleRadians;
        const QPointF origin = panelPointOf(*overlay_.axesOrigin);
        for (const QPen& pen : {outline, colour}) {
            p.setPen(pen);
            drawArrow(p, origin, angle, 40, QStringLiteral("x"));
            drawArrow(p, origin, angle + M_PI / 2, 40, QStringLiteral("y"));
        }
    }
}

void DisplayPanel::mousePressEvent(QMouseEvent* event) {
    if (transformed() && event->button() == Qt::RightButton) {
        panFrom_ = event->position(); // a drag with the right button pans, and is no mark
        return;
    }
    const QPoint at = framePixelAt(event->position().toPoint());
    if (boxing_ && event->button() == Qt::LeftButton) {
        boxFrom_ = at;
        boxTo_ = at;
        return;
    }
    if (event->button() == Qt::LeftButton)
        leftDown_ = true;
    emit mouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void DisplayPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        panFrom_.reset();
        return;
    }
    if (event->button() == Qt::LeftButton && boxFrom_) {
        boxTo_ = framePixelAt(event->position().toPoint());
        const QPoint from = *boxFrom_;
        boxFrom_.reset();
        if (from == boxTo_) {
            emit boxed(QRect(from, QSize(0, 0)));
        } else {
            emit boxed(QRect(from, boxTo_).normalized());
        }
        return;
    }
    if (event->button() != Qt::LeftButton || !leftDown_)
        return;
    leftDown_ = false;
    // In the whole-frame view a click beside the frame (where the panel shows no frame pixel) is no
    // mark: it would give a position outside the picture.
    const QPoint at = event->position().toPoint();
    if (rect().contains(at) && showsFrameAt(at))
        emit clicked();
}

} // namespace kinetrace
