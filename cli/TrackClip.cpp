#include "cli/TrackClip.h"

#include "cli/CentreScan.h"

namespace kinetrace {

void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, MeasureTable& table,
               const TrackProgress& progress) {
    reader.limitConversion(panelWidth, panelHeight);
    const CentreScan centreScan(thresholds);
    const int length = reader.length();
    for (int n = 0; n < length; ++n) {
        const RgbFrame& frame = reader.frameAt(n);
        const ScanResult found = centreScan.scan(frame.pixels.data(), frame.width, frame.height);
        table.AppendPoint(found.centreX(), found.centreY());
        if (progress) {
            progress(n + 1, length);
        }
    }
}

} // namespace kinetrace
