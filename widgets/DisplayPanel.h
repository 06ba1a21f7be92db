#pragma once

#include "media/ClipReader.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace kinetrace {

// What is drawn over the frame: the scale's bar with its text, the axes' two arrows from the
// origin and the trail of marks, every point in frame pixels. Drawn on the screen only: the frame
// kept and read by the colour scan never holds it.
struct PanelOverlay {
    std::optional<QPointF> scaleEnd1;
    std::optional<QPointF> scaleEnd2;
    QString scaleText;
    std::optional<QPointF> axesOrigin;
    double axesAngleRadians = 0; // +x, anticlockwise from the rightward direction
    // The trail: the table's recent marks, a small cross each.
    std::vector<QPointF> trail;
    // Each mark's colour, where the marks are of several objects; none: the trail's own yellow.
    std::vector<QColor> trailColours;
    // Which marks are doubtful (drawn as a ring, not a cross); none: all found.
    std::vector<bool> trailDoubtful;
    // The object tracker's box on the frame shown (frame pixels, pixel edges): where it found the
    // object, or the box the user is dragging round it.
    std::optional<QRectF> objectBox;
    // The plane of the motion: its corners (those clicked so far while they are being clicked), the
    // lines of its grid (each a polyline of frame points: the rectangle's edges first) and its text.
    std::vector<QPointF> planeCorners;
    std::vector<std::vector<QPointF>> planeGrid;
    QString planeText;
    // The pivot the angles are taken about.
    std::optional<QPointF> pivot;
    // Models of an object's motion (a fit, the user's own): each one's path and where it has the
    // object at the frame shown, in the object's colour.
    struct Model {
        std::vector<QPointF> path;
        std::optional<QPointF> marker;
        QColor colour;
        bool operator==(const Model&) const = default;
    };
    std::vector<Model> models;

    bool operator==(const PanelOverlay&) const = default;
};

// A correction the picture is shown through (the lens's): the frame redrawn for the screen, and
// points mapped between the frame as taken and the picture shown, in pixel centres.
struct PictureWarp {
    std::function<void(const RgbFrame& taken, RgbFrame& shown)> redraw;
    std::function<QPointF(QPointF)> shownOf; // where the shown picture has a pixel of the frame
    std::function<QPointF(QPointF)> takenOf; // where the frame has a pixel of the shown picture
};

// The display panel: a plain panel in the classic button-face colour with a centred caption,
// into which the player draws the frame shown. In the native view the frame lies at its own size at
// the top-left corner, a panel pixel for a frame pixel. In the whole-frame view the whole frame is
// scaled to fit the panel, keeping its aspect, centred; the wheel zooms around the cursor (up to
// kMaxZoom panel pixels a frame pixel, and back out to the whole frame) and a drag with the right
// button pans. The panel keeps the image it shows, so that "the colour of a pixel as shown" is read
// from that image, never from the screen (where another window could cover the panel), and every
// position it reports is in frame pixels.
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

    static constexpr double kMaxZoom = 8;

    void setWholeFrame(bool wholeFrame);
    bool wholeFrame() const { return wholeFrame_; }
    // Panel pixels a frame pixel: 1 in the native view.
    double zoom() const;
    // The frame pixel under panel pixel `panelPixel`: the same pixel in the native view.
    QPoint framePixelAt(QPoint panelPixel) const;
    // Where the centre of frame pixel (x, y) lies on the panel, in panel pixels (pixel i spans
    // [i, i + 1) on both sides, so the native view gives (x, y) back).
    QPointF panelPointOf(QPointF framePixel) const;
    // Whether the panel pixel shows a pixel of the frame (in the native view: any panel pixel, as
    // a click beyond a small frame has always been taken).
    bool showsFrameAt(QPoint panelPixel) const;
    // Where the frame lies on the panel, in panel pixels (it may reach beyond the panel, zoomed).
    QRectF frameRect() const;
    // The whole frame again, as it fits the panel.
    void fitWholeFrame();

    // Shows the picture through `warp`; none: as taken. Every position the panel reports or is given
    // stays in the frame's pixels, and colourAt still reads the frame as taken (the colour scan
    // never sees the correction).
    void setWarp(std::optional<PictureWarp> warp);
    bool warped() const { return warp_.has_value(); }

    void setOverlay(const PanelOverlay& overlay);
    const PanelOverlay& overlay() const { return overlay_; }

    // While boxing, a drag with the left button draws a box round the object and a release gives it
    // (boxed) instead of a click; a click without a drag gives a box of no size at the pixel.
    void setBoxing(bool boxing);
    bool boxing() const { return boxing_; }

  signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void clicked(); // the left button pressed and released on the panel
    // The panel's size changed (a larger window): a player shows its frame again for it.
    void resized();
    // The box dragged while boxing, in frame pixels: the pixels from one corner's to the other's,
    // both taken; of size 0 x 0 at the pixel for a click without a drag.
    void boxed(QRect framePixels);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString caption_;
    RgbFrame frame_;
    QImage image_;
    bool hasFrame_ = false;
    std::optional<PictureWarp> warp_;
    RgbFrame shown_; // the frame redrawn through the warp
    void showImage();
    bool leftDown_ = false;
    PanelOverlay overlay_;
    bool wholeFrame_ = false;
    // The whole-frame view: panel = frame * scale_ + offset_, in pixel-edge coordinates.
    double scale_ = 1;
    QPointF offset_;
    std::optional<QPointF> panFrom_; // where the right button's drag was last
    bool boxing_ = false;
    std::optional<QPoint> boxFrom_; // the frame pixel where the box's drag began
    QPoint boxTo_;

    double fitScale() const;
    void keepViewInPanel();
    bool transformed() const { return wholeFrame_ && hasFrame_; }

    void paintOverlay(QPainter& painter) const;
};

} // namespace kinetrace
