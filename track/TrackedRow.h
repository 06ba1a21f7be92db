#pragma once

#include "measure/MeasureTable.h"
#include "track/Tracker.h"

namespace kinetrace::track {

// A tracker's point as a row's quality: its precise centre, sigma and box; found is usable,
// doubtful and lost are flagged so (a lost point has no centre).
PointQuality pointQuality(const Point& point);

// The row's clock gains what the tracker says of its point: the quality above, the method, the
// match score and, for the methods that select pixels, their count (-1 otherwise).
void takeTrackedPoint(RowClock& clock, const Point& point, Method method);

// The integer centre a row's text holds, as the colour scan's rows: the precise centre rounded
// (0 / 0 for a lost point).
std::int64_t rowPixel(double precise);

} // namespace kinetrace::track
