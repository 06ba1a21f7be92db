/*
 * Turns a measurement into indented JSON text and back, refusing text it cannot use with an error
 * that names the field at fault. Writing picks the lowest format version that can hold what the
 * project contains, then adds only the sections that need it. Reading runs in a fixed order,
 * because later checks use earlier values: the clip's frame count and number come before the rows,
 * the first table before the further objects, and the objects before an angle that names one. The
 * small JSON helpers and name tables at the top have counterparts in the reading half, so the two
 * must change together.
 */
#include "project/Project.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace kinetrace {

namespace {

// Written into each document and compared on reading before anything else is looked at. Files
// already saved carry this text, so a changed value would make readProject refuse them.
const QString kFormat = QStringLiteral("kinetrace-project");

// An unset value still gets its key, with null. The reader looks for the key and fails when it is
// missing, so leaving it out is not the same as null.
QJsonValue optionalNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A point is the list [x, y], the order in which Reader::point takes it apart.
QJsonArray pointJson(const FramePoint& p) {
    return {p.x, p.y};
}

// A number that may be unknown (NaN): null in the file.
QJsonValue maybeNumber(double value) {
    // Infinity becomes null as well as NaN, so either one comes back as NaN from
    // Reader::maybeNumber.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// The texts here are the ones readProject compares with when it reads "flag". A new flag needs a
// case here and a branch there, or files that hold it are written as "none" or refused.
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
    // Reached for PointFlag::none and for a value outside the enumeration, so the pointer returned
    // is never null.
    return "none";
}

// The tracker's methods as the file names them; a row no tracker took has no "tracked" field, so
// that a file without tracked rows is written as before.
constexpr std::pair<TrackedBy, const char*> trackedNames[] = {{TrackedBy::templateMatch, "template"},
                                                              {TrackedBy::colour, "colour"},
                                                              {TrackedBy::threshold, "threshold"}};

QJsonObject clockJson(const RowClock& clock) {
    const PointQuality& q = clock.quality;
    // Frame and pixel counts go through double, which is exact up to 2^53; the reader bounds both
    // by kLargestExact for the same reason. The box is written left, top, right, bottom, and is
    // read back by position, so its order is part of the format.
    QJsonObject json{{"clipSeconds", clock.clipSeconds},
                     {"scale", clock.scale},
                     {"clip", clock.clip},
                     {"frameSeconds", clock.frameSeconds},
                     {"frame", double(clock.frame)},
                     {"selectedPixels", double(clock.selectedPixels)},
                     {"quality", QJsonObject{{"x", maybeNumber(q.x)},
                                             {"y", maybeNumber(q.y)},
                                             {"sigmaX", maybeNumber(q.sigmaX)},
                                             {"sigmaY", maybeNumber(q.sigmaY)},
                                             {"box", QJsonArray{q.left, q.top, q.right, q.bottom}},
                                             {"flag", QString::fromLatin1(flagName(q.flag))}}}};
    // Finds the name by searching the table, so a method that is not listed adds neither field.
    // "tracked" and "matchScore" go in together, and the reader requires the second whenever it
    // finds the first.
    for (const auto& [method, name] : trackedNames) {
        if (method == clock.tracked) {
            json.insert(QStringLiteral("tracked"), QString::fromLatin1(name));
            json.insert(QStringLiteral("matchScore"), maybeNumber(clock.matchScore));
        }
    }
    return json;
}

// Reading: every field is looked up by a path ("table.rows[3].clock.frame") so that the message
// says which one is wrong.
class Reader {
  public:
    explicit Reader(const std::string& fileName) : fileName_(fileName) {}

    // Throws in every case, and callers depend on that: after a failed check they go straight on
    // to use the value, for example dereferencing a search result that would otherwise be the end
    // of its table. The caller passes the reason without its full stop, which is added here.
    [[noreturn]] void fail(const std::string& what) const {
        throw ProjectError("'" + fileName_ + "' cannot be opened as a project: " + what + ".");
    }

    // Qt gives Undefined for a key that is absent and Null for one that holds null. Only the
    // absent key fails here, so callers can give null a meaning of their own, such as no scale or
    // no clock. `path` ends in a dot, or is empty at the top level, so that the name can be
    // appended directly.
    QJsonValue field(const QJsonObject& object, const char* name, const std::string& path) const {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined()) {
            fail(path + name + " is missing");
        }
        return value;
    }
    QJsonObject object(const QJsonObject& in, const char* name, const std::string& path) const {
        const QJsonValue value = field(in, name, path);
        if (!value.isObject()) {
            fail(path + name + " is not an object");
        }
        return value.toObject();
    }
    QJsonArray array(const QJsonObject& in, const char* name, const std::string& path) const {
        const QJsonValue value = field(in, name, path);
        if (!value.isArray()) {
            fail(path + name + " is not a list");
        }
        return value.toArray();
    }
    // Takes a value already in hand, for list elements and for fields that were first tested for
    // null; `where` is then the full name for the message. Text such as "12" is not converted but
    // refused.
    double number(const QJsonValue& value, const std::string& where) const {
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            fail(where + " is not a number");
        }
        return value.toDouble();
    }
    double number(const QJsonObject& in, const char* name, const std::string& path) const {
        return number(field(in, name, path), path + name);
    }
    // A whole number within the range a double holds exactly.
    std::int64_t integer(const QJsonObject& in, const char* name, const std::string& path, std::int64_t low,
                         std::int64_t high) const {
        // The checks come before the cast because converting a double outside the target's range
        // is undefined in C++. With low 1 and high 4, the value 2.5 fails as its floor is 2, 5
        // fails the upper bound, and 4.0 passes as 4. Callers that narrow the result to int choose
        // bounds that fit one.
        const double value = number(in, name, path);
        if (value != std::floor(value) || value < double(low) || value > double(high)) {
            fail(path + name + " is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        }
        return static_cast<std::int64_t>(value);
    }
    bool boolean(const QJsonObject& in, const char* name, const std::string& path) const {
        const QJsonValue value = field(in, name, path);
        if (!value.isBool()) {
            fail(path + name + " is not true or false");
        }
        return value.toBool();
    }
    std::string text(const QJsonObject& in, const char* name, const std::string& path) const {
        const QJsonValue value = field(in, name, path);
        if (!value.isString()) {
            fail(path + name + " is not a text");
        }
        return value.toString().toStdString();
    }
    // A number, or NaN for null (not known).
    double maybeNumber(const QJsonObject& in, const char* name, const std::string& path) const {
        // The key itself must be there: null means unknown, a missing key is an error.
        const QJsonValue value = field(in, name, path);
        return value.isNull() ? NAN : number(value, path + name);
    }
    // Needs exactly two finite numbers, which may have fractions and may be negative. Both share
    // one name in messages, so a bad second number is reported under the point's name and not as
    // its y.
    FramePoint point(const QJsonObject& in, const char* name, const std::string& path) const {
        const QJsonArray xy = array(in, name, path);
        if (xy.size() != 2) {
            fail(path + name + " is not a pair of numbers");
        }
        return {number(xy[0], path + name), number(xy[1], path + name)};
    }

  private:
    std::string fileName_;
};

// Above 2^53 neighbouring whole numbers begin to share one double: 9007199254740993 would be read
// as 9007199254740992. Whole numbers are kept within this bound so that the text and the value in
// memory agree.
constexpr std::int64_t kLargestExact = std::int64_t{1} << 53;

// The data rows of a table (its header and pending row aside), each with its clock or null.
QJsonArray rowsJson(const MeasureTable::Contents& table) {
    QJsonArray rows;
    // Row 0 is the header and the last row is the pending one. A table of four rows gives i = 1
    // and 2, and one with just the header and the pending row gives none. Writing the condition as
    // i + 1 < size, not i < size - 1, also keeps an empty table from wrapping around the unsigned
    // size.
    for (std::size_t i = 1; i + 1 < table.rows.size(); ++i) {
        // Cells are kept as text and must begin with a whole number here; std::stoll throws for an
        // empty or non-numeric cell, which is why the pending row must stay out of the loop.
        QJsonObject row{{"x", double(std::stoll(table.rows[i][0]))},
                        {"y", double(std::stoll(table.rows[i][1]))}};
        // The list of clocks may be shorter than the rows; a row beyond its end is written like
        // one whose clock is unset.
        if (i < table.clocks.size() && table.clocks[i]) {
            row.insert("clock", clockJson(*table.clocks[i]));
        } else {
            row.insert("clock", QJsonValue::Null);
        }
        rows.append(row);
    }
    return rows;
}

QString colourText(std::uint32_t colour) {
    // Masks off anything above 24 bits and pads with zeros to six digits, so 0xff gives "#0000ff".
    // Without the padding it would be "#ff", which readObjects refuses because it wants seven
    // characters.
    return QStringLiteral("#%1").arg(colour & 0xffffffu, 6, 16, QLatin1Char('0'));
}

// Used for reading. derivedJson chooses its text itself and writes every kind other than relative
// as centreOfMass, so a new kind has to be added in both places and in the reader's message.
constexpr std::pair<DerivedObject::Kind, const char*> derivedKinds[] = {
    {DerivedObject::Kind::centreOfMass, "centreOfMass"}, {DerivedObject::Kind::relative, "relative"}};

// Whether the measurement is more than the one object "A" that a format 1 file holds.
bool needsObjects(const Project& project) {
    // Compares with a default MeasuredObject, the same one a new Project starts with and a format
    // 1 file leaves in place on reading. Any difference from it would therefore be lost in format
    // 1.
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
    // The same test decides the version number and whether the formula sections are written, which
    // keeps the two from disagreeing.
    return !project.columns.empty() || !project.constants.empty() || project.model;
}

// The objects of a format 2 file: each with its name, colour and mass, every one after the first
// with its rows (the first one's are the table's).
QJsonArray objectsJson(const Project& project) {
    QJsonArray objects;
    for (std::size_t i = 0; i < project.objects.size(); ++i) {
        const MeasuredObject& object = project.objects[i];
        // An object without a mass still gets the key, with null, because readObjects requires it.
        QJsonValue mass = QJsonValue::Null;
        if (object.mass) {
            mass = QJsonObject{{"value", object.mass->value},
                               {"sigma", object.mass->sigma},
                               {"unit", QString::fromStdString(object.mass->unit)}};
        }
        QJsonObject json{{"name", QString::fromStdString(object.name)},
                         {"colour", colourText(object.colour)},
                         {"mass", mass}};
        if (i > 0) {
            // Tables are shifted by one against objects: moreTables[0] belongs to objects[1]. A
            // project with fewer tables than that throws std::out_of_range here, before any text
            // is produced.
            const MeasureTable::Contents& table = project.moreTables.at(i - 1);
            json.insert("topRow", table.topRow);
            json.insert("rows", rowsJson(table));
        }
        objects.append(json);
    }
    return objects;
}

QJsonArray derivedJson(const std::vector<DerivedObject>& derived) {
    QJsonArray list;
    for (const DerivedObject& d : derived) {
        QJsonArray of;
        for (const std::string& name : d.of) {
            of.append(QString::fromStdString(name));
        }
        const char* kind = d.kind == DerivedObject::Kind::relative ? "relative" : "centreOfMass";
        list.append(QJsonObject{{"kind", kind}, {"name", QString::fromStdString(d.name)}, {"of", of}});
    }
    return list;
}

} // namespace

std::string writeProject(const Project& project) {
    const auto& table = project.table;
    const QJsonArray rows = rowsJson(table);
    // originText takes the number out of a header cell such as "X (320)" and readProject builds
    // that cell again. The table must have its header row, since at(0) throws without one. The
    // origin is written only when both cells give a number; one alone is treated as no origin.
    const std::string originX = originText(table.rows.at(0)[0]);
    const std::string originY = originText(table.rows.at(0)[1]);
    QJsonValue origin = QJsonValue::Null;
    if (!originX.empty() && !originY.empty()) {
        origin = QJsonArray{double(std::stoll(originX)), double(std::stoll(originY))};
    }
    QJsonValue scale = QJsonValue::Null;
    if (project.scale) {
        scale = QJsonObject{{"end1", pointJson(project.scale->end1)},
                            {"end2", pointJson(project.scale->end2)},
                            {"lengthMetres", project.scale->lengthMetres}};
    }
    // The version is the highest one any part needs, tested from the top down: formula columns on
    // a single plain object give 4 even without a plane. A plain project stays at 1. QJsonObject
    // sorts its keys, so neither the order here nor that of the later inserts affects the text.
    QJsonObject document{
        {"format", kFormat},
        {"version", needsFormulas(project)   ? 4
                    : needsGeometry(project) ? 3
                    : needsObjects(project)  ? 2
                                             : 1},
        {"clip", QJsonObject{{"path", QString::fromStdString(project.clipPath)},
                             {"bytes", double(project.clip.bytes)},
                             {"frames", project.clip.frames},
                             {"width", project.clip.width},
                             {"height", project.clip.height},
                             {"pictureHash", QString::fromStdString(project.clip.pictureHash)}}},
        {"recordedRate", optionalNumber(project.recordedRate)},
        {"scale", scale},
        {"axes", QJsonObject{{"angleRadians", project.axes.angleRadians}}},
        {"thresholds", QJsonObject{{"red", QString::fromStdString(project.thresholds.red)},
                                   {"green", QString::fromStdString(project.thresholds.green)},
                                   {"blue", QString::fromStdString(project.thresholds.blue)}}},
        {"view", QJsonObject{{"auto", project.autoView},
                             {"centre", project.centreMode},
                             {"wholeFrame", project.wholeFrame},
                             {"trail", project.trail},
                             {"position", project.position}}},
        {"table", QJsonObject{{"origin", origin},
                              {"topRow", table.topRow},
                              {"clipNumber", project.clipNumber},
                              {"rows", rows}}},
    };
    // Leaving the key out means the whole clip, which is what the reader's default range stands
    // for. An open end is written as a null "last", different from an end that happens to be the
    // final frame.
    if (!project.range.wholeClip()) {
        const ClipRange& range = project.range;
        document.insert("range",
                        QJsonObject{{"first", range.first},
                                    {"last", range.last ? QJsonValue(*range.last) : QJsonValue::Null},
                                    {"step", range.step}});
    }
    if (project.plane) {
        QJsonArray corners;
        for (const FramePoint& corner : project.plane->corners) {
            corners.append(pointJson(corner));
        }
        document.insert("plane", QJsonObject{{"corners", corners},
                                             {"widthMetres", project.plane->widthMetres},
                                             {"heightMetres", project.plane->heightMetres}});
    }
    // The profile goes in as a nested object, not as one quoted string, and readGeometry turns it
    // back into text. Its keys and values are what is kept, not the spacing or key order of the
    // file it came from.
    if (project.lensProfile) {
        document.insert(
            "lens",
            QJsonObject{{"file", QString::fromStdString(project.lensFile)},
                        {"profile",
                         QJsonDocument::fromJson(QByteArray::fromStdString(*project.lensProfile)).object()}});
    }
    if (project.angle) {
        // A null pivot means the angle turns about the named object. Both keys are written in
        // either case because the reader requires both.
        document.insert("angle",
                        QJsonObject{{"pivot", project.angle->pivotPixel
                                                  ? QJsonValue(pointJson(*project.angle->pivotPixel))
                                                  : QJsonValue::Null},
                                    {"pivotObject", QString::fromStdString(project.angle->pivotObject)},
                                    {"from", project.angle->fromPlusX ? "+x" : "downwardVertical"}});
    }
    // Columns and constants are written even when one of them is empty, since readFormulas
    // requires both lists. A project with only a model therefore has two empty lists beside it.
    if (needsFormulas(project)) {
        QJsonArray columns;
        for (const Project::Column& column : project.columns) {
            columns.append(QJsonObject{{"name", QString::fromStdString(column.name)},
                                       {"formula", QString::fromStdString(column.formula)},
                                       {"unit", QString::fromStdString(column.unit)}});
        }
        QJsonArray constants;
        for (const Project::Constant& constant : project.constants) {
            constants.append(
                QJsonObject{{"name", QString::fromStdString(constant.name)}, {"value", constant.value}});
        }
        document.insert("columns", columns);
        document.insert("constants", constants);
        document.insert(
            "model", project.model
                         ? QJsonValue(QJsonObject{{"object", QString::fromStdString(project.model->object)},
                                                  {"x", QString::fromStdString(project.model->x)},
                                                  {"y", QString::fromStdString(project.model->y)}})
                         : QJsonValue::Null);
    }
    // Wider than needsObjects, because the reader expects the object list in every file from
    // version 2 up. A single plain object with a plane is written as version 3, and without these
    // keys it could not be opened again.
    if (needsObjects(project) || needsGeometry(project) || needsFormulas(project)) {
        document.insert("objects", objectsJson(project));
        document.insert("selectedObject", project.selectedObject);
        document.insert("everyObjectOnEachFrame", project.everyObjectOnEachFrame);
        document.insert("derived", derivedJson(project.derived));
    }
    return QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

namespace {

// The objects of a format 2 file, after the first object's table: every object's name, colour and
// mass, every further one's rows with the first one's header; the object selected and the derived
// objects, each naming objects there are.
template <typename ReadRows>
void readObjects(const Reader& r, const QJsonObject& root, Project& p, const ReadRows& readRows) {
    // The first object's table must already be in `p`, as its header is copied for the others. The
    // row reader is passed in because it is a lambda of readProject that knows the clip's number
    // and length; sharing it gives every object's rows the same checks.
    const QJsonArray objects = r.array(root, "objects", "");
    if (objects.isEmpty()) {
        r.fail("objects is empty");
    }
    // A new Project already holds one default object. Without the clear it would stay in front of
    // those read, shifting every index and leaving one table too few.
    p.objects.clear();
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const std::string path = "objects[" + std::to_string(i) + "].";
        if (!objects[i].isObject()) {
            r.fail(path.substr(0, path.size() - 1) + " is not an object");
        }
        const QJsonObject json = objects[i].toObject();
        MeasuredObject object;
        object.name = r.text(json, "name", path);
        const std::string colour = r.text(json, "colour", path);
        // `ok` first records whether the shape is right, seven characters with a leading '#', and
        // only then is it handed to toUInt for the digits. A text of the wrong shape skips the
        // conversion and keeps ok false.
        bool ok = colour.size() == 7 && colour[0] == '#';
        const unsigned value = ok ? QString::fromStdString(colour.substr(1)).toUInt(&ok, 16) : 0;
        if (!ok) {
            r.fail(path + "colour is not a colour like #d62728");
        }
        object.colour = value;
        try {
            // Given only the objects read before this one, since the new object is added further
            // down. An ObjectError from here or from parseMass is caught below and given the
            // object's place in the list; a ProjectError from a field check is a different type
            // and passes through unchanged.
            checkObjectName(p.objects, object.name);
            if (const QJsonValue mass = r.field(json, "mass", path); !mass.isNull()) {
                if (!mass.isObject()) {
                    r.fail(path + "mass is not an object");
                }
                const QJsonObject m = mass.toObject();
                const std::string at = path + "mass.";
                const double massValue = r.number(m, "value", at);
                const double sigma = r.number(m, "sigma", at);
                const std::string unit = r.text(m, "unit", at);
                // parseMass takes texts, so the numbers are printed for it. Seventeen significant
                // digits are enough for any double to read back as the same value: 0.1 becomes
                // "0.10000000000000001", which is 0.1 again. Fewer digits could change a mass each
                // time a project is opened and saved.
                object.mass = parseMass(object.name, QString::number(massValue, 'g', 17).toStdString(),
                                        QString::number(sigma, 'g', 17).toStdString(), unit);
            }
        } catch (const ObjectError& e) {
            r.fail(path.substr(0, path.size() - 1) + ": " + e.what());
        }
        p.objects.push_back(object);
        if (i > 0) {
            MeasureTable::Contents table;
            table.rows.push_back(p.table.rows.at(0)); // one origin for every object
            table.clocks.push_back(std::nullopt);
            const QJsonArray rows = r.array(json, "rows", path);
            readRows(rows, path, table);
            table.topRow = int(r.integer(json, "topRow", path, 1, std::max<qsizetype>(1, rows.size() + 1)));
            p.moreTables.push_back(std::move(table));
        }
    }
    // The object list is known not to be empty by now, so the upper bound is at least 0. With
    // three objects the indices 0 to 2 are accepted.
    p.selectedObject = int(r.integer(root, "selectedObject", "", 0, objects.size() - 1));
    p.everyObjectOnEachFrame = r.boolean(root, "everyObjectOnEachFrame", "");
    const QJsonArray derived = r.array(root, "derived", "");
    for (qsizetype i = 0; i < derived.size(); ++i) {
        const std::string path = "derived[" + std::to_string(i) + "].";
        if (!derived[i].isObject()) {
            r.fail(path.substr(0, path.size() - 1) + " is not an object");
        }
        const QJsonObject json = derived[i].toObject();
        DerivedObject d;
        d.name = r.text(json, "name", path);
        const std::string kind = r.text(json, "kind", path);
        const auto known = std::find_if(std::begin(derivedKinds), std::end(derivedKinds),
                                        [&](const auto& entry) { return kind == entry.second; });
        if (known == std::end(derivedKinds)) {
            r.fail(path + "kind is not centreOfMass or relative");
        }
        d.kind = known->first;
        const QJsonArray of = r.array(json, "of", path);
        for (qsizetype k = 0; k < of.size(); ++k) {
            if (!of[k].isString()) {
                r.fail(path + "of[" + std::to_string(k) + "] is not a text");
            }
            const std::string name = of[k].toString().toStdString();
            // Compared with the complete list of measured objects, so a derived object cannot be
            // built on another derived one.
            if (std::none_of(p.objects.begin(), p.objects.end(),
                             [&](const MeasuredObject& o) { return o.name == name; })) {
                r.fail(path + "of names \"" + name + "\", which is no object of the measurement");
            }
            d.of.push_back(name);
        }
        // A relative object needs exactly two names, and their order is kept as read. A centre of
        // mass needs at least one.
        if (d.kind == DerivedObject::Kind::relative ? d.of.size() != 2 : d.of.empty()) {
            r.fail(path + "of does not name " +
                   (d.kind == DerivedObject::Kind::relative ? "two objects" : "any object"));
        }
        p.derived.push_back(std::move(d));
    }
}

// The plane, the lens and the angle of a format 3 file, each optional. The plane's corners and the
// lens's profile are checked as the window takes them (optics/), where the message names this file.
void readGeometry(const Reader& r, const QJsonObject& root, Project& p) {
    // Runs after readObjects, because the angle's object is looked up in p.objects. Each of the
    // three sections may be absent or null, as a version 3 file needs only one of them and a
    // version 4 file may have none.
    if (const QJsonValue plane = root.value(QStringLiteral("plane"));
        !plane.isUndefined() && !plane.isNull()) {
        const QJsonObject json = r.object(root, "plane", "");
        const QJsonArray corners = r.array(json, "corners", "plane.");
        if (corners.size() != 4) {
            r.fail("plane.corners is not four points");
        }
        Project::Plane read;
        for (qsizetype i = 0; i < 4; ++i) {
            // Reader::point looks its value up by name, so each list element is wrapped in a small
            // object first. A fault in the third corner is then reported under
            // plane.corners[2].corner.
            read.corners[std::size_t(i)] = r.point(QJsonObject{{"corner", corners[i]}}, "corner",
                                                   "plane.corners[" + std::to_string(i) + "].");
        }
        read.widthMetres = r.number(json, "widthMetres", "plane.");
        read.heightMetres = r.number(json, "heightMetres", "plane.");
        if (!(read.widthMetres > 0) || !(read.heightMetres > 0)) {
            r.fail("plane.widthMetres and plane.heightMetres must be above 0");
        }
        p.plane = read;
    }
    if (const QJsonValue lens = root.value(QStringLiteral("lens")); !lens.isUndefined() && !lens.isNull()) {
        const QJsonObject json = r.object(root, "lens", "");
        p.lensFile = r.text(json, "file", "lens.");
        p.lensProfile = QJsonDocument(r.object(json, "profile", "lens.")).toJson().toStdString();
    }
    if (const QJsonValue angle = root.value(QStringLiteral("angle"));
        !angle.isUndefined() && !angle.isNull()) {
        const QJsonObject json = r.object(root, "angle", "");
        Project::Angle read;
        // The key has to be present even when it is null; a point here takes precedence over the
        // named object.
        if (const QJsonValue pivot = r.field(json, "pivot", "angle."); !pivot.isNull()) {
            read.pivotPixel = r.point(json, "pivot", "angle.");
        }
        read.pivotObject = r.text(json, "pivotObject", "angle.");
        const std::string from = r.text(json, "from", "angle.");
        if (from != "+x" && from != "downwardVertical") {
            r.fail("angle.from is not downwardVertical or +x");
        }
        read.fromPlusX = from == "+x";
        // The name is looked up only when there is no pixel. With a pixel it may be empty or name
        // nothing, and is kept as it stands.
        if (!read.pivotPixel &&
            std::none_of(p.objects.begin(), p.objects.end(),
                         [&](const MeasuredObject& o) { return o.name == read.pivotObject; })) {
            r.fail("angle.pivotObject names \"" + read.pivotObject +
                   "\", which is no object of the measurement");
        }
        p.angle = read;
    }
}

// The formula columns, the constants and the model of a format 4 file. The formulas are kept as
// text: the window parses them, and a name that does not parse is its message, not the file's.
void readFormulas(const Reader& r, const QJsonObject& root, Project& p) {
    // Both lists are required in a version 4 file, though either may be empty, while the model may
    // be absent or null. List order is kept.
    const QJsonArray columns = r.array(root, "columns", "");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const std::string path = "columns[" + std::to_string(i) + "].";
        if (!columns[i].isObject()) {
            r.fail("columns[" + std::to_string(i) + "] is not an object");
        }
        const QJsonObject json = columns[i].toObject();
        // Braces evaluate their parts from left to right, so when several fields are wrong the
        // name is the one reported.
        p.columns.push_back(
            {r.text(json, "name", path), r.text(json, "formula", path), r.text(json, "unit", path)});
    }
    const QJsonArray constants = r.array(root, "constants", "");
    for (qsizetype i = 0; i < constants.size(); ++i) {
        const std::string path = "constants[" + std::to_string(i) + "].";
        if (!constants[i].isObject()) {
            r.fail("constants[" + std::to_string(i) + "] is not an object");
        }
        const QJsonObject json = constants[i].toObject();
        p.constants.push_back({r.text(json, "name", path), r.number(json, "value", path)});
    }
    if (const QJsonValue model = root.value(QStringLiteral("model"));
        !model.isUndefined() && !model.isNull()) {
        const QJsonObject json = r.object(root, "model", "");
        p.model = Project::Model{r.text(json, "object", "model."), r.text(json, "x", "model."),
                                 r.text(json, "y", "model.")};
    }
}

} // namespace

Project readProject(const std::string& text, const std::string& fileName) {
    const Reader r(fileName);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // Checked first, as a failed parse gives a null document; it would otherwise be reported as
    // some other kind of file instead of one that is damaged or cut short.
    if (error.error != QJsonParseError::NoError) {
        r.fail("it is not a complete JSON file (" + error.errorString().toStdString() + " at byte " +
               std::to_string(error.offset) + ")");
    }
    if (!document.isObject() || document.object().value(QStringLiteral("format")).toString() != kFormat) {
        r.fail("it is not a Kinetrace project");
    }
    const QJsonObject root = document.object();
    // The version is settled before any other field is read. A newer file may lack or change
    // fields, and should be reported as newer, not as having one of them missing.
    const std::int64_t version = r.integer(root, "version", "", 1, 1 << 30);
    if (version > projectFormatVersion) {
        r.fail("it was written by a newer Kinetrace (format " + std::to_string(version) +
               "; this one reads up to " + std::to_string(projectFormatVersion) + ")");
    }

    Project p;
    const QJsonObject clip = r.object(root, "clip", "");
    p.clipPath = r.text(clip, "path", "clip.");
    if (p.clipPath.empty()) {
        r.fail("clip.path is empty");
    }
    p.clip.bytes = r.integer(clip, "bytes", "clip.", 0, kLargestExact);
    // The frame count is read early because the shown position, the clip range and the rows are
    // all checked against it. The limits of 2^30 and 2^16 keep the casts to int within range.
    p.clip.frames = int(r.integer(clip, "frames", "clip.", 1, 1 << 30));
    p.clip.width = int(r.integer(clip, "width", "clip.", 1, 1 << 16));
    p.clip.height = int(r.integer(clip, "height", "clip.", 1, 1 << 16));
    p.clip.pictureHash = r.text(clip, "pictureHash", "clip.");

    // The key is required and null means that no rate was recorded. A rate of 0 is refused, 100000
    // is accepted.
    if (const QJsonValue rate = r.field(root, "recordedRate", ""); !rate.isNull()) {
        p.recordedRate = r.number(rate, "recordedRate");
        if (*p.recordedRate <= 0 || *p.recordedRate > 100000) {
            r.fail("recordedRate is not above 0 and at most 100000 frames/s");
        }
    }
    if (const QJsonValue scale = r.field(root, "scale", ""); !scale.isNull()) {
        if (!scale.isObject()) {
            r.fail("scale is not an object");
        }
        const QJsonObject s = scale.toObject();
        // makeScale does the checking, and its own message is replaced by one sentence that covers
        // its reasons. A missing or malformed end raises ProjectError, which this catch does not
        // take, so it keeps its more exact message.
        try {
            p.scale = makeScale(r.point(s, "end1", "scale."), r.point(s, "end2", "scale."),
                                r.number(s, "lengthMetres", "scale."));
        } catch (const CalibrationError&) {
            r.fail("its scale is impossible (a length of 0 or less, or both ends on one pixel)");
        }
    }
    p.axes.angleRadians = r.number(r.object(root, "axes", ""), "angleRadians", "axes.");
    const QJsonObject thresholds = r.object(root, "thresholds", "");
    p.thresholds = {r.text(thresholds, "red", "thresholds."), r.text(thresholds, "green", "thresholds."),
                    r.text(thresholds, "blue", "thresholds.")};

    const QJsonObject view = r.object(root, "view", "");
    p.autoView = r.boolean(view, "auto", "view.");
    p.centreMode = r.boolean(view, "centre", "view.");
    p.wholeFrame = r.boolean(view, "wholeFrame", "view.");
    p.trail = r.boolean(view, "trail", "view.");
    // Both ends are allowed: in a clip of 120 frames the positions 0 and 120 are accepted and 121
    // is not. Rows are held to the same upper limit.
    p.position = int(r.integer(view, "position", "view.", 0, p.clip.frames));
    // Looked up directly, not through Reader::field, because a missing range is normal and leaves
    // the default in place. A null range is refused, unlike a null plane or lens.
    if (const QJsonValue range = root.value(QStringLiteral("range")); !range.isUndefined()) {
        if (!range.isObject()) {
            r.fail("range is not an object");
        }
        const QJsonObject in = range.toObject();
        // The bounds are wide and include negative numbers on purpose: they only make the cast to
        // int fit. Whether the range makes sense for this clip is left to checkClipRange, whose
        // reason says more than a number limit would.
        p.range.first = int(r.integer(in, "first", "range.", -(1 << 30), 1 << 30));
        if (const QJsonValue last = in.value(QStringLiteral("last")); !last.isUndefined() && !last.isNull()) {
            p.range.last = int(r.integer(in, "last", "range.", -(1 << 30), 1 << 30));
        }
        p.range.step = int(r.integer(in, "step", "range.", -(1 << 30), 1 << 30));
        try {
            checkClipRange(p.range, p.clip.frames);
        } catch (const ClipRangeError& e) {
            r.fail("range: " + e.reason());
        }
    }

    const QJsonObject table = r.object(root, "table", "");
    // Must be read before the rows, which compare their own clip number with it to know whether
    // this clip's length applies to them.
    p.clipNumber = int(r.integer(table, "clipNumber", "table.", -(1 << 30), 1 << 30));
    // The header without an origin. With an origin of 320, 240 it is replaced below by "X (320)"
    // and "Y (240)", the form writeProject takes the numbers from.
    p.table.rows.push_back({"X ()", "Y ()"});
    if (const QJsonValue origin = r.field(table, "origin", "table."); !origin.isNull()) {
        const QJsonArray xy = origin.toArray();
        if (!origin.isArray() || xy.size() != 2) {
            r.fail("table.origin is not a pair of numbers");
        }
        // The pair is given names so that Reader::integer can look the values up and report them
        // as table.origin.x or table.origin.y.
        const QJsonObject pair{{"x", xy[0]}, {"y", xy[1]}};
        const auto x = r.integer(pair, "x", "table.origin.", INT32_MIN, INT32_MAX);
        const auto y = r.integer(pair, "y", "table.origin.", INT32_MIN, INT32_MAX);
        p.table.rows[0] = {"X (" + std::to_string(x) + ")", "Y (" + std::to_string(y) + ")"};
    }
    // Rows and clocks run side by side, one clock slot for each row. The header has no clock but
    // still takes a slot; without it each clock would belong to the row before its own.
    p.table.clocks.push_back(std::nullopt);
    // The rows of one object's table, after its header (its own `where`: "table.", "objects[1].").
    const auto readRows = [&](const QJsonArray& rows, const std::string& where,
                              MeasureTable::Contents& into) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const std::string path = where + "rows[" + std::to_string(i) + "].";
            if (!rows[i].isObject()) {
                r.fail(path.substr(0, path.size() - 1) + " is not an object");
            }
            const QJsonObject row = rows[i].toObject();
            // Coordinates must be whole numbers, and are turned back into the text the table
            // keeps. Negative ones are allowed.
            const auto x = r.integer(row, "x", path, -kLargestExact, kLargestExact);
            const auto y = r.integer(row, "y", path, -kLargestExact, kLargestExact);
            into.rows.push_back({std::to_string(x), std::to_string(y)});
            const QJsonValue clockValue = r.field(row, "clock", path);
            if (clockValue.isNull()) {
                // A row without a clock still adds an empty slot before the loop moves on, so that
                // the next row's clock stays at its own index.
                into.clocks.push_back(std::nullopt);
                continue;
            }
            if (!clockValue.isObject()) {
                r.fail(path + "clock is not an object");
            }
            const QJsonObject c = clockValue.toObject();
            const std::string at = path + "clock.";
            RowClock clock;
            clock.clipSeconds = r.number(c, "clipSeconds", at);
            clock.scale = r.number(c, "scale", at);
            clock.clip = int(r.integer(c, "clip", at, -(1 << 30), 1 << 30));
            clock.frameSeconds = r.number(c, "frameSeconds", at);
            // Here and for the pixel count, -1 is the one negative value accepted.
            clock.frame = r.integer(c, "frame", at, -1, kLargestExact);
            clock.selectedPixels = r.integer(c, "selectedPixels", at, -1, kLargestExact);
            // The whole quality object may be missing, which leaves the defaults of a new
            // RowClock. Once it is there, each of its fields is required.
            if (const QJsonValue quality = c.value(QStringLiteral("quality")); !quality.isUndefined()) {
                if (!quality.isObject()) {
                    r.fail(at + "quality is not an object");
                }
                const QJsonObject q = quality.toObject();
                const std::string in = at + "quality.";
                // Within this block `p` is the point's quality and hides the project of the same
                // name; after the block, `p` is the project again.
                PointQuality& p = clock.quality;
                p.x = r.maybeNumber(q, "x", in);
                p.y = r.maybeNumber(q, "y", in);
                p.sigmaX = r.maybeNumber(q, "sigmaX", in);
                p.sigmaY = r.maybeNumber(q, "sigmaY", in);
                // An unknown sigma is NaN by now and passes; only a known one below 0 is refused.
                if ((std::isfinite(p.sigmaX) && p.sigmaX < 0) || (std::isfinite(p.sigmaY) && p.sigmaY < 0)) {
                    r.fail(in + "sigmaX and " + in + "sigmaY cannot be below 0");
                }
                const QJsonArray box = r.array(q, "box", in);
                if (box.size() != 4) {
                    r.fail(in + "box is not four numbers");
                }
                // The list is given names by position so that a message can say which side is
                // wrong, such as quality.box.left.
                const QJsonObject corners{
                    {"left", box[0]}, {"top", box[1]}, {"right", box[2]}, {"bottom", box[3]}};
                p.left = int(r.integer(corners, "left", in + "box.", -(1 << 30), 1 << 30));
                p.top = int(r.integer(corners, "top", in + "box.", -(1 << 30), 1 << 30));
                p.right = int(r.integer(corners, "right", in + "box.", -(1 << 30), 1 << 30));
                p.bottom = int(r.integer(corners, "bottom", in + "box.", -(1 << 30), 1 << 30));
                const std::string flag = r.text(q, "flag", in);
                if (flag == "none") {
                    p.flag = PointFlag::none;
                } else if (flag == "lost") {
                    p.flag = PointFlag::lost;
                } else if (flag == "jump") {
                    p.flag = PointFlag::jump;
                } else if (flag == "doubtful") {
                    p.flag = PointFlag::doubtful;
                } else {
                    r.fail(in + "flag is not none, lost, jump or doubtful");
                }
            }
            if (const QJsonValue tracked = c.value(QStringLiteral("tracked")); !tracked.isUndefined()) {
                const std::string name = r.text(c, "tracked", at);
                const auto known = std::find_if(std::begin(trackedNames), std::end(trackedNames),
                                                [&](const auto& entry) { return name == entry.second; });
                if (known == std::end(trackedNames)) {
                    r.fail(at + "tracked is not template, colour or threshold");
                }
                clock.tracked = known->first;
                clock.matchScore = r.maybeNumber(c, "matchScore", at);
            }
            // Both were read as finite numbers, so this leaves values above 0 only.
            if (clock.scale <= 0 || clock.frameSeconds <= 0) {
                r.fail(at + "scale and " + at + "frameSeconds must be above 0");
            }
            // Only rows taken on the project's own clip can be checked, as the file holds no
            // length for clips opened before it. With 120 frames, a row on frame 120 passes and
            // one on 121 fails.
            if (clock.clip == p.clipNumber && clock.frame > p.clip.frames) {
                // Rows are counted from 1 in this message. For the first table it begins "row 3
                // was taken"; for a further object the dot is cut from `where`, giving
                // "objects[1]: row 3 was taken".
                r.fail((where == "table." ? std::string() : where.substr(0, where.size() - 1) + ": ") +
                       "row " + std::to_string(i + 1) + " was taken on frame " + std::to_string(clock.frame) +
                       ", past the clip's end (" + std::to_string(p.clip.frames) + " frames)");
            }
            into.clocks.push_back(clock);
        }
        // Added once after all the data rows, even when there are none, so n rows read make n + 2
        // in the table. rowsJson leaves the last row out, and without this one it would drop a
        // measured row at the next save.
        into.rows.push_back({"", ""}); // the pending row
        into.clocks.push_back(std::nullopt);
    };
    const QJsonArray rows = r.array(table, "rows", "table.");
    readRows(rows, "table.", p.table);
    // The top row may be any data row or the pending one: three rows allow 1 to 4, and an empty
    // table only 1. Row 0, the header, is never accepted.
    p.table.topRow = int(r.integer(table, "topRow", "table.", 1, std::max<qsizetype>(1, rows.size() + 1)));
    // Each version contains the ones below it, so a version 4 file goes through all three steps,
    // in this order. A version 1 file goes through none and keeps the single default object that a
    // new Project has.
    if (version >= 2) {
        readObjects(r, root, p, readRows);
    }
    if (version >= 3) {
        readGeometry(r, root, p);
    }
    if (version >= 4) {
        readFormulas(r, root, p);
    }
    return p;
}

} // namespace kinetrace
