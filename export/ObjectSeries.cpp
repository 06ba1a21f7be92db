/*
 * Turns the marked tables of several objects into kinematics on one common clock, and from these
 * computes momenta, energies, derived points and totals, and the text export. objectKinematics
 * comes first: it puts the tables on the shared clock and adds momentum and energy where there is
 * a mass. The derived points and the totals then match the objects' rows by clip and frame through
 * commonFrames. The scale's relative uncertainty is common to all objects, so sums take it out of
 * the single terms and add it once at the end. exportObjects writes the objects' rows first and
 * the derived objects' after them, all with the same columns.
 */
#include "export/ObjectSeries.h"

#include "export/TableExport.h"
#include "export/TextExport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace kinetrace {

namespace {

using analysis::DerivativeSeries;
using analysis::Measured;
using analysis::PointSeries;

// Every time of the table's points and derivatives moved by `seconds`.
void shiftTimes(TableKinematics& kinematics, double seconds) {
    // Each series holds its own copy of the row times, so all seven must move together or a
    // derivative would no longer line up with its points.
    for (std::vector<double>* times :
         {&kinematics.points.x.timeSeconds, &kinematics.points.y.timeSeconds, &kinematics.vx.timeSeconds,
          &kinematics.vy.timeSeconds, &kinematics.ax.timeSeconds, &kinematics.ay.timeSeconds,
          &kinematics.speed.timeSeconds}) {
        for (double& t : *times) {
            t += seconds;
        }
    }
}

// The shift of each table's times onto the measurement's clock. An object that shares a clip with
// an object already placed is placed by that clip (the same moment of the clip, the same time); an
// object that shares no clip with any placed one starts a group of its own at 0 s. Then all are
// moved together so that the earliest first row is at 0 s.
std::vector<double> clockShifts(const std::vector<TableKinematics>& tables) {
    const std::size_t n = tables.size();
    std::vector<std::optional<double>> shift(n);
    std::vector<std::set<int>> clips(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (const std::optional<RowClock>& clock : tables[k].points.clocks) {
            if (clock) {
                clips[k].insert(clock->clip);
            }
        }
    }
    // Repeats its passes until one places nothing, because objects can be linked through others.
    // With A on clip 1, B on clip 2 and C on both, and A placed, the first pass places C by clip 1
    // and the second places B by clip 2.
    const auto place = [&] {
        for (bool placed = true; placed;) {
            placed = false;
            for (std::size_t k = 0; k < n; ++k) {
                for (std::size_t r = 0; r < n && !shift[k]; ++r) {
                    if (!shift[r]) {
                        continue;
                    }
                    for (const int clip : clips[k]) {
                        if (const std::optional<double> there = tableSecondsAt(tables[r].points, clip, 0)) {
                            // Both terms are the time of the same moment of the clip, each on its
                            // own table's clock. If that moment is at 0.5 s for r, which has shift
                            // 0, and at 0.2 s for k, then k is shifted by 0.3 s. The clip comes
                            // from k's own clocks, which the unchecked dereference relies on.
                            shift[k] = *shift[r] + *there - *tableSecondsAt(tables[k].points, clip, 0);
                            placed = true;
                            break;
                        }
                    }
                }
            }
        }
    };
    // All objects linked to a new group's first one are placed before the next object is looked
    // at, so an object gets a 0 of its own only when no clip ties it to those before. After this
    // loop every shift has a value, as the last loop needs.
    for (std::size_t k = 0; k < n; ++k) {
        if (!shift[k]) {
            shift[k] = 0;
            place();
        }
    }
    std::optional<double> earliest;
    for (std::size_t k = 0; k < n; ++k) {
        // A table without rows has no first row and must not decide where 0 s lies. Shifts of 0
        // and -0.3 s become 0.3 and 0 s.
        if (!tables[k].points.x.timeSeconds.empty()) {
            earliest = std::min(earliest.value_or(*shift[k]), *shift[k]);
        }
    }
    std::vector<double> shifts;
    for (const std::optional<double>& s : shift) {
        shifts.push_back(*s - earliest.value_or(0));
    }
    return shifts;
}

// m times a velocity, with u^2 = m^2 u(v)^2 + v^2 u(m)^2.
DerivativeSeries momentumOf(const DerivativeSeries& v, const Mass& mass, const char* quantity) {
    const double m = mass.kilograms(), um = mass.sigmaKilograms();
    DerivativeSeries p{quantity, "kg " + v.unit, v.timeSeconds, {}, v.method};
    for (const std::optional<Measured>& point : v.points) {
        if (!point) {
            p.points.push_back(std::nullopt);
            continue;
        }
        // With m = 2, u(m) = 0.1, v = 3 and u(v) = 0.2 this is 6 with hypot(0.4, 0.3) = 0.5. The
        // velocity's uncertainty goes in whole, with the scale's part still inside.
        p.points.push_back(Measured{m * point->value, std::hypot(m * point->sigma, point->value * um)});
    }
    return p;
}

// The noise of a velocity without the scale's part, which is the same for every object and frame:
// u(v)^2 - (v rel)^2 (NaN where u(v) is not known).
double pointVariance(const Measured& v, double rel) {
    // This test must come before the max below: std::max(0.0, NaN) gives 0, which would turn an
    // unknown uncertainty into a perfect one.
    if (!std::isfinite(v.sigma)) {
        return NAN;
    }
    // Clamped at 0 because rounding can leave the difference slightly negative when nearly all of
    // the uncertainty is the scale's. With v = 10, u(v) = 0.5 and rel = 0.01 it is 0.25 - 0.01 =
    // 0.24.
    return std::max(0.0, v.sigma * v.sigma - (v.value * rel) * (v.value * rel));
}

// The kinetic energy's value and variance of mass m (u(m) = um) at velocity (vx, vy), as one term of
// a sum: the velocities' point noise and the mass's, without the scale's part.
std::pair<double, double> energyTerm(double m, double um, const Measured& vx, const Measured& vy,
                                     double rel) {
    // The variance uses dE/dm = v^2 / 2 and dE/dvx = m vx (likewise for vy). With m = 2 and a
    // velocity of (3, 4), v2 is 25 and E is 25; u(m) = 0.1 alone adds 12.5^2 * 0.01 = 1.5625.
    const double v2 = vx.value * vx.value + vy.value * vy.value;
    const double variance =
        (v2 / 2) * (v2 / 2) * um * um +
        m * m * (vx.value * vx.value * pointVariance(vx, rel) + vy.value * vy.value * pointVariance(vy, rel));
    return {m * v2 / 2, variance};
}

// kg m^2/s^2 is the joule, but in an unscaled picture the energy stays in pixels and must not be
// called J.
std::string energyUnit(const PointSeries& positions) {
    return positions.unit == "m" ? "J" : "kg px^2/s^2";
}

// E = m (vx^2 + vy^2) / 2 frame by frame, of velocities taken from `positions`; its scale's part
// 2 rel E taken once.
DerivativeSeries energyOf(const DerivativeSeries& vxs, const DerivativeSeries& vys,
                          const PointSeries& positions, const Mass& mass) {
    const double rel = positions.scaleRelativeSigma;
    DerivativeSeries e{"E", energyUnit(positions), vxs.timeSeconds, {}, vxs.method};
    for (std::size_t i = 0; i < vxs.points.size(); ++i) {
        const std::optional<Measured>& vx = vxs.points[i];
        const std::optional<Measured>& vy = vys.points[i];
        if (!vx || !vy) {
            e.points.push_back(std::nullopt);
            continue;
        }
        const auto [value, variance] = energyTerm(mass.kilograms(), mass.sigmaKilograms(), *vx, *vy, rel);
        // E goes with the square of the scale, hence the factor 2: with rel = 0.01 and E = 25 the
        // scale contributes 0.5. An unknown velocity uncertainty arrives as NaN and makes this one
        // NaN, while the value stays.
        e.points.push_back(Measured{value, std::sqrt(variance + (2 * rel * value) * (2 * rel * value))});
    }
    return e;
}

// Returns a reference into `objects`, so results built from it hold only as long as that vector
// does. The first match is enough because objectKinematics refuses duplicate names.
const ObjectKinematics& named(const std::vector<ObjectKinematics>& objects, const std::string& name) {
    for (const ObjectKinematics& object : objects) {
        if (object.object->name == name) {
            return object;
        }
    }
    throw ObjectError("There is no object named \"" + name + "\" in this measurement.");
}

// `what` begins the message, so it should name the quantity that needs the mass.
const Mass& massOf(const ObjectKinematics& object, const std::string& what) {
    if (!object.object->mass) {
        throw ObjectError(what + " takes the mass of " + object.object->name + ", which has none.");
    }
    return *object.object->mass;
}

// The frames of one clip the objects were marked on, in time order, each with the row (the entry
// of its kinematics) of every object on it; a row without a clock or a frame is on none.
struct CommonFrame {
    int clip = 0;
    std::int64_t frame = -1;
    double timeSeconds = 0;
    std::vector<std::optional<std::size_t>> rows; // one per object
};

// Gives every frame that at least one object was marked on, not just the shared ones; an object
// absent from a frame has an empty row there. Callers decide what an absence means, and they all
// turn it into a missing point.
std::vector<CommonFrame> commonFrames(const std::vector<const ObjectKinematics*>& objects) {
    std::map<std::pair<int, std::int64_t>, CommonFrame> frames;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const TablePoints& points = objects[k]->kinematics.points;
        for (std::size_t i = 0; i < points.clocks.size(); ++i) {
            const std::optional<RowClock>& clock = points.clocks[i];
            if (!clock || clock->frame < 0) {
                continue;
            }
            auto [at, added] = frames.try_emplace({clock->clip, clock->frame});
            CommonFrame& frame = at->second;
            if (added) {
                // The first object seen on the frame supplies the time, which is why the tables
                // must already be on the common clock. `rows` gets its full length here, since it
                // is indexed by object just below.
                frame = CommonFrame{clock->clip, clock->frame, points.x.timeSeconds[i],
                                    std::vector<std::optional<std::size_t>>(objects.size())};
            }
            // If an object has two rows on the same frame, the earlier row counts.
            if (!frame.rows[k]) {
                frame.rows[k] = i;
            }
        }
    }
    std::vector<CommonFrame> ordered;
    for (auto& [key, frame] : frames) {
        ordered.push_back(std::move(frame));
    }
    // The map has ordered the frames by clip and frame number. A stable sort keeps that order
    // among equal times, so frames of two clips at one moment come out in a fixed order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const CommonFrame& a, const CommonFrame& b) {
        return a.timeSeconds < b.timeSeconds;
    });
    return ordered;
}

// Chooses the objects of a total. No names means every object with a mass, the others being passed
// over; an object asked for by name must have one, or massOf throws. Either way each object
// returned has a mass, and the callers' terms depend on that.
std::vector<const ObjectKinematics*> summed(const std::vector<ObjectKinematics>& objects,
                                            const std::vector<std::string>& names, const std::string& what) {
    std::vector<const ObjectKinematics*> taken;
    if (names.empty()) {
        for (const ObjectKinematics& object : objects) {
            if (object.object->mass) {
                taken.push_back(&object);
            }
        }
        return taken;
    }
    for (const std::string& name : names) {
        const ObjectKinematics& object = named(objects, name);
        massOf(object, what);
        taken.push_back(&object);
    }
    return taken;
}

// A value and its variance without the scale's part: one object's term of a total at one frame.
using Term = std::optional<std::pair<double, double>>;

// The total over `taken` on every frame any of them was marked on: the sum of their terms where
// every one has a term (none otherwise, never 0), the terms' variances added in quadrature and the
// scale's part, `scaleRelativeSigma` times the total, shared by all and added once.
FrameSeries sumOverObjects(FrameSeries total, const std::vector<const ObjectKinematics*>& taken,
                           double scaleRelativeSigma,
                           const std::function<Term(const ObjectKinematics&, std::size_t row)>& term) {
    for (const CommonFrame& frame : commonFrames(taken)) {
        // Time and frame are added even if the total turns out missing, so that the three vectors
        // keep one entry per frame.
        total.timeSeconds.push_back(frame.timeSeconds);
        total.frames.push_back(frame.frame);
        double value = 0, variance = 0;
        bool all = true;
        // Stops at the first object without a term, since a sum over only some of the objects
        // would look like a real change in the total.
        for (std::size_t k = 0; k < taken.size() && all; ++k) {
            const Term t = frame.rows[k] ? term(*taken[k], *frame.rows[k]) : std::nullopt;
            all = t.has_value();
            if (all) {
                value += t->first;
                variance += t->second;
            }
        }
        // Taken from the sum, not from the terms, so it shrinks when momenta of opposite sign
        // cancel. For terms 2 and 3 with variances 0.09 and 0.07 and a relative part of 0.06, the
        // total is 5 with sqrt(0.16 + 0.3^2) = 0.5.
        const double scalePart = scaleRelativeSigma * value;
        total.points.push_back(
            all ? std::optional<Measured>(Measured{value, std::sqrt(variance + scalePart * scalePart)})
                : std::nullopt);
    }
    return total;
}

// The first object can speak for all, as objectKinematics makes every table with the same options.
// With no object, the method of the default options is named.
std::string methodOf(const std::vector<const ObjectKinematics*>& taken) {
    return taken.empty() ? analysis::derivativeMethod({}) : taken[0]->kinematics.method;
}

// The first object's scale stands for all because they share one calibration.
double scaleOf(const std::vector<const ObjectKinematics*>& taken) {
    return taken.empty() ? 0 : taken[0]->kinematics.points.x.scaleRelativeSigma;
}

// A momentum summed over the objects: u(P)^2 = sum_i (u(p_i)^2 - (p_i rel)^2) + (P rel)^2, the
// objects' own noise in quadrature and the scale's, shared by all, once and linearly.
FrameSeries totalMomentum(const std::vector<ObjectKinematics>& objects, const std::vector<std::string>& names,
                          DerivativeSeries ObjectKinematics::*component, const char* quantity) {
    // `component` picks px or py, so both totals run through the same code. An empty selection is
    // no error: it gives a series without frames and without a unit.
    const std::vector<const ObjectKinematics*> taken = summed(objects, names, "The total momentum");
    const double rel = scaleOf(taken);
    FrameSeries total{quantity,
                      taken.empty() ? std::string() : (taken[0]->*component).unit,
                      {},
                      {},
                      {},
                      "the sum of the objects' m v, each v by the " + methodOf(taken) +
                          "; the objects' point noise and masses added in quadrature, the scale's relative "
                          "uncertainty, shared by all, added once to the sum"};
    return sumOverObjects(std::move(total), taken, rel,
                          [&](const ObjectKinematics& object, std::size_t row) -> Term {
                              // Indexing by row works because summed returns objects with a mass,
                              // and their momentum has one entry per velocity entry; without a
                              // mass the series would be empty.
                              const std::optional<Measured>& p = (object.*component).points[row];
                              // pointVariance serves for a momentum as well: the scale's part of p
                              // is m v rel = p rel, so taking out (p rel)^2 leaves the point noise
                              // and the mass's part.
                              return p ? Term({p->value, pointVariance(*p, rel)}) : std::nullopt;
                          });
}

// A point series like the objects' (quantity, unit, scale), with no points yet.
PointSeries likeOf(const PointSeries& series) {
    return {series.quantity, series.unit, {}, {}, series.scaleRelativeSigma};
}

} // namespace

std::vector<ObjectKinematics> objectKinematics(const std::vector<ObjectTable>& objects,
                                               const Calibration& calibration,
                                               const analysis::DerivativeOptions& options) {
    // Names are the key by which totals and derived objects find their objects, so a second object
    // of the same name could not be reached.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (objects[i].object->name == objects[j].object->name) {
                throw ObjectError("There is already an object named \"" + objects[i].object->name + "\".");
            }
        }
    }
    std::vector<TableKinematics> tables;
    for (const ObjectTable& object : objects) {
        tables.push_back(tableKinematics(*object.table, calibration, options));
    }
    // The shifts depend on how all the tables overlap, so every table has to be computed before
    // the first can be moved.
    const std::vector<double> shifts = clockShifts(tables);
    std::vector<ObjectKinematics> kinematics;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        // The times must move before the momenta and energies are made, since those series copy
        // the velocity's times.
        shiftTimes(tables[k], shifts[k]);
        ObjectKinematics object{objects[k].object, std::move(tables[k]), {}, {}, {}};
        if (const std::optional<Mass>& mass = object.object->mass) {
            object.px = momentumOf(object.kinematics.vx, *mass, "px");
            object.py = momentumOf(object.kinematics.vy, *mass, "py");
            object.energy =
                energyOf(object.kinematics.vx, object.kinematics.vy, object.kinematics.points.x, *mass);
        } else {
            // Without a mass the series keep their quantity, unit and method but have no points at
            // all, not even missing ones. Code that indexes them by row has to check the mass
            // first.
            const std::string& method = object.kinematics.method;
            object.px = {"px", "kg " + object.kinematics.vx.unit, {}, {}, method};
            object.py = {"py", "kg " + object.kinematics.vy.unit, {}, {}, method};
            object.energy = {"E", energyUnit(object.kinematics.points.x), {}, {}, method};
        }
        kinematics.push_back(std::move(object));
    }
    return kinematics;
}

// Works in three steps: look up the objects, check that the kind can be made from them, then
// compute x and y on each frame of commonFrames. Throws ObjectError for an unknown name, a missing
// mass or a wrong number of objects.
DerivedPoints derivedPoints(const std::vector<ObjectKinematics>& objects, const DerivedObject& derived) {
    std::vector<const ObjectKinematics*> taken;
    for (const std::string& name : derived.of) {
        taken.push_back(&named(objects, name));
    }
    const bool centre = derived.kind == DerivedObject::Kind::centreOfMass;
    std::vector<double> m, um;
    if (centre) {
        if (taken.empty()) {
            throw ObjectError("The centre of mass \"" + derived.name + "\" takes no object.");
        }
        for (const ObjectKinematics* object : taken) {
            const Mass& mass = massOf(*object, "The centre of mass \"" + derived.name + "\"");
            m.push_back(mass.kilograms());
            um.push_back(mass.sigmaKilograms());
        }
    } else if (taken.size() != 2) {
        // Together with the empty check for a centre of mass, this ensures that taken[0] below
        // exists, and of[1] for a relative position.
        throw ObjectError("The relative position \"" + derived.name + "\" is of two objects, not of " +
                          std::to_string(taken.size()) + ".");
    }
    DerivedPoints points;
    points.name = derived.name;
    const TablePoints& first = taken[0]->kinematics.points;
    points.x = likeOf(first.x);
    points.y = likeOf(first.y);
    points.method =
        centre ? "the centre of mass sum m_i r_i / M on the frames where every object has a point; u(x)^2 = "
                 "sum (m_i / M)^2 u(x_i)^2 + sum ((x_i - x) / M)^2 u(m_i)^2"
               : "the position of " + derived.of[0] + " relative to " + derived.of[1] +
                     " on the frames where both have a point; u^2 = the sum of both points' u^2";
    // Stays 0 for a relative position, whose branch leaves the loop before it would be divided by.
    const double total = std::accumulate(m.begin(), m.end(), 0.0);
    for (const CommonFrame& frame : commonFrames(taken)) {
        points.frames.push_back(frame.frame);
        points.clips.push_back(frame.clip);
        // x and y go through the same steps; comparing the pointer with &points.x tells which
        // coordinate to read.
        for (PointSeries* series : {&points.x, &points.y}) {
            series->timeSeconds.push_back(frame.timeSeconds);
            std::vector<Measured> of;
            for (std::size_t k = 0; k < taken.size(); ++k) {
                const TablePoints& p = taken[k]->kinematics.points;
                const std::optional<Measured>& point =
                    frame.rows[k] ? (series == &points.x ? p.x : p.y).points[*frame.rows[k]] : std::nullopt;
                if (point) {
                    of.push_back(*point);
                }
            }
            // `of` holds just the points found, so its indices match those of `m` and `taken` only
            // when none is missing. A centre of mass without one of its objects would jump, so the
            // frame gets a missing point.
            if (of.size() != taken.size()) {
                series->points.push_back(std::nullopt);
                continue;
            }
            if (!centre) {
                // The order of the names matters: the second object is the origin. Positions 5 and
                // 2 with uncertainties 0.3 and 0.4 give 3 with 0.5.
                series->points.push_back(
                    Measured{of[0].value - of[1].value, std::hypot(of[0].sigma, of[1].sigma)});
                continue;
            }
            double value = 0;
            for (std::size_t k = 0; k < of.size(); ++k) {
                // Masses 1 and 3 at positions 0 and 4 give 0 + 3 * 4 / 4 = 3.
                value += m[k] * of[k].value / total;
            }
            double variance = 0;
            for (std::size_t k = 0; k < of.size(); ++k) {
                // The mass term needs the finished centre, hence a second loop. It is the
                // derivative by m_i, (x_i - x) / M, so an object's mass matters more the farther
                // it is from the centre: with masses 1 and 3 at 0 and 4 and u(m) = 0.1 each, the
                // terms are -0.075 and 0.025.
                const double position = m[k] / total * of[k].sigma,
                             mass = (of[k].value - value) / total * um[k];
                variance += position * position + mass * mass;
            }
            series->points.push_back(Measured{value, std::sqrt(variance)});
        }
    }
    return points;
}

FrameSeries totalMomentumX(const std::vector<ObjectKinematics>& objects,
                           const std::vector<std::string>& names) {
    return totalMomentum(objects, names, &ObjectKinematics::px, "px");
}

FrameSeries totalMomentumY(const std::vector<ObjectKinematics>& objects,
                           const std::vector<std::string>& names) {
    return totalMomentum(objects, names, &ObjectKinematics::py, "py");
}

FrameSeries totalEnergy(const std::vector<ObjectKinematics>& objects, const std::vector<std::string>& names) {
    // The terms are computed again from the velocities and not taken from each object's `energy`,
    // because that uncertainty already includes the scale's part, which has to enter once for the
    // whole sum.
    const std::vector<const ObjectKinematics*> taken = summed(objects, names, "The total energy");
    const double rel = scaleOf(taken);
    FrameSeries total{
        "E",
        taken.empty() ? std::string() : taken[0]->energy.unit,
        {},
        {},
        {},
        "the sum of the objects' m (vx^2 + vy^2) / 2, each v by the " + methodOf(taken) +
            "; the objects' point noise and masses added in quadrature, the scale's relative "
            "uncertainty (twice over: E goes with the scale squared), shared by all, added once "
            "to the sum"};
    // The energy goes with the square of the scale, so its relative uncertainty is twice the
    // scale's; the terms themselves still remove the plain rel from each velocity.
    return sumOverObjects(std::move(total), taken, 2 * rel,
                          [&](const ObjectKinematics& object, std::size_t row) -> Term {
                              const std::optional<Measured>& vx = object.kinematics.vx.points[row];
                              const std::optional<Measured>& vy = object.kinematics.vy.points[row];
                              if (!vx || !vy) {
                                  return std::nullopt;
                              }
                              // The dereference relies on summed, which returns no object without
                              // a mass.
                              const Mass& mass = *object.object->mass;
                              return energyTerm(mass.kilograms(), mass.sigmaKilograms(), *vx, *vy, rel);
                          });
}

namespace {

// The columns of the masses, the momenta and the energies.
std::vector<std::string> massHeader(const PointSeries& positions) {
    // The names and their order must match what appendMassFields writes, field by field.
    const std::string p = "kg " + positions.unit + "/s", e = energyUnit(positions);
    return {"m (kg)",         "u(m) (kg)",         "px (" + p + ")", "u(px) (" + p + ")",
            "py (" + p + ")", "u(py) (" + p + ")", "E (" + e + ")",  "u(E) (" + e + ")"};
}

// A mass, and the momentum and energy at entry i, as the eight fields of massHeader.
void appendMassFields(std::vector<std::string>& fields, const std::optional<Mass>& mass,
                      const DerivativeSeries& px, const DerivativeSeries& py, const DerivativeSeries& energy,
                      std::size_t i) {
    // Returning here also protects the indexing below, since without a mass the three series have
    // no points. The eight empty fields keep the line as long as the header.
    if (!mass) {
        fields.insert(fields.end(), 8, std::string());
        return;
    }
    appendMeasured(fields, Measured{mass->kilograms(), mass->sigmaKilograms()}, 6);
    for (const DerivativeSeries* d : {&px, &py, &energy}) {
        appendMeasured(fields, d->points[i], 6);
    }
}

// A derived object's points with their derivatives (as an object's, with the same options) and,
// for a centre of mass, the total mass with its momentum M v and the energy of its motion M v^2 / 2.
struct DerivedRows {
    const DerivedObject* derived = nullptr;
    DerivedPoints points;
    TableKinematics kinematics; // points.x / y only for the units; the rows are `points`
    std::optional<Mass> mass;
    DerivativeSeries px, py, energy;
};

// Keeps one entry per point even when the derivative cannot be taken, so that callers can index
// the result by row and the units are still there for the header. `acceleration` chooses between
// second and first derivative.
DerivativeSeries derivativeOrMissing(const PointSeries& series, const analysis::DerivativeOptions& options,
                                     bool acceleration) {
    try {
        return acceleration ? analysis::acceleration(series, options) : analysis::velocity(series, options);
    } catch (const analysis::AnalysisError&) {
        // Times that do not rise (two clips' frames at one time): no derivative, as for a table.
        return {(acceleration ? "a" : "v") + series.quantity, series.unit + (acceleration ? "/s^2" : "/s"),
                series.timeSeconds, std::vector<std::optional<Measured>>(series.points.size()),
                analysis::derivativeMethod(options)};
    }
}

DerivedRows derivedRows(const std::vector<ObjectKinematics>& objects, const DerivedObject& derived,
                        const analysis::DerivativeOptions& options) {
    // derivedPoints runs here, before anything else, and throws if an object is unknown or a
    // needed mass is missing; the rest of the function builds on that.
    DerivedRows rows{&derived, derivedPoints(objects, derived), {}, {}, {}, {}, {}};
    TableKinematics& k = rows.kinematics;
    // energyOf below also reads the scale's relative uncertainty from these points, so they must
    // be set before it is called.
    k.points.x = rows.points.x;
    k.points.y = rows.points.y;
    k.vx = derivativeOrMissing(rows.points.x, options, false);
    k.vy = derivativeOrMissing(rows.points.y, options, false);
    k.ax = derivativeOrMissing(rows.points.x, options, true);
    k.ay = derivativeOrMissing(rows.points.y, options, true);
    if (derived.kind == DerivedObject::Kind::centreOfMass) {
        double total = 0, variance = 0;
        for (const std::string& name : derived.of) {
            // Dereferenced without a check because derivedPoints has already asked massOf for each
            // of these objects.
            const Mass& mass = *named(objects, name).object->mass;
            total += mass.kilograms();
            variance += mass.sigmaKilograms() * mass.sigmaKilograms();
        }
        // Mass uncertainties are independent and add in quadrature: 1 with 0.03 and 3 with 0.04
        // make 4 with 0.05.
        rows.mass = Mass{total, std::sqrt(variance), "kg"};
        rows.px = momentumOf(k.vx, *rows.mass, "px");
        rows.py = momentumOf(k.vy, *rows.mass, "py");
        // This is the energy of the centre's own motion. It leaves out the motion of the objects
        // about the centre, so it is in general less than what totalEnergy gives.
        rows.energy = energyOf(k.vx, k.vy, k.points.x, *rows.mass);
    }
    return rows;
}

} // namespace

// Computes everything before writing any line, since the header depends on all the objects. The
// objects' rows come first, in the given order, and the derived ones last; withFormulaColumns
// counts on that order when it adds its fields.
std::string exportObjects(const std::vector<ObjectTable>& objects, const std::vector<DerivedObject>& derived,
                          const Calibration& calibration, char separator,
                          const analysis::DerivativeOptions& options) {
    const std::vector<ObjectKinematics> kinematics = objectKinematics(objects, calibration, options);
    std::vector<DerivedRows> derivedRowsOf;
    for (const DerivedObject& d : derived) {
        derivedRowsOf.push_back(derivedRows(kinematics, d, options));
    }
    // One object with tracked rows or a mass is enough to add those columns for all, so every line
    // has the same number of fields.
    bool tracked = false, masses = false;
    for (const ObjectKinematics& object : kinematics) {
        tracked = tracked || hasTrackedRows(object.kinematics.points);
        masses = masses || object.object->mass.has_value();
    }
    const int decimals = positionDecimals(calibration);

    // The units of the header: every object's are the calibration's.
    TableKinematics units;
    // Without objects the header is still written, with units taken from the calibration and
    // derivatives of empty series that serve for their units alone.
    if (!kinematics.empty()) {
        units = kinematics[0].kinematics;
    } else {
        units.points.x.unit = calibration.inMetres() ? "m" : "px";
        const analysis::PointSeries none = likeOf(units.points.x);
        units.vx = derivativeOrMissing({"x", none.unit, {}, {}, 0}, options, false);
        units.vy = derivativeOrMissing({"y", none.unit, {}, {}, 0}, options, false);
        units.ax = derivativeOrMissing({"x", none.unit, {}, {}, 0}, options, true);
        units.ay = derivativeOrMissing({"y", none.unit, {}, {}, 0}, options, true);
    }
    std::vector<std::string> header{"object"};
    for (std::string& field : tableHeader(units, tracked)) {
        header.push_back(std::move(field));
    }
    if (masses) {
        for (std::string& field : massHeader(units.points.x)) {
            header.push_back(std::move(field));
        }
    }
    std::string text;
    appendLine(text, header, separator);
    for (std::size_t k = 0; k < kinematics.size(); ++k) {
        const ObjectKinematics& object = kinematics[k];
        // objects[k] and kinematics[k] are the same object, because objectKinematics keeps the
        // order; the table supplies the row as marked and the kinematics its computed values.
        for (std::size_t i = 0; i < object.kinematics.points.clocks.size(); ++i) {
            std::vector<std::string> fields{object.object->name};
            for (std::string& field :
                 tableRowFields(*objects[k].table, object.kinematics, i, decimals, tracked)) {
                fields.push_back(std::move(field));
            }
            if (masses) {
                appendMassFields(fields, object.object->mass, object.px, object.py, object.energy, i);
            }
            appendLine(text, fields, separator);
        }
    }
    for (const DerivedRows& rows : derivedRowsOf) {
        const bool centre = rows.derived->kind == DerivedObject::Kind::centreOfMass;
        const DerivedPoints& points = rows.points;
        for (std::size_t i = 0; i < points.frames.size(); ++i) {
            // These lines are put together by hand in the column order of tableHeader, so a change
            // of the columns there has to be repeated here.
            std::vector<std::string> fields{rows.derived->name, std::to_string(points.frames[i]),
                                            fixedField(points.x.timeSeconds[i], 6)};
            for (const analysis::PointSeries* series : {&points.x, &points.y}) {
                const std::optional<Measured>& p = series->points[i];
                fields.push_back(p ? fixedField(p->value, decimals) : std::string());
            }
            // Stand for table columns a derived object has no value for, except the third, which
            // says what kind of point the line holds. Their number keeps the derivatives under
            // their own headings.
            fields.insert(fields.end(), {"", "", centre ? "centre of mass" : "relative", ""});
            for (const DerivativeSeries* d :
                 {&rows.kinematics.vx, &rows.kinematics.vy, &rows.kinematics.ax, &rows.kinematics.ay}) {
                appendMeasured(fields, d->points[i], decimals);
            }
            // The column for tracked rows exists only if some object has them, and a derived point
            // leaves it empty.
            if (tracked) {
                fields.emplace_back();
            }
            if (masses) {
                // A relative position has no mass, so it gets eight empty fields here.
                appendMassFields(fields, rows.mass, rows.px, rows.py, rows.energy, i);
            }
            appendLine(text, fields, separator);
        }
    }
    return text;
}

void saveObjectsCsv(const std::vector<ObjectTable>& objects, const std::vector<DerivedObject>& derived,
                    const Calibration& calibration, const std::string& path,
                    const analysis::DerivativeOptions& options) {
    // The whole text is built before the saving function is called, so an ObjectError from the
    // export leaves the file at `path` as it was.
    saveTextAtomically(exportObjects(objects, derived, calibration, ',', options), path);
}

} // namespace kinetrace
