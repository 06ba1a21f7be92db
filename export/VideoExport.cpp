/*
 * Builds what is drawn over a clip and writes the clip out again with it. overlayOf makes one
 * entry per object in the order given, and addArrows finds objects by that index, so it runs
 * afterwards on the same overlay. overlayScaleOf and overlayModelOf return separate pieces for the
 * caller. saveVideo only reads the overlay, taking one frame at a time through reading, drawing
 * and encoding.
 */
#include "export/VideoExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/Strobe.h"
#include "export/TablePoints.h"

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
        // Row 0 and the last row are not data here: a RowCount() of 5 gives rows 1 to 3.
        for (int row = 1; row <= table.RowCount() - 2; ++row) {
            const std::optional<RowClock>& clock = table.rowClock(row);
            if (!clock || clock->frame < 0 || clock->quality.flag == PointFlag::lost)
                continue;
            const PointQuality& q = clock->quality;
            // Both coordinates must be finite, otherwise both come from the table's cells, so a
            // mark never mixes the two sources.
            const bool precise = std::isfinite(q.x) && std::isfinite(q.y);
            drawn.marks.push_back({int(clock->frame), precise ? q.x : double(table.ReadValue(0, row)),
                                   precise ? q.y : double(table.ReadValue(1, row))});
        }
        std::stable_sort(drawn.marks.begin(), drawn.marks.end(),
                         [](const OverlayMark& a, const OverlayMark& b) { return a.frame < b.frame; });
        // Added even when no row gave a mark, since addArrows relies on the index.
        overlay.objects.push_back(std::move(drawn));
    }
    return overlay;
}

void addArrows(Overlay& overlay, const std::vector<ObjectKinematics>& objects, const Calibration& calibration,
               FramePoint origin, bool velocity, bool acceleration) {
    if (!velocity && !acceleration)
        return;
    const StrobeLayout layout = strobeLayout(objects, calibration, origin, {1, velocity, acceleration});
    // Arrows for an object the overlay does not hold are dropped. The rest are appended, so a
    // second call would add them again.
    for (const StrobeArrow& arrow : layout.arrows)
        if (arrow.object < overlay.objects.size() && arrow.frame >= 0)
            overlay.objects[arrow.object].arrows.push_back(
                {int(arrow.frame), arrow.quantity, arrow.from, arrow.to});
    for (OverlayObject& object : overlay.objects)
        std::stable_sort(object.arrows.begin(), object.arrows.end(),
                         [](const OverlayArrow& a, const OverlayArrow& b) { return a.frame < b.frame; });
    for (const StrobeKey& key : layout.keys)
        overlay.keys.push_back({key.quantity, key.pixels, key.text});
}

OverlayScale overlayScaleOf(const Scale& scale) {
    char text[48];
    std::snprintf(text, sizeof text, "%g m", scale.lengthMetres);
    return {scale.end1, scale.end2, text};
}

OverlayModel overlayModelOf(const std::function<std::pair<double, double>(double)>& position,
                            const std::vector<std::pair<int, double>>& frameTimes,
                            const Calibration& calibration, FramePoint origin, std::uint32_t colour) {
    OverlayModel model;
    model.colour = colour;
    if (frameTimes.empty())
        return model;
    const auto pixelOf = [&](double t) {
        const auto [x, y] = position(t);
        return pixelAt(calibration, origin, {x, y});
    };
    constexpr int kSamples = 200;
    const double first = frameTimes.front().second, last = frameTimes.back().second;
    // Both ends are included: for times 1.0 to 3.0, k = 0 gives 1.0, k = 50 gives 1.5 and k = 200
    // gives 3.0.
    for (int k = 0; k <= kSamples; ++k)
        if (const std::optional<FramePoint> pixel = pixelOf(first + (last - first) * k / kSamples))
            model.path.push_back(*pixel);
    for (const auto& [frame, t] : frameTimes)
        if (const std::optional<FramePoint> pixel = pixelOf(t))
            model.markers.push_back({frame, pixel->x, pixel->y});
    return model;
}

int saveVideo(ClipReader& reader, const Overlay& overlay, const ClipRange& range, const std::string& path,
              const VideoSettings& settings, const VideoProgress& progress) {
    // Checked before the encoder is created, so a range that does not fit throws before path is
    // used.
    checkClipRange(range, reader.length());
    const int last = range.lastFrame(reader.length());
    // The division rounds down: frames 185 to 300 by 4 give 115 / 4 + 1 = 29 pictures, the last of
    // them frame 297.
    const int total = (last - range.first) / range.step + 1;
    ClipEncoder encoder(path, reader.width(), reader.height(), settings.encode);
    RgbFrame picture;
    const double start = reader.frameTime(range.first);
    int written = 0;
    for (int n = range.first; n <= last; n += range.step) {
        reader.readFrame(n, picture);
        // timeScale changes only the drawn stamp; the encoder gets the clip's own frame time.
        drawOverlay(picture, overlay, n, (reader.frameTime(n) - start) * settings.timeScale);
        encoder.write(picture, reader.frameTime(n));
        ++written;
        // Asked after each write, the last included, so a cancel there still throws before
        // finish() is reached.
        if (progress && !progress(written, total))
            throw ClipEncodeError("'" + path + "' was not written: the export was cancelled");
    }
    encoder.finish();
    return written;
}

} // namespace kinetrace
