#pragma once

#include "media/ClipReader.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <optional>

class QPainter;

namespace kinetrace {

// The display panel: a plain panel in the classic button-face colour with a centred caption,
// into which the player draws the frame shown, at its native size, at the top-left corner. It
// keeps the image it shows, so that "the colour of a pixel as shown" is read from that image,
// never from the screen (where another window could cover the panel).
// What is drawn over the frame: the scale's bar with its text, and the axes' two arrows from the
// origin. Drawn on the screen only: the frame kept and read by the colour scan never holds it.
struct PanelOverlay {
    std::optional<QPointF> scaleEnd1;
    std::optional<QPointF> scaleEnd2;
    QString scaleText;
    std::optional<QPointF> axesOrigin;
    double axesAngleRadians = 0; // +x, anticlockwise from the rightward direction
};

class DisplayPanel : public QWidget {
    Q_OBJECT
  public:
    // RGB 240, 240, 240: fixed, not taken from the desktop theme, so that reading the panel gives
    // the same colours on every machine.
    static constexpr std::int32_t kPanelColour = 240 | 240 << 8 | 240 << 16;

    explicit DisplayPanel(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

    // Shows `frame`, taking its pixels without a copy; `frame` gets back the picture shown before,
    // whose buffer the caller can fill again. The caption shows only while there is no frame.
    void takeFrame(RgbFrame& frame);
    void clearFrame();
    bool hasFrame() const { return hasFrame_; }
    const RgbFrame& shownFrame() const { return frame_; }

    // The colour of pixel (x, y) of the panel as shown (red in the lowest byte): the frame where
    // it covers the panel, the panel's colour elsewhere, -1 outside the panel.
    std::int32_t colourAt(int x, int y) const;

    void setOverlay(const PanelOverlay& overlay);
    const PanelOverlay& overlay() const { return overlay_; }

  signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void clicked(); // the left button pressed and released on the panel

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString caption_;
    RgbFrame frame_;
    QImage image_;
    bool hasFrame_ = false;
    bool leftDown_ = false;
    PanelOverlay overlay_;

    void paintOverlay(QPainter& painter) const;
};

} // namespace kinetrace
