// The project file written: the measurement as JSON in the layout files were always written in, at
// the lowest format version that holds it.

#include "project/Project.h"

#include "project/IndentedJson.h"
#include "project/ProjectFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

namespace kinetrace {

namespace {

using nlohmann::json;
using projectfile::kFormat;
using projectfile::trackedNames;

// An absent value becomes null rather than a missing key, so the key is in the file either way.
json optionalNumber(const std::optional<double>& value) {
    return value ? fileNumber(*value) : json(nullptr);
}

json pointJson(const FramePoint& p) {
    return json::array({fileNumber(p.x), fileNumber(p.y)});
}

// A number that may be unknown (NaN): null in the file.
json maybeNumber(double value) {
    // JSON has no way to write NaN or infinity, and the finite test turns both into null.
    return std::isfinite(value) ? fileNumber(value) : json(nullptr);
}

// These words go into the file as they stand, so changing one changes the format. The switch has
// no default, which lets a compiler warn when a new flag isn't handled here; until then such a
// flag would be written as "none".
const char* flagName(PointFlag flag) {
    switch (flag) {
    case PointFlag::lost:
        return "lost";
    case PointFlag::jump:
        return "jump";
    case PointFlag::doubtful:
        return "doubtful";
    case PointFlag::none:
        break;
    }
    return "none";
}

// Quality figures and the match score may be unknown and go through maybeNumber. The times, the
// scale and the counts go straight to fileNumber, so they are expected to be finite.
json clockJson(const RowClock& clock) {
    const PointQuality& q = clock.quality;
    json result{{"clipSeconds", fileNumber(clock.clipSeconds)},
                {"scale", fileNumber(clock.scale)},
                {"clip", clock.clip},
                {"frameSeconds", fileNumber(clock.frameSeconds)},
                {"frame", fileNumber(double(clock.frame))},
                {"selectedPixels", fileNumber(double(clock.selectedPixels))},
                {"quality", json{{"x", maybeNumber(q.x)},
                                 {"y", maybeNumber(q.y)},
                                 {"sigmaX", maybeNumber(q.sigmaX)},
                                 {"sigmaY", maybeNumber(q.sigmaY)},
                                 {"box", json::array({q.left, q.top, q.right, q.bottom})},
                                 {"flag", flagName(q.flag)}}}};
    // The keys "tracked" and "matchScore" appear together, and only when the clock's method has an
    // entry in trackedNames. For a method without an entry both are left out, not written as null,
    // so a new tracking method needs a name there to reach the file.
    for (const auto& [method, name] : trackedNames) {
        if (method == clock.tracked) {
            result["tracked"] = name;
            result["matchScore"] = maybeNumber(clock.matchScore);
        }
    }
    return result;
}

// The data rows of a table (its header and pending row aside), each with its clock or null.
json rowsJson(const MeasureTable::Contents& table) {
    json rows = json::array();
    // Row 0 is the header and the last row is the pending one. With five rows the loop takes 1, 2
    // and 3; with two or fewer it takes none. Adding 1 to i, instead of subtracting 1 from the
    // unsigned size, keeps an empty table from wrapping round to a huge bound.
    for (std::size_t i = 1; i + 1 < table.rows.size(); ++i) {
        // The first two cells are text and must start with an integer: std::stoll throws on
        // anything else, which ends the whole write instead of storing a wrong position.
        json row{{"x", fileNumber(double(std::stoll(table.rows[i][0])))},
                 {"y", fileNumber(double(std::stoll(table.rows[i][1])))}};
        // Clocks share the index of the rows, header included, so the clock of data row 1 is
        // clocks[1]. The list may be shorter than the rows; a row beyond its end gets null, just
        // like one whose clock is empty.
        if (i < table.clocks.size() && table.clocks[i]) {
            row["clock"] = clockJson(*table.clocks[i]);
        } else {
            row["clock"] = nullptr;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The buffer holds exactly '#', six digits and the terminating zero. The mask drops the top byte,
// which could otherwise make the number longer than six digits; %06x pads small values, so 0x1a2b
// gives "#001a2b".
std::string colourText(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour & 0xffffffu));
    return text;
}

// Whether the measurement is more than the one object "A" that a format 1 file holds.
bool needsObjects(const Project& project) {
    // The size is tested first, so objects[0] is read only when there is exactly one object. That
    // object must equal a default MeasuredObject in whatever its comparison covers; any difference
    // there raises the format to 2, as does an empty object list.
    return project.objects.size() != 1 || project.objects[0] != MeasuredObject{} ||
           !project.derived.empty() || project.everyObjectOnEachFrame;
}

// Whether the measurement has a plane, a lens or an angle, which format 3 holds.
bool needsGeometry(const Project& project) {
    return project.plane || project.lensProfile || project.angle;
}

// Whether the measurement has formula columns, constants or a model of the user's, which format 4
// holds.
bool needsFormulas(const Project& project) {
    return !project.columns.empty() || !project.constants.empty() || project.model;
}

// The objects of a format 2 file: each with its name, colour and mass, every one after the first
// with its rows (the first one's are the table's).
json objectsJson(const Project& project) {
    // Object i takes its rows from moreTables[i - 1], because the first object's rows are in
    // project.table: with three objects, the second uses table 0 and the third table 1. A missing
    // table makes at() throw std::out_of_range, so no file text is produced with rows left out.
    json objects = json::array();
    for (std::size_t i = 0; i < project.objects.size(); ++i) {
        const MeasuredObject& object = project.objects[i];
        // A mass that isn't set is written as null; one that is set carries its value, sigma and
        // unit together.
        json mass = nullptr;
        if (object.mass) {
            mass = json{{"value", fileNumber(object.mass->value)},
                        {"sigma", fileNumber(object.mass->sigma)},
                        {"unit", object.mass->unit}};
        }
        json entry{{"name", object.name}, {"colour", colourText(object.colour)}, {"mass", mass}};
        if (i > 0) {
            const MeasureTable::Contents& table = project.moreTables.at(i - 1);
            entry["topRow"] = table.topRow;
            entry["rows"] = rowsJson(table);
        }
        objects.push_back(std::move(entry));
    }
    return objects;
}

json derivedJson(const std::vector<DerivedObject>& derived) {
    json list = json::array();
    for (const DerivedObject& d : derived) {
        // Only relative is tested for, so a further kind added to the enum would be written as
        // "centreOfMass" until this line knows it.
        const char* kind = d.kind == DerivedObject::Kind::relative ? "relative" : "centreOfMass";
        list.push_back(json{{"kind", kind}, {"name", d.name}, {"of", d.of}});
    }
    return list;
}

// The lens's profile as the file holds it: its text read as JSON, an empty object for text that is
// not a JSON object.
json lensProfileJson(const std::string& text) {
    // With exceptions switched off, parse returns a discarded value for malformed text. That value
    // is not an object, so broken text, an array and a bare number all end in the same empty
    // object.
    const json profile = json::parse(text, nullptr, false);
    return profile.is_object() ? withFileNumbers(profile) : json::object();
}

} // namespace

// The tests run from the highest format down, because a higher format also holds what the lower
// ones add. A project with a plane and one default object gives 3; adding a single constant to it
// gives 4.
int projectFormat(const Project& project) {
    return needsFormulas(project) ? 4 : needsGeometry(project) ? 3 : needsObjects(project) ? 2 : 1;
}

// Returns the text and leaves storing it to the caller. The table needs its header row with at
// least two cells: at(0) throws when there are no rows, but the cells themselves are not checked.
std::string writeProject(const Project& project) {
    const auto& table = project.table;
    const std::string originX = originText(table.rows.at(0)[0]);
    const std::string originY = originText(table.rows.at(0)[1]);
    json origin = nullptr;
    // The origin needs both coordinates. If either text is empty, null is written, never half a
    // point.
    if (!originX.empty() && !originY.empty()) {
        origin =
            json::array({fileNumber(double(std::stoll(originX))), fileNumber(double(std::stoll(originY)))});
    }
    json scale = nullptr;
    if (project.scale) {
        scale = json{{"end1", pointJson(project.scale->end1)},
                     {"end2", pointJson(project.scale->end2)},
                     {"lengthMetres", fileNumber(project.scale->lengthMetres)}};
    }
    // Computed once and used both for "version" and for the blocks below, so the number in the
    // file agrees with the keys that follow.
    const int format = projectFormat(project);
    json document{
        {"format", kFormat},
        {"version", format},
        {"clip", json{{"path", project.clipPath},
                      {"bytes", fileNumber(double(project.clip.bytes))},
                      {"frames", project.clip.frames},
                      {"width", project.clip.width},
                      {"height", project.clip.height},
                      {"pictureHash", project.clip.pictureHash}}},
        {"recordedRate", optionalNumber(project.recordedRate)},
        {"scale", scale},
        {"axes", json{{"angleRadians", fileNumber(project.axes.angleRadians)}}},
        {"thresholds", json{{"red", project.thresholds.red},
                            {"green", project.thresholds.green},
                            {"blue", project.thresholds.blue}}},
        {"view", json{{"auto", project.autoView},
                      {"centre", project.centreMode},
                      {"wholeFrame", project.wholeFrame},
                      {"trail", project.trail},
                      {"position", project.position}}},
        {"table", json{{"origin", origin},
                       {"topRow", table.topRow},
                       {"clipNumber", project.clipNumber},
                       {"rows", rowsJson(table)}}},
    };
    // A range is written only when it differs from the whole clip, and it has no part in
    // projectFormat: a version 1 file may carry this key. A range without a last frame has null
    // there. As nlohmann::json keeps an object's keys sorted, the order in which this and the
    // following blocks add theirs makes no difference to the document.
    if (!project.range.wholeClip()) {
        const ClipRange& range = project.range;
        document["range"] = json{{"first", range.first},
                                 {"last", range.last ? json(*range.last) : json(nullptr)},
                                 {"step", range.step}};
    }
    // Plane, lens and angle are each written by their own presence, not by the version. Any one of
    // them already makes the format at least 3, so none can end up in a file with a lower number.
    if (project.plane) {
        json corners = json::array();
        for (const FramePoint& corner : project.plane->corners) {
            corners.push_back(pointJson(corner));
        }
        document["plane"] = json{{"corners", corners},
                                 {"widthMetres", fileNumber(project.plane->widthMetres)},
                                 {"heightMetres", fileNumber(project.plane->heightMetres)}};
    }
    if (project.lensProfile) {
        // The profile is nested as JSON, not stored as a quoted string, with the lens's file name
        // beside it.
        document["lens"] =
            json{{"file", project.lensFile}, {"profile", lensProfileJson(*project.lensProfile)}};
    }
    if (project.angle) {
        // The pivot pixel is optional and becomes null, while "pivotObject" is written in either
        // case.
        document["angle"] =
            json{{"pivot", project.angle->pivotPixel ? pointJson(*project.angle->pivotPixel) : json(nullptr)},
                 {"pivotObject", project.angle->pivotObject},
                 {"from", project.angle->fromPlusX ? "+x" : "downwardVertical"}};
    }
    // In format 4 these three keys are present together, even when only one of them caused the
    // format: a project with just a constant gets an empty "columns" array and a null "model".
    if (format >= 4) {
        json columns = json::array();
        for (const Project::Column& column : project.columns) {
            columns.push_back(
                json{{"name", column.name}, {"formula", column.formula}, {"unit", column.unit}});
        }
        json constants = json::array();
        for (const Project::Constant& constant : project.constants) {
            constants.push_back(json{{"name", constant.name}, {"value", fileNumber(constant.value)}});
        }
        document["columns"] = columns;
        document["constants"] = constants;
        document["model"] =
            project.model
                ? json{{"object", project.model->object}, {"x", project.model->x}, {"y", project.model->y}}
                : json(nullptr);
    }
    // Formats 3 and 4 include the object keys too, even for a single default object. The first
    // object's rows still stand under "table", so its entry here has none.
    if (format >= 2) {
        document["objects"] = objectsJson(project);
        document["selectedObject"] = project.selectedObject;
        document["everyObjectOnEachFrame"] = project.everyObjectOnEachFrame;
        document["derived"] = derivedJson(project.derived);
    }
    return indentedJson(document);
}

} // namespace kinetrace
