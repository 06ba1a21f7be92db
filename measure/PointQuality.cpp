/*
 * Turns scan results and hand marks into points with a centre, a standard uncertainty and a flag,
 * and judges a new point against the motion before it. scanQuality or handMarkQuality builds the
 * PointQuality first; flagJump then needs its centre and sigmas, and reads earlier points from the
 * table's row clocks. pointFromOrigin reads those same clocks and passes on usable points only.
 * Nothing is kept here between calls: the history that flagJump relies on is the table itself, so
 * rows must stand in the order they were measured.
 */
#include "measure/PointQuality.h"

#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace kinetrace {

namespace {

// The sum over the edge pixels of (x_i - mean)^2 from the sums of x_i and x_i^2, about the edge's
// own mean first so that no large squares cancel.
double edgeSpread(std::int64_t count, std::int64_t sum, std::int64_t sumSquares, double mean) {
    // Without this a scan with no edge pixels would divide 0 by 0 and hand NaN to both sigmas.
    if (count == 0)
        return 0;
    const double n = double(count), edgeMean = double(sum) / n;
    // Rounding can leave a tiny negative difference when all edge pixels share one coordinate;
    // clamped to 0, it cannot make the square root in scanQuality NaN.
    const double aboutEdgeMean = std::max(0.0, double(sumSquares) - double(sum) * edgeMean);
    // Moves the spread from the edge's own mean to the object's. Coordinates 2 and 4 spread by 2
    // about their mean 3; about a mean of 3.5 that becomes 2 + 2 * 0.25 = 2.5.
    return aboutEdgeMean + n * (edgeMean - mean) * (edgeMean - mean);
}

} // namespace

PointQuality scanQuality(const ScanResult& found) {
    PointQuality q;
    if (found.count == 0) {
        q.flag = PointFlag::lost;
        return q;
    }
    const double n = double(found.count);
    q.x = double(found.sumX) / n - 1; // the sums count pixels from 1
    q.y = double(found.sumY) / n - 1;
    // For a full 3 x 3 square the 8 edge pixels spread by 6 about the centre, so sigma is sqrt((6
    // + 1) / 6) / 9, about 0.12 pixel.
    q.sigmaX = std::sqrt(edgeFlipVariance *
                         (edgeSpread(found.edgeCount, found.edgeSumX, found.edgeSumXX, q.x) + 1)) /
               n;
    q.sigmaY = std::sqrt(edgeFlipVariance *
                         (edgeSpread(found.edgeCount, found.edgeSumY, found.edgeSumYY, q.y) + 1)) /
               n;
    q.left = found.left;
    q.top = found.top;
    q.right = found.right;
    q.bottom = found.bottom;
    return q;
}

PointQuality handMarkQuality(std::int64_t x, std::int64_t y, double sigmaFramePixels) {
    PointQuality q;
    q.x = double(x);
    q.y = double(y);
    // The box keeps its empty default (right = -1), which flagJump's size formula turns into 0.
    q.sigmaX = q.sigmaY = sigmaFramePixels;
    return q;
}

void flagJump(const MeasureTable& table, std::int64_t frame, int clip, PointQuality& point) {
    if (!point.usable())
        return;
    struct Seen {
        std::int64_t frame;
        double x, y;
        int size; // the larger side of its bounding box, 0 for a hand mark
    };
    // The usable points of the run so far, newest first: back while the frames fall.
    constexpr int kMotionPoints = 10;
    Seen seen[kMotionPoints];
    int count = 0;
    std::int64_t later = frame;
    // Frames must fall strictly from row to row, so the frame differences divided by below are
    // never 0. The walk starts above the last row and leaves row 0 out.
    for (int row = table.RowCount() - 2; row >= 1 && count < kMotionPoints; --row) {
        const std::optional<RowClock>& clock = table.rowClock(row);
        if (!clock || clock->clip != clip || clock->frame < 0 || clock->frame >= later)
            break;
        // Moved on for unusable rows too: a lost row adds no point but does not end the run.
        later = clock->frame;
        if (clock->quality.usable())
            seen[count++] = {clock->frame, clock->quality.x, clock->quality.y,
                             std::max(clock->quality.right - clock->quality.left + 1,
                                      clock->quality.bottom - clock->quality.top + 1)};
    }
    if (count < 2)
        return;
    const Seen& last = seen[0];
    const Seen& before = seen[1];
    const double vx = (last.x - before.x) / double(last.frame - before.frame);
    const double vy = (last.y - before.y) / double(last.frame - before.frame);
    double largestAcceleration = 0;
    for (int i = 0; i + 2 < count; ++i) {
        const Seen &c = seen[i], &b = seen[i + 1], &a = seen[i + 2];
        const double dt1 = double(c.frame - b.frame), dt0 = double(b.frame - a.frame);
        // Change of velocity over the time between the midpoints of the two steps. With x = 0, 3,
        // 13 at frames 1, 2, 4 the velocities are 3 and 5, 1.5 frames apart: 1.33 pixels per frame
        // squared.
        const double ax = ((c.x - b.x) / dt1 - (b.x - a.x) / dt0) / ((dt1 + dt0) / 2);
        const double ay = ((c.y - b.y) / dt1 - (b.y - a.y) / dt0) / ((dt1 + dt0) / 2);
        largestAcceleration = std::max(largestAcceleration, std::hypot(ax, ay));
    }
    const double df = double(frame - last.frame);
    const double offBy = std::hypot(point.x - (last.x + vx * df), point.y - (last.y + vy * df));
    // The object as it was: a second object in view makes this point's own box as wide as both.
    const double size = std::max(3, last.size);
    // With size 10, speed 4, df 2, acceleration 1 and sigmas 0.3 and 0.4 the bound is 10 + 16 + 4
    // + 2 = 32 pixels.
    const double bound = size + 2 * std::hypot(vx, vy) * df + largestAcceleration * df * df +
                         4 * std::hypot(point.sigmaX, point.sigmaY);
    // A NaN sigma makes the bound NaN and this comparison false, so such a point stays unflagged.
    if (offBy > bound)
        point.flag = PointFlag::jump;
}

std::optional<OriginPoint> pointFromOrigin(const MeasureTable& table, int row, double originX,
                                           double originY) {
    const std::optional<RowClock>& clock = table.rowClock(row);
    if (!clock || !clock->quality.usable())
        return std::nullopt;
    const PointQuality& q = clock->quality;
    return OriginPoint{q.x - originX, originY - q.y, q.sigmaX, q.sigmaY};
}

double parseHandMarkSigma(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod sets errno on overflow or underflow but never clears it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const double value = std::strtod(start, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // Blank text passes the pointer tests, since the loop above has moved end past the blanks, but
    // its value 0 fails here. Written as !(value > 0), the test refuses NaN as well.
    if (end == start || !end || *end != '\0' || errno != 0 || !(value > 0) || value > 100)
        throw std::invalid_argument("'" + text +
                                    "' is no precision of a mark: give a number of panel pixels above 0 and "
                                    "at most 100, such as 0.5.");
    return value;
}

std::string flagText(PointFlag flag) {
    switch (flag) {
    case PointFlag::lost:
        return "the object is lost (no pixel passes the thresholds)";
    case PointFlag::jump:
        return "the object's centre jumps farther than its motion so far allows";
    case PointFlag::doubtful:
        return "the match is doubtful (a weak match, or another place matching nearly as well)";
    case PointFlag::none:
        break;
    }
    return "the point is usable";
}

} // namespace kinetrace
