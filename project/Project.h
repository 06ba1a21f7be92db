#pragma once

#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "measure/MeasuredObject.h"
#include "measure/PointQuality.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace {

// Raised for a project file that cannot be used; the message names the file and says what is wrong
// in one sentence.
class ProjectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // "'lesson.kinetrace' cannot be opened as a project: " and the reason, with a full stop.
    ProjectError(const std::string& fileName, const std::string& reason)
        : std::runtime_error("'" + fileName + "' cannot be opened as a project: " + reason + "."),
          reason_(reason) {}

    // What is wrong with the file, without its name ("range.step is missing"); empty for an error
    // that is not about a file's text.
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// What tells one clip from another without reading it whole: its size in bytes, its frames and its
// upright picture size, and a SHA-256 of its first decoded pictures.
struct ClipIdentity {
    std::int64_t bytes = 0;
    int frames = 0;
    int width = 0;
    int height = 0;
    std::string pictureHash; // lowercase hex

    bool operator==(const ClipIdentity&) const = default;
};

// Everything a measurement is: the clip it was taken on, how the window was set up, and the table.
// A project file holds one; the crash journal holds one too.
struct Project {
    // The clip as the file names it: relative to the project file's folder when the clip lies in
    // it (or below it), absolute otherwise.
    std::string clipPath;
    ClipIdentity clip;

    std::optional<double> recordedRate;
    std::optional<Scale> scale;
    Axes axes;
    ThresholdTexts thresholds{"100", "100", "100"};

    // The view and the marking mode.
    bool autoView = false;
    bool centreMode = true;
    bool wholeFrame = false;
    bool trail = false;
    int position = 0; // the frame shown
    // The frames marking and the automatic run take ("Data" > "Clip range..."); the file holds it
    // only when it is not the whole clip, so a project without it reads as the whole clip.
    ClipRange range;

    // The table: the header with the origin, every row's cells and clock, the row in view. Rows
    // taken on the project's clip have clock.clip == clipNumber; rows of clips opened before it
    // keep other numbers.
    MeasureTable::Contents table;
    int clipNumber = 0;

    // The measurement's objects, at least one: the first one's rows are `table` (its header holds
    // the origin of them all), each further one's in `moreTables` (one per object after the first).
    std::vector<MeasuredObject> objects{MeasuredObject{}};
    std::vector<MeasureTable::Contents> moreTables;
    int selectedObject = 0;              // the object a click marks
    bool everyObjectOnEachFrame = false; // a click marks the objects in turn on a frame
    std::vector<DerivedObject> derived;

    // The plane of the motion: the rectangle's corners as clicked (top-left, top-right, bottom-right,
    // bottom-left) and its width and height in metres.
    struct Plane {
        std::array<FramePoint, 4> corners;
        double widthMetres = 0;
        double heightMetres = 0;
        bool operator==(const Plane&) const = default;
    };
    std::optional<Plane> plane;
    // The camera profile in use, the text of its file (its format "kinetrace-lens"), kept whole so that
    // the project does not need the profile file; and the file it was chosen from.
    std::optional<std::string> lensProfile;
    std::string lensFile;
    // The pivot of the angles: a frame pixel, or an object named; counted from the downward vertical
    // or from +x.
    struct Angle {
        std::optional<FramePoint> pivotPixel;
        std::string pivotObject;
        bool fromPlusX = false;
        bool operator==(const Angle&) const = default;
    };
    std::optional<Angle> angle;

    // The user's formula columns (a name, a formula of the row's quantities and the constants, the
    // unit of its values, which may be empty) and the named constants they use, in the user's order.
    struct Column {
        std::string name;
        std::string formula;
        std::string unit;
        bool operator==(const Column&) const = default;
    };
    std::vector<Column> columns;
    struct Constant {
        std::string name;
        double value = 0;
        bool operator==(const Constant&) const = default;
    };
    std::vector<Constant> constants;
    // A model of the user's drawn over the picture: x(t) and y(t) as formulas of t (seconds) and the
    // constants, in the table's units, beside the object it is drawn for.
    struct Model {
        std::string object;
        std::string x;
        std::string y;
        bool operator==(const Model&) const = default;
    };
    std::optional<Model> model;
};

// A measurement of one object named "A", without a mass or derived objects, is written as format 1
// (the file it always was); with a plane, a lens or an angle as format 3, which adds them to the
// objects of format 2; with formula columns, constants or a model of the user's as format 4, which
// adds them to format 3.
inline constexpr int projectFormatVersion = 4;

// The format writeProject writes `project` as: 1 to projectFormatVersion.
int projectFormat(const Project& project);

// The project as a JSON document (UTF-8), with its format version.
std::string writeProject(const Project& project);

// Reads a project written by writeProject. Everything is checked before anything is returned: a
// file that is not JSON or is cut short, of a newer format version, with a missing field or a field
// of the wrong type, or with impossible values (a negative frame, a scale of 0, a row or a clip range
// past the clip's end, a clip range whose first frame is after its last or whose step is below 1)
// throws ProjectError naming `fileName`.
Project readProject(const std::string& text, const std::string& fileName);

} // namespace kinetrace

namespace kinetrace {

class ClipReader;

// The identity of the clip open in `reader`, whose file is `path`: reads its first pictures (at
// most three) from the start.
ClipIdentity identifyClip(ClipReader& reader, const std::string& path);

// What differs between the identity a project recorded and the clip found, in words ("its size:
// 1,234 bytes then, 1,300 now"); empty when they are the same clip.
std::string identityDifference(const ClipIdentity& recorded, const ClipIdentity& found);

} // namespace kinetrace
