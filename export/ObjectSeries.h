#pragma once

#include "analysis/Kinematics.h"
#include "analysis/Series.h"
#include "export/TablePoints.h"
#include "measure/MeasuredObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kinetrace {

// One object of a measurement with its rows.
struct ObjectTable {
    const MeasuredObject* object = nullptr;
    const MeasureTable* table = nullptr;
};

// An object's points and derivatives on the measurement's one clock, with its momentum and kinetic
// energy frame by frame where it has a mass.
//
// The clock: each table's times (MeasureTable::rowSeconds) start at its own first row; the objects'
// times are shifted so that rows taken on one frame of one clip have one time, the earliest first
// row of all the objects at 0 s.
struct ObjectKinematics {
    const MeasuredObject* object = nullptr;
    TableKinematics kinematics; // times on the measurement's clock
    // px = m vx, py = m vy, E = m (vx^2 + vy^2) / 2, each with its standard uncertainty from the
    // velocities' and the mass's; empty series (no points) for an object without a mass.
    analysis::DerivativeSeries px, py, energy;
};

// Throws as tablePoints does, and ObjectError for two objects of one name.
std::vector<ObjectKinematics> objectKinematics(const std::vector<ObjectTable>& objects,
                                               const Calibration& calibration,
                                               const analysis::DerivativeOptions& options);

// A point computed from several objects frame by frame (a centre of mass, a relative position), on
// the frames where every object it takes has a point; `frames[i]` and `clips[i]` are the frame and
// clip of entry i, as the rows say.
struct DerivedPoints {
    std::string name;
    analysis::PointSeries x, y;
    std::vector<std::int64_t> frames;
    std::vector<int> clips;
    std::string method; // in words, as README names it
};

// A quantity summed over objects frame by frame (a total momentum, a total energy), on the frames
// where every object summed has a derivative.
struct FrameSeries {
    std::string quantity; // "px", "py", "E"
    std::string unit;     // "kg m/s", "J", "kg px/s" ...
    std::vector<double> timeSeconds;
    std::vector<std::int64_t> frames;
    std::vector<std::optional<analysis::Measured>> points;
    std::string method;
};

// The derived object's points. Throws ObjectError for a name in `derived.of` that is no object of
// `objects`, a centre of mass of an object without a mass, or a relative position not of two objects.
DerivedPoints derivedPoints(const std::vector<ObjectKinematics>& objects, const DerivedObject& derived);

// The totals over the objects named (all of them with a mass when `names` is empty). Throws
// ObjectError as derivedPoints does.
FrameSeries totalMomentumX(const std::vector<ObjectKinematics>& objects, const std::vector<std::string>& names);
FrameSeries totalMomentumY(const std::vector<ObjectKinematics>& objects, const std::vector<std::string>& names);
FrameSeries totalEnergy(const std::vector<ObjectKinematics>& objects, const std::vector<std::string>& names);

// Every object's rows as one long table: an `object` column first, then exportTable's columns, then,
// when any object has a mass, "m (kg)", "u(m) (kg)", "px (kg m/s)", "u(px) (kg m/s)", "py (kg m/s)",
// "u(py) (kg m/s)", "E (J)", "u(E) (J)" (empty fields for an object without a mass; px units in
// pixels without a scale); the objects in order, each with its rows in its order, then the derived
// objects' rows. One object without a mass gives exportTable's text with "object" and its name
// put first on every line. Throws as objectKinematics and derivedPoints do, before anything is written.
std::string exportObjects(const std::vector<ObjectTable>& objects, const std::vector<DerivedObject>& derived,
                          const Calibration& calibration, char separator,
                          const analysis::DerivativeOptions& options = {});

// exportObjects as comma-separated values written to path with saveTextAtomically.
void saveObjectsCsv(const std::vector<ObjectTable>& objects, const std::vector<DerivedObject>& derived,
                    const Calibration& calibration, const std::string& path,
                    const analysis::DerivativeOptions& options = {});

} // namespace kinetrace
