#include "widgets/DisplayPanel.h"

#include <QMouseEvent>
#include <QPainter>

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
    std::swap(frame_, frame);
    // The image shares the frame's pixels: red in the lowest byte is RGBX8888 in memory.
    image_ = QImage(reinterpret_cast<const uchar*>(frame_.pixels.data()), frame_.width, frame_.height,
                    frame_.width * 4, QImage::Format_RGBX8888);
    hasFrame_ = true;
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

void DisplayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 240));
    if (hasFrame_) {
        p.drawImage(0, 0, image_);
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
    if (overlay_.scaleEnd1 && overlay_.scaleEnd2) {
        for (const QPen& pen : {outline, colour}) {
            p.setPen(pen);
            p.drawLine(*overlay_.scaleEnd1, *overlay_.scaleEnd2);
        }
        // Below the bar's left end, kept inside the panel so that the value is read whole.
        const QPointF left =
            overlay_.scaleEnd1->x() <= overlay_.scaleEnd2->x() ? *overlay_.scaleEnd1 : *overlay_.scaleEnd2;
        const int textWidth = p.fontMetrics().horizontalAdvance(overlay_.scaleText);
        const double textX = std::clamp(left.x(), 2.0, std::max(2.0, double(width() - textWidth - 2)));
        const double textY =
            std::min(std::max(overlay_.scaleEnd1->y(), overlay_.scaleEnd2->y()) + 14, double(height() - 4));
        p.drawText(QPointF(textX, textY), overlay_.scaleText);
    } else if (overlay_.scaleEnd1) {
        p.setPen(colour);
        p.drawEllipse(*overlay_.scaleEnd1, 3, 3);
    }
    if (overlay_.axesOrigin) {
        const double angle = overlay_.axesAngleRadians;
        for (const QPen& pen : {outline, colour}) {
            p.setPen(pen);
            drawArrow(p, *overlay_.axesOrigin, angle, 40, QStringLiteral("x"));
            drawArrow(p, *overlay_.axesOrigin, angle + M_PI / 2, 40, QStringLiteral("y"));
        }
    }
}

void DisplayPanel::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        leftDown_ = true;
    emit mouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void DisplayPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !leftDown_)
        return;
    leftDown_ = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kinetrace
