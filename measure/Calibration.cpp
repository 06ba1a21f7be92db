/*
 * Turns typed lengths and clicked pixels into a metres-per-pixel scale and a rotated pair of axes,
 * refusing input that would leave either undefined. parseLength reads a number, lengthInMetres
 * brings it to metres and makeScale joins it to two ends, while makeAxes finds the angle that
 * onAxes applies to pixels. Nothing is kept between calls.
 */
#include "measure/Calibration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kinetrace {

double lengthInMetres(double length, LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Centimetre:
        return length / 100;
    case LengthUnit::Millimetre:
        return length / 1000;
    case LengthUnit::Metre:
        break;
    }
    return length;
}

const char* unitSymbol(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Centimetre:
        return "cm";
    case LengthUnit::Millimetre:
        return "mm";
    case LengthUnit::Metre:
        break;
    }
    return "m";
}

double Scale::lengthPixels() const {
    return std::hypot(end2.x - end1.x, end2.y - end1.y);
}

double Scale::metresPerPixel() const {
    return lengthMetres / lengthPixels();
}

double Scale::metresPerPixelUncertainty() const {
    return metresPerPixel() * std::sqrt(2.0) / lengthPixels();
}

Scale makeScale(FramePoint end1, FramePoint end2, double lengthMetres) {
    const Scale scale{end1, end2, lengthMetres};
    // The negated comparison refuses NaN coordinates as well as equal ends, for which
    // metresPerPixel would divide by zero.
    if (!(scale.lengthPixels() > 0)) {
        throw CalibrationError("The two ends of the scale are the same pixel: click the two ends of "
                               "an object of known length.");
    }
    if (!(lengthMetres > 0) || !std::isfinite(lengthMetres)) {
        throw CalibrationError("The length of the scale must be a number above zero.");
    }
    return scale;
}

std::string scaleText(const Scale& scale) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f m over %.1f px: %.6f \u00b1 %.6f m/px", scale.lengthMetres,
                  scale.lengthPixels(), scale.metresPerPixel(), scale.metresPerPixelUncertainty());
    return text;
}

Axes makeAxes(FramePoint origin, FramePoint onPlusX) {
    const double dx = onPlusX.x - origin.x;
    const double dy = origin.y - onPlusX.y; // upwards
    if (dx == 0 && dy == 0) {
        throw CalibrationError("The direction of +x needs a pixel other than the origin: click "
                               "a point along +x.");
    }
    // With the origin at (100, 100) and a click at (100, 50), dx is 0 and dy is 50: a quarter
    // turn, and onAxes puts that pixel at (50, 0).
    return Axes{std::atan2(dy, dx)};
}

FramePoint onAxes(const Axes& axes, FramePoint origin, FramePoint pixel) {
    const double dx = pixel.x - origin.x;
    const double dy = origin.y - pixel.y;
    const double c = std::cos(axes.angleRadians);
    const double s = std::sin(axes.angleRadians);
    return {dx * c + dy * s, -dx * s + dy * c};
}

double parseLength(const std::string& text) {
    std::string number = text;
    // "1,5" becomes 1.5, but "1,234.5" becomes "1.234.5", where strtod stops at the second point
    // and the text is refused.
    for (char& ch : number) {
        if (ch == ',') {
            ch = '.';
        }
    }
    const char* begin = number.c_str();
    char* end = nullptr;
    // strtod never clears errno, so an ERANGE left from earlier would reject a good number.
    errno = 0;
    const double value = std::strtod(begin, &end);
    while (end && (*end == ' ' || *end == '\t')) {
        ++end;
    }
    // The finite test refuses "inf" and "nan", which strtod accepts. Zero and negative numbers
    // pass here; makeScale refuses them.
    if (number.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        throw CalibrationError("'" + text + "' is not a valid length.");
    }
    return value;
}

} // namespace kinetrace
