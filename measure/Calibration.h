#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kinetrace {

// A point of the upright frame in frame pixels: x to the right, y downwards from the top-left.
struct FramePoint {
    double x = 0;
    double y = 0;
};

// The units a known length is given in.
enum class LengthUnit { Metre, Centimetre, Millimetre };

double lengthInMetres(double length, LengthUnit unit);
// "m", "cm", "mm".
const char* unitSymbol(LengthUnit unit);

// Raised when the ends, the length or the direction given cannot make a scale or axes; the message
// says what to do instead.
class CalibrationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The scale: two clicked ends of an object of known length. Each end is taken to one pixel
// (standard uncertainty 1 px, the two ends independent), so the length in pixels d carries
// u(d) = sqrt(2) px and the scale s = L / d carries u(s) = s * sqrt(2) / d.
struct Scale {
    FramePoint end1;
    FramePoint end2;
    double lengthMetres = 0;

    double lengthPixels() const;
    double metresPerPixel() const;
    double metresPerPixelUncertainty() const;
};

// Throws CalibrationError for ends on one pixel and for a length that is not above zero.
Scale makeScale(FramePoint end1, FramePoint end2, double lengthMetres);

// The text shown beside the scale: "0.2000 m over 80.0 px: 0.002500 ± 0.000044 m/px".
std::string scaleText(const Scale& scale);

// The user's axes: +x points from the origin along `angleRadians`, counted anticlockwise from the
// frame's rightward direction as the user sees it; y is perpendicular to it, upwards.
struct Axes {
    double angleRadians = 0;
};

// The direction of +x from the origin through `onPlusX`; throws CalibrationError when the two are
// one pixel.
Axes makeAxes(FramePoint origin, FramePoint onPlusX);

// A frame pixel on the user's axes, in pixels: along +x, and perpendicular to it, upwards.
FramePoint onAxes(const Axes& axes, FramePoint origin, FramePoint pixel);

// A length typed by the user: a plain decimal number ("0.2", "20", "1e-1"), with ',' or '.' as the
// decimal separator. Throws CalibrationError naming the text when it is no number.
double parseLength(const std::string& text);

} // namespace kinetrace
