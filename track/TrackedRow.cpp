/*
 * Carries a tracker's Point into a table row, takeTrackedPoint storing pointQuality's result in
 * the row's clock beside the method's own figures.
 */
#include "track/TrackedRow.h"

#include <algorithm>
#include <cmath>

namespace kinetrace::track {

PointQuality pointQuality(const Point& point) {
    PointQuality quality;
    quality.flag = point.flag == Found::found      ? PointFlag::none
                   : point.flag == Found::doubtful ? PointFlag::doubtful
                                                   : PointFlag::lost;
    // A centre that is not finite turns even a found point into a lost one.
    if (point.flag != Found::lost && std::isfinite(point.x) && std::isfinite(point.y)) {
        quality.x = point.x;
        quality.y = point.y;
        quality.sigmaX = point.sigmaX;
        quality.sigmaY = point.sigmaY;
    } else {
        quality.flag = PointFlag::lost;
    }
    // Done for lost points too; the edges are inclusive, so left 10 and width 5 give right 14.
    if (point.box.width > 0 && point.box.height > 0) {
        quality.left = point.box.left;
        quality.top = point.box.top;
        quality.right = point.box.left + point.box.width - 1;
        quality.bottom = point.box.top + point.box.height - 1;
    }
    return quality;
}

void takeTrackedPoint(RowClock& clock, const Point& point, Method method) {
    clock.quality = pointQuality(point);
    clock.tracked = method == Method::templateMatch ? TrackedBy::templateMatch
                    : method == Method::colour      ? TrackedBy::colour
                                                    : TrackedBy::threshold;
    clock.matchScore = point.score;
    // An unset count of -1 becomes 0 here, leaving -1 to mean template matching.
    clock.selectedPixels = method == Method::templateMatch ? -1 : std::max<std::int64_t>(point.pixels, 0);
}

std::int64_t rowPixel(double precise) {
    // Rounding NaN to an integer has no defined result; halves go away from zero, 2.5 to 3.
    return std::isfinite(precise) ? std::llround(precise) : 0;
}

} // namespace kinetrace::track
