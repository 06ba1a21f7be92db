// The stroboscopic picture's layout: where each object stands at every Nth row, and its velocity's
// and acceleration's arrows with their keys.

#include "export/Strobe.h"

#include "export/TablePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinetrace {

namespace {

// 1, 2 or 5 times a power of ten, the nearest to `value` on a logarithmic scale.
double roundValue(double value) {
    // Written as a negation so that NaN gives 1 too, along with zero and negative values; none of
    // these has a usable logarithm.
    if (!(value > 0))
        return 1;
    // The largest power of ten not above the value; the candidates run from it to ten times it.
    // For 3 the power is 1 and 2 wins (a ratio of 1.5 against 1.67 for 5), while 3.4 goes to 5 and
    // 8 to 10.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    double best = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (std::abs(std::log(m * power / value)) < std::abs(std::log(best / value)))
            best = m * power;
    return best;
}

std::string valueText(double value, const std::string& unit) {
    // %g drops trailing zeros, so 1 reads "1" and 0.5 reads "0.5"; a text beyond 63 characters is
    // cut short.
    char text[64];
    std::snprintf(text, sizeof text, "%g %s", value, unit.c_str());
    return text;
}

// Pixels a length of the measurement's unit is long at the origin, along its x.
double pixelsPerUnit(const Calibration& calibration, FramePoint origin) {
    // Measured with a small step, since through a plane the pixels per unit change from place to
    // place. At 200 px per unit the step of 0.001 moves 0.2 px, and 0.2 / 0.001 gives 200 again.
    const FramePoint at = positionOf(calibration, origin, origin);
    const std::optional<FramePoint> along = pixelAt(calibration, origin, {at.x + 1e-3, at.y});
    const std::optional<FramePoint> from = pixelAt(calibration, origin, at);
    if (!along || !from)
        return 1;
    return std::hypot(along->x - from->x, along->y - from->y) / 1e-3;
}

} // namespace

StrobeLayout strobeLayout(const std::vector<ObjectKinematics>& objects, const Calibration& calibration,
                          FramePoint origin, const StrobeOptions& options) {
    StrobeLayout layout;
    // At least 1: zero would divide by zero in the row test below.
    const int every = std::max(1, options.every);
    struct Moment {
        std::size_t object, row;
    };
    // Runs parallel to layout.marks: moments[m] is the table row behind layout.marks[m], so the
    // two are pushed together or not at all.
    std::vector<Moment> moments;
    for (std::size_t o = 0; o < objects.size(); ++o) {
        const TablePoints& p = objects[o].kinematics.points;
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < p.x.points.size(); ++i) {
            if (!p.x.points[i] || !p.y.points[i])
                continue;
            if (!first)
                first = i;
            // Counted from this object's own first point. With every = 5 and a first point in row
            // 3 the rows are 3, 8, 13; if row 8 has no point it is left out and the next is still
            // 13.
            if ((i - *first) % std::size_t(every) != 0)
                continue;
            const std::optional<FramePoint> pixel =
                pixelAt(calibration, origin, {p.x.points[i]->value, p.y.points[i]->value});
            if (!pixel)
                continue;
            const auto& clock = i < p.clocks.size() ? p.clocks[i] : std::nullopt;
            layout.marks.push_back({o, clock ? clock->frame : -1, p.x.timeSeconds[i], *pixel});
            moments.push_back({o, i});
        }
    }
    // Marks are grouped by object, so this finds the second mark of the first object that has
    // marks. With a single mark the step stays 0.
    for (std::size_t m = 1; m < layout.marks.size(); ++m)
        if (layout.marks[m].object == layout.marks[0].object) {
            layout.stepSeconds = layout.marks[m].seconds - layout.marks[0].seconds;
            break;
        }
    char step[96];
    // 11, 12 and 13 take "th" in spite of their last digit, as do 111 to 113: 21st and 22nd, but
    // 11th and 112th.
    const char* ordinal = every % 10 == 1 && every % 100 != 11   ? "st"
                          : every % 10 == 2 && every % 100 != 12 ? "nd"
                          : every % 10 == 3 && every % 100 != 13 ? "rd"
                                                                 : "th";
    if (every == 1)
        std::snprintf(step, sizeof step, "every frame: %.4g s", layout.stepSeconds);
    else
        std::snprintf(step, sizeof step, "every %d%s frame: %.4g s", every, ordinal, layout.stepSeconds);
    layout.stepText = step;

    const std::string unit = objects.empty() ? "px" : objects[0].kinematics.points.x.unit;
    const double perUnit = pixelsPerUnit(calibration, origin);
    for (const char quantity : {'v', 'a'}) {
        if ((quantity == 'v' && !options.velocity) || (quantity == 'a' && !options.acceleration))
            continue;
        // The arrows' vectors, then one time for all so that the longest is 80 px.
        struct Vector {
            std::size_t mark;
            double x, y;
        };
        // Rows without the derivative are skipped, so a vector's index is not its mark's; `mark`
        // leads back to it.
        std::vector<Vector> vectors;
        std::vector<double> magnitudes;
        for (std::size_t m = 0; m < moments.size(); ++m) {
            const TableKinematics& k = objects[moments[m].object].kinematics;
            const auto& xs = quantity == 'v' ? k.vx.points : k.ax.points;
            const auto& ys = quantity == 'v' ? k.vy.points : k.ay.points;
            const std::size_t i = moments[m].row;
            if (i >= xs.size() || i >= ys.size() || !xs[i] || !ys[i])
                continue;
            vectors.push_back({m, xs[i]->value, ys[i]->value});
            magnitudes.push_back(std::hypot(xs[i]->value, ys[i]->value));
        }
        if (vectors.empty())
            continue;
        const double longest = *std::max_element(magnitudes.begin(), magnitudes.end());
        std::vector<double> sorted = magnitudes;
        // The middle element, the upper of the two for an even count: 1, 2, 3, 4 gives 3.
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        StrobeKey key;
        key.quantity = quantity;
        key.unit = quantity == 'v' ? unit + "/s" : unit + "/s^2";
        key.value = roundValue(sorted[sorted.size() / 2]);
        key.text = valueText(key.value, key.unit);
        // The time that takes the longest arrow to 80 px: v t (or a t^2) units, perUnit px each.
        const double lengthUnits = longest > 0 ? 80.0 / perUnit : 1;
        // At 200 px per metre 80 px is 0.4 m, so a longest velocity of 4 m/s takes 0.1 s, and a
        // key of 2 m/s is 2 * 0.1 * 200 = 40 px. A longest acceleration of 10 m/s^2 takes
        // sqrt(0.04) = 0.2 s. When nothing moves, 1 s avoids dividing by zero.
        key.seconds = quantity == 'v' ? (longest > 0 ? lengthUnits / longest : 1)
                                      : (longest > 0 ? std::sqrt(lengthUnits / longest) : 1);
        const double span = quantity == 'v' ? key.seconds : key.seconds * key.seconds;
        key.pixels = key.value * span * perUnit;
        for (const Vector& v : vectors) {
            const StrobeMark& mark = layout.marks[v.mark];
            const TablePoints& p = objects[mark.object].kinematics.points;
            const std::size_t i = moments[v.mark].row;
            // The tip is displaced in measured units and then mapped to pixels, so that it follows
            // the calibration at its own place. The row's point exists, as a moment is recorded
            // only where both coordinates do.
            const std::optional<FramePoint> tip = pixelAt(
                calibration, origin, {p.x.points[i]->value + v.x * span, p.y.points[i]->value + v.y * span});
            if (tip)
                layout.arrows.push_back(
                    {mark.object, quantity, mark.pixel, *tip, std::hypot(v.x, v.y), mark.frame});
        }
        layout.keys.push_back(key);
    }
    return layout;
}

} // namespace kinetrace
