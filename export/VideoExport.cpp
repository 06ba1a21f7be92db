#include "export/VideoExport.h"

#include <algorithm>
#include <cmath>

namespace kinetrace {

Overlay overlayOf(const std::vector<ObjectTable>& objects, const Axes& axes) {
    Overlay overlay;
    overlay.axes = axes;
    if (!objects.empty())
        overlay.origin = FramePoint{double(objects.front().table->ReadOrigin(0)),
                                    double(objects.front().table->ReadOrigin(1))};
    for (const ObjectTable& object : objects) {
        OverlayObject drawn;
        drawn.colour = object.object->colour;
        const MeasureTable& table = *object.table;
        for (int row = 1; row <= table.RowCount() - 2; ++row) {
            const std::optional<RowClock>& clock = table.rowClock(row);
            if (!clock || clock->frame < 0 || clock->quality.flag == PointFlag::lost)
                continue;
            const PointQuality& q = clock->quality;
            const bool precise = std::isfinite(q.x) && std::isfinite(q.y);
            drawn.marks.push_back({int(clock->frame), precise ? q.x : double(table.ReadValue(0, row)),
                                   precise ? q.y : double(table.ReadValue(1, row))});
        }
        std::stable_sort(drawn.marks.begin(), drawn.marks.end(),
                         [](const OverlayMark& a, const OverlayMark& b) { return a.frame < b.frame; });
        overlay.objects.push_back(std::move(drawn));
    }
    return overlay;
}

int saveVideo(ClipReader& reader, const Overlay& overlay, const ClipRange& range, const std::string& path,
              const VideoSettings& settings, const VideoProgress& progress) {
    checkClipRange(range, reader.length());
    const int last = range.lastFrame(reader.length());
    const int total = (last - range.first) / range.step + 1;
    ClipEncoder encoder(path, reader.width(), reader.height(), settings.encode);
    RgbFrame picture;
    const double start = reader.frameTime(range.first);
    int written = 0;
    for (int n = range.first; n <= last; n += range.step) {
        reader.readFrame(n, picture);
        drawOverlay(picture, overlay, n, (reader.frameTime(n) - start) * settings.timeScale);
        encoder.write(picture, reader.frameTime(n));
        ++written;
        if (progress && !progress(written, total))
            throw ClipEncodeError("'" + path + "' was not written: the export was cancelled");
    }
    encoder.finish();
    return written;
}

} // namespace kinetrace
