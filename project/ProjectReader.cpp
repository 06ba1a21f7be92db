// The project file read: everything checked before anything is returned, a file that cannot be
// used refused with one message naming the file and what is wrong.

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

// Reading: every field is looked up by a path ("table.rows[3].clock.frame") so that the message
// says which one is wrong.
class Reader {
  public:
    // Each check below names a field by `path`, a prefix that is empty at the top of the file or
    // ends in a dot, so that path + name reads as "clip.frames".
    explicit Reader(const std::string& fileName) : fileName_(fileName) {}

    // Never returning is what lets the checks go on without an else: field() may dereference its
    // iterator after the test, and parsedText() may end in its catch blocks without a return.
    [[noreturn]] void fail(const std::string& what) const { throw ProjectError(fileName_, what); }

    // The reference returned points into `object`, so it is good only as long as that JSON lives.
    // Looking in something that is no object finds nothing and is reported as a missing field. A
    // null field counts as present; callers that allow null test for it themselves.
    const json& field(const json& object, const char* name, const std::string& path) const {
        const auto value = object.find(name);
        if (value == object.end()) {
            fail(path + name + " is missing");
        }
        return *value;
    }
    const json& object(const json& in, const char* name, const std::string& path) const {
        const json& value = field(in, name, path);
        if (!value.is_object()) {
            fail(path + name + " is not an object");
        }
        return value;
    }
    const json& array(const json& in, const char* name, const std::string& path) const {
        const json& value = field(in, name, path);
        if (!value.is_array()) {
            fail(path + name + " is not a list");
        }
        return value;
    }
    // For a value already in hand, such as an element of a list, where `where` is the whole path
    // rather than a prefix.
    double number(const json& value, const std::string& where) const {
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            fail(where + " is not a number");
        }
        return value.get<double>();
    }
    double number(const json& in, const char* name, const std::string& path) const {
        return number(field(in, name, path), path + name);
    }
    // A whole number within the range a double holds exactly.
    std::int64_t integer(const json& in, const char* name, const std::string& path, std::int64_t low,
                         std::int64_t high) const {
        // Read as a double, so 3 and 3.0 are both accepted, while 3.5 is refused because its floor
        // is 3.
        const double value = number(in, name, path);
        if (value != std::floor(value) || value < double(low) || value > double(high)) {
            fail(path + name + " is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        }
        // The cast comes after the range check because converting a double that does not fit the
        // integer type is undefined.
        return static_cast<std::int64_t>(value);
    }
    bool boolean(const json& in, const char* name, const std::string& path) const {
        const json& value = field(in, name, path);
        if (!value.is_boolean()) {
            fail(path + name + " is not true or false");
        }
        return value.get<bool>();
    }
    std::string text(const json& in, const char* name, const std::string& path) const {
        const json& value = field(in, name, path);
        if (!value.is_string()) {
            fail(path + name + " is not a text");
        }
        return value.get<std::string>();
    }
    // A number, or NaN for null (not known).
    double maybeNumber(const json& in, const char* name, const std::string& path) const {
        // The field itself must still be there: only an explicit null becomes NaN, a missing field
        // fails in field().
        const json& value = field(in, name, path);
        return value.is_null() ? NAN : number(value, path + name);
    }
    FramePoint point(const json& in, const char* name, const std::string& path) const {
        const json& xy = array(in, name, path);
        // The size is checked before xy[0] and xy[1] are touched, since indexing a constant list
        // past its end is undefined.
        if (xy.size() != 2) {
            fail(path + name + " is not a pair of numbers");
        }
        return {number(xy[0], path + name), number(xy[1], path + name)};
    }

  private:
    std::string fileName_;
};

// Whether `object` has the field `name` and it is not null.
bool given(const json& object, const char* name) {
    // Missing and null count alike here, unlike in field(), which refuses a missing one. It serves
    // the optional parts of the file.
    const auto value = object.find(name);
    return value != object.end() && !value->is_null();
}

// 2 to the power 53, the limit integer() is given for counts that may outgrow an int: whole
// numbers up to this size are exact in a double.
constexpr std::int64_t kLargestExact = std::int64_t{1} << 53;

// The colour of "#rrggbb" (the six characters after "#"): hexadecimal digits, which may follow a
// "+" or "0x" and have spaces about them; false for anything else.
bool colourValue(const std::string& text, unsigned& value) {
    // The text is narrowed from both ends with `at` and `end`, in a fixed order: spaces, then one
    // "+", then one "0x". So " +0x1f" gives 31 and "d62728" gives 14034728. The casts to unsigned
    // char matter, as the character tests are undefined for negative values.
    std::size_t at = 0, end = text.size();
    while (at < end && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    while (end > at && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    if (at < end && text[at] == '+') {
        ++at;
    }
    // The prefix is skipped only if something follows it. A bare "0x" keeps its x, which then
    // fails the digit test below.
    if (end - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
    }
    // Nothing is left of a text that was only spaces or a lone "+"; without this test it would
    // pass as colour 0.
    if (at == end) {
        return false;
    }
    value = 0;
    for (; at < end; ++at) {
        if (!std::isxdigit(static_cast<unsigned char>(text[at]))) {
            return false;
        }
        // Each digit shifts the earlier ones up by four bits: "1f" goes 0, 1, 31. The caller
        // passes six characters, so the result stays within 24 bits. On a false return `value` may
        // hold part of a number and must not be used.
        value = value * 16 + unsigned(std::stoi(std::string(1, text[at]), nullptr, 16));
    }
    return true;
}

// A mass's number as the text parseMass reads, every digit of it.
std::string massText(double value) {
    // Seventeen significant digits are enough to get the same double back, so 0.1 becomes
    // "0.10000000000000001". The longest such text, with sign, point and exponent, is well under
    // 40 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The file's spelling of each kind. The message in readObjects that lists the kinds is written out
// by hand, and so is the rule for how many objects each one names; a further kind needs both
// looked at.
constexpr std::pair<DerivedObject::Kind, const char*> derivedKinds[] = {
    {DerivedObject::Kind::centreOfMass, "centreOfMass"}, {DerivedObject::Kind::relative, "relative"}};

// The objects of a format 2 file, after the first object's table: every object's name, colour and
// mass, every further one's rows with the first one's header; the object selected and the derived
// objects, each naming objects there are.
template <typename ReadRows>
void readObjects(const Reader& r, const json& root, Project& p, const ReadRows& readRows) {
    // p.table must already have its header row, which every further table copies, so readProject
    // calls this only after the first table is read.
    const json& objects = r.array(root, "objects", "");
    if (objects.empty()) {
        r.fail("objects is empty");
    }
    // Starting from an empty list keeps p.objects[i] in step with objects[i] of the file, and
    // makes checkObjectName compare a name only with those read before it.
    p.objects.clear();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string path = "objects[" + std::to_string(i) + "].";
        if (!objects[i].is_object()) {
            // The path ends in a dot for the fields below it; here the entry itself is meant, so
            // "objects[2]." is cut to "objects[2]".
            r.fail(path.substr(0, path.size() - 1) + " is not an object");
        }
        const json& entry = objects[i];
        MeasuredObject object;
        object.name = r.text(entry, "name", path);
        const std::string colour = r.text(entry, "colour", path);
        unsigned value = 0;
        // The length is tested first: it guards colour[0] and substr(1) against an empty text and
        // hands colourValue exactly six characters. "#fff" is refused here.
        if (colour.size() != 7 || colour[0] != '#' || !colourValue(colour.substr(1), value)) {
            r.fail(path + "colour is not a colour like #d62728");
        }
        object.colour = value;
        try {
            // Checked before the object is added, or the name would be compared with itself.
            checkObjectName(p.objects, object.name);
            // The field must be present, with null for an object without a mass.
            if (const json& mass = r.field(entry, "mass", path); !mass.is_null()) {
                if (!mass.is_object()) {
                    r.fail(path + "mass is not an object");
                }
                const std::string at = path + "mass.";
                const double massValue = r.number(mass, "value", at);
                const double sigma = r.number(mass, "sigma", at);
                const std::string unit = r.text(mass, "unit", at);
                // The numbers are turned back into text so that parseMass applies its own rules to
                // them; what it refuses arrives as an ObjectError and is reported below with the
                // object's path.
                object.mass = parseMass(object.name, massText(massValue), massText(sigma), unit);
            }
        } catch (const ObjectError& e) {
            r.fail(path.substr(0, path.size() - 1) + ": " + e.what());
        }
        p.objects.push_back(object);
        // The first object's rows are in the file's top-level "table" and have been read already,
        // so moreTables[i - 1] belongs to objects[i].
        if (i > 0) {
            MeasureTable::Contents table;
            table.rows.push_back(p.table.rows.at(0)); // one origin for every object
            // The header has no clock but still takes a place in `clocks`, which keeps clocks[n]
            // the clock of rows[n].
            table.clocks.push_back(std::nullopt);
            const json& rows = r.array(entry, "rows", path);
            readRows(rows, path, table);
            // Row 0 is the header and readRows ends with a pending row, so three rows in the file
            // make indexes 0 to 4, and topRow may be 1 to 4.
            table.topRow = int(r.integer(entry, "topRow", path, 1, std::int64_t(rows.size()) + 1));
            p.moreTables.push_back(std::move(table));
        }
    }
    // The list was found not empty above, so the range always holds at least index 0.
    p.selectedObject = int(r.integer(root, "selectedObject", "", 0, std::int64_t(objects.size()) - 1));
    p.everyObjectOnEachFrame = r.boolean(root, "everyObjectOnEachFrame", "");
    const json& derived = r.array(root, "derived", "");
    // Read after all objects, so that `of` may name any of them whatever their order. The names
    // are looked up in p.objects alone, so a derived object cannot be built on another derived
    // one.
    for (std::size_t i = 0; i < derived.size(); ++i) {
        const std::string path = "derived[" + std::to_string(i) + "].";
        if (!derived[i].is_object()) {
            r.fail(path.substr(0, path.size() - 1) + " is not an object");
        }
        const json& entry = derived[i];
        DerivedObject d;
        d.name = r.text(entry, "name", path);
        const std::string kind = r.text(entry, "kind", path);
        const auto known = std::find_if(std::begin(derivedKinds), std::end(derivedKinds),
                                        [&](const auto& entry) { return kind == entry.second; });
        if (known == std::end(derivedKinds)) {
            r.fail(path + "kind is not centreOfMass or relative");
        }
        d.kind = known->first;
        const json& of = r.array(entry, "of", path);
        for (std::size_t k = 0; k < of.size(); ++k) {
            if (!of[k].is_string()) {
                r.fail(path + "of[" + std::to_string(k) + "] is not a text");
            }
            const std::string name = of[k].get<std::string>();
            if (std::none_of(p.objects.begin(), p.objects.end(),
                             [&](const MeasuredObject& o) { return o.name == name; })) {
                r.fail(path + "of names \"" + name + "\", which is no object of the measurement");
            }
            d.of.push_back(name);
        }
        // A relative object needs exactly two names, a centre of mass at least one.
        if (d.kind == DerivedObject::Kind::relative ? d.of.size() != 2 : d.of.empty()) {
            r.fail(path + "of does not name " +
                   (d.kind == DerivedObject::Kind::relative ? "two objects" : "any object"));
        }
        p.derived.push_back(std::move(d));
    }
}

// The plane, the lens and the angle of a format 3 file, each optional. The plane's corners and the
// lens's profile are checked as the window takes them (optics/), where the message names this file.
void readGeometry(const Reader& r, const json& root, Project& p) {
    // Each of the three parts may be missing or null, which leaves its members of `p` as a new
    // Project has them.
    if (given(root, "plane")) {
        const json& plane = r.object(root, "plane", "");
        const json& corners = r.array(plane, "corners", "plane.");
        if (corners.size() != 4) {
            r.fail("plane.corners is not four points");
        }
        Project::Plane read;
        for (std::size_t i = 0; i < 4; ++i) {
            // point() looks a field up by name, so the list element is wrapped in an object of one
            // field; a bad third corner is then reported as "plane.corners[2].corner". The
            // temporary may go at the end of the statement because point() returns its numbers by
            // value.
            read.corners[i] =
                r.point(json{{"corner", corners[i]}}, "corner", "plane.corners[" + std::to_string(i) + "].");
        }
        read.widthMetres = r.number(plane, "widthMetres", "plane.");
        read.heightMetres = r.number(plane, "heightMetres", "plane.");
        if (!(read.widthMetres > 0) || !(read.heightMetres > 0)) {
            r.fail("plane.widthMetres and plane.heightMetres must be above 0");
        }
        p.plane = read;
    }
    if (given(root, "lens")) {
        const json& lens = r.object(root, "lens", "");
        p.lensFile = r.text(lens, "file", "lens.");
        // Only that the profile is an object is checked here; it is kept as JSON text.
        p.lensProfile = indentedJson(withFileNumbers(r.object(lens, "profile", "lens.")));
    }
    if (given(root, "angle")) {
        const json& angle = r.object(root, "angle", "");
        Project::Angle read;
        // A pivot is either a fixed pixel or, when "pivot" is null, the object named by
        // pivotObject. Both fields must be present either way.
        if (!r.field(angle, "pivot", "angle.").is_null()) {
            read.pivotPixel = r.point(angle, "pivot", "angle.");
        }
        read.pivotObject = r.text(angle, "pivotObject", "angle.");
        const std::string from = r.text(angle, "from", "angle.");
        if (from != "+x" && from != "downwardVertical") {
            r.fail("angle.from is not downwardVertical or +x");
        }
        read.fromPlusX = from == "+x";
        // The name matters only without a fixed pixel, so only then must it be an object's. This
        // relies on readObjects having filled p.objects.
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
void readFormulas(const Reader& r, const json& root, Project& p) {
    // "columns" and "constants" must both be there, though either may be an empty list; only the
    // model may be left out.
    const json& columns = r.array(root, "columns", "");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string path = "columns[" + std::to_string(i) + "].";
        if (!columns[i].is_object()) {
            r.fail("columns[" + std::to_string(i) + "] is not an object");
        }
        const json& column = columns[i];
        // The values in braces are evaluated from left to right, so with several bad fields the
        // message names the first of them.
        p.columns.push_back(
            {r.text(column, "name", path), r.text(column, "formula", path), r.text(column, "unit", path)});
    }
    const json& constants = r.array(root, "constants", "");
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const std::string path = "constants[" + std::to_string(i) + "].";
        if (!constants[i].is_object()) {
            r.fail("constants[" + std::to_string(i) + "] is not an object");
        }
        const json& constant = constants[i];
        p.constants.push_back({r.text(constant, "name", path), r.number(constant, "value", path)});
    }
    if (given(root, "model")) {
        const json& model = r.object(root, "model", "");
        p.model = Project::Model{r.text(model, "object", "model."), r.text(model, "x", "model."),
                                 r.text(model, "y", "model.")};
    }
}

// Lists and objects nested deeper than this are refused, before they are read.
constexpr int kDeepestNesting = 1024;

// Thrown by the parser's callback to stop reading at once. It is no json::exception, so it cannot
// be mistaken for a syntax error.
struct TooDeep {};

// The JSON of a project file's text, or the reason it is none.
json parsedText(const Reader& r, const std::string& text) {
    // The parser calls this as each list or object opens, before its contents are read. The
    // outermost has level 0, so 1024 nested levels pass and the 1025th is refused. Returning true
    // keeps the value in the result.
    const json::parser_callback_t depth = [](int level, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            level >= kDeepestNesting) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        return json::parse(text, depth);
    } catch (const TooDeep&) {
        r.fail("it is not a complete JSON file (its lists and objects nest more than " +
               std::to_string(kDeepestNesting) + " deep)");
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while
        // parsing value - invalid literal; last read: '<?x'": what was wrong, without the bytes.
        std::string what = e.what();
        // The start is cut first, then the end: the example above becomes "invalid literal; last
        // read: '<?x'" and then "invalid literal". A message without " - " is cut after its last
        // colon instead, and one without "; last read" keeps its end.
        if (const std::size_t dash = what.find(" - "); dash != std::string::npos) {
            what.erase(0, dash + 3);
        } else if (const std::size_t colon = what.rfind(": "); colon != std::string::npos) {
            what.erase(0, colon + 2);
        }
        what = what.substr(0, what.find("; last read"));
        r.fail("it is not a complete JSON file (" + what + " at byte " + std::to_string(e.byte) + ")");
    } catch (const json::exception&) {
        // parse_error is itself a json::exception, so this general handler has to stay after the
        // one for syntax errors.
        r.fail("it is not a complete JSON file (a number too large for a double)");
    }
}

} // namespace

// The parts are read in an order later checks depend on: the clip's frame count before the view,
// the range and the rows, the first table before the further objects, the objects before the
// geometry. A failed check throws out of the function, so no half-filled Project is returned.
Project readProject(const std::string& text, const std::string& fileName) {
    const Reader r(fileName);
    const json document = parsedText(r, text);
    // JSON that is not an object, such as a bare list, takes the end iterator and gets the same
    // message as a file without the right format name.
    const auto format = document.is_object() ? document.find("format") : document.end();
    if (format == document.end() || !format->is_string() || format->get<std::string>() != kFormat) {
        r.fail("it is not a Kinetrace project");
    }
    const json& root = document;
    // Read before the other fields, so that a file of a newer format is refused for its version
    // and not for some field that has changed.
    const std::int64_t version = r.integer(root, "version", "", 1, 1 << 30);
    if (version > projectFormatVersion) {
        r.fail("it was written by a newer Kinetrace (format " + std::to_string(version) +
               "; this one reads up to " + std::to_string(projectFormatVersion) + ")");
    }

    Project p;
    const json& clip = r.object(root, "clip", "");
    p.clipPath = r.text(clip, "path", "clip.");
    if (p.clipPath.empty()) {
        r.fail("clip.path is empty");
    }
    p.clip.bytes = r.integer(clip, "bytes", "clip.", 0, kLargestExact);
    // The upper limits here keep the casts to int from overflowing, and at least one frame is
    // required.
    p.clip.frames = int(r.integer(clip, "frames", "clip.", 1, 1 << 30));
    p.clip.width = int(r.integer(clip, "width", "clip.", 1, 1 << 16));
    p.clip.height = int(r.integer(clip, "height", "clip.", 1, 1 << 16));
    p.clip.pictureHash = r.text(clip, "pictureHash", "clip.");

    // Null leaves the rate unset; a missing field is refused.
    if (const json& rate = r.field(root, "recordedRate", ""); !rate.is_null()) {
        p.recordedRate = r.number(rate, "recordedRate");
        if (*p.recordedRate <= 0 || *p.recordedRate > 100000) {
            r.fail("recordedRate is not above 0 and at most 100000 frames/s");
        }
    }
    if (const json& scale = r.field(root, "scale", ""); !scale.is_null()) {
        if (!scale.is_object()) {
            r.fail("scale is not an object");
        }
        // makeScale judges the scale as a whole after the single fields have been read, and its
        // error is restated as one about this file.
        try {
            p.scale = makeScale(r.point(scale, "end1", "scale."), r.point(scale, "end2", "scale."),
                                r.number(scale, "lengthMetres", "scale."));
        } catch (const CalibrationError&) {
            r.fail("its scale is impossible (a length of 0 or less, or both ends on one pixel)");
        }
    }
    p.axes.angleRadians = r.number(r.object(root, "axes", ""), "angleRadians", "axes.");
    const json& thresholds = r.object(root, "thresholds", "");
    p.thresholds = {r.text(thresholds, "red", "thresholds."), r.text(thresholds, "green", "thresholds."),
                    r.text(thresholds, "blue", "thresholds.")};

    const json& view = r.object(root, "view", "");
    p.autoView = r.boolean(view, "auto", "view.");
    p.centreMode = r.boolean(view, "centre", "view.");
    p.wholeFrame = r.boolean(view, "wholeFrame", "view.");
    p.trail = r.boolean(view, "trail", "view.");
    // The position may equal the frame count, so a clip of 300 frames accepts 0 to 300.
    p.position = int(r.integer(view, "position", "view.", 0, p.clip.frames));
    // "range" may be missing, which leaves the Project's own range, but a null one is refused as
    // no object. Within it only "last" may be missing or null.
    if (root.contains("range")) {
        const json& range = root.at("range");
        if (!range.is_object()) {
            r.fail("range is not an object");
        }
        // These wide limits only make the casts to int fit. Whether the range suits the clip is
        // for checkClipRange, once all its values are set.
        p.range.first = int(r.integer(range, "first", "range.", -(1 << 30), 1 << 30));
        if (given(range, "last")) {
            p.range.last = int(r.integer(range, "last", "range.", -(1 << 30), 1 << 30));
        }
        p.range.step = int(r.integer(range, "step", "range.", -(1 << 30), 1 << 30));
        try {
            checkClipRange(p.range, p.clip.frames);
        } catch (const ClipRangeError& e) {
            r.fail("range: " + e.reason());
        }
    }

    const json& table = r.object(root, "table", "");
    // Read before the rows, because readRows compares each clock's clip with it.
    p.clipNumber = int(r.integer(table, "clipNumber", "table.", -(1 << 30), 1 << 30));
    // Row 0 is the header and carries the origin in its text: none gives "X ()", an origin of [12,
    // -5] gives "X (12)" and "Y (-5)".
    p.table.rows.push_back({"X ()", "Y ()"});
    if (const json& origin = r.field(table, "origin", "table."); !origin.is_null()) {
        if (!origin.is_array() || origin.size() != 2) {
            r.fail("table.origin is not a pair of numbers");
        }
        // The two numbers are given names so that integer() can look them up and report
        // "table.origin.x" or "table.origin.y".
        const json pair{{"x", origin[0]}, {"y", origin[1]}};
        const auto x = r.integer(pair, "x", "table.origin.", INT32_MIN, INT32_MAX);
        const auto y = r.integer(pair, "y", "table.origin.", INT32_MIN, INT32_MAX);
        p.table.rows[0] = {"X (" + std::to_string(x) + ")", "Y (" + std::to_string(y) + ")"};
    }
    p.table.clocks.push_back(std::nullopt);
    // The rows of one object's table, after its header (its own `where`: "table.", "objects[1].").
    const auto readRows = [&](const json& rows, const std::string& where, MeasureTable::Contents& into) {
        // Each pass adds one entry to `rows` and one to `clocks`, also when it leaves early for a
        // row without a clock; a new path through the loop must do the same or later clocks slide
        // to the wrong rows.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string path = where + "rows[" + std::to_string(i) + "].";
            if (!rows[i].is_object()) {
                r.fail(path.substr(0, path.size() - 1) + " is not an object");
            }
            const json& row = rows[i];
            const auto x = r.integer(row, "x", path, -kLargestExact, kLargestExact);
            const auto y = r.integer(row, "y", path, -kLargestExact, kLargestExact);
            // The table holds text, so a coordinate written as 12.0 in the file becomes "12".
            into.rows.push_back({std::to_string(x), std::to_string(y)});
            const json& c = r.field(row, "clock", path);
            if (c.is_null()) {
                into.clocks.push_back(std::nullopt);
                continue;
            }
            if (!c.is_object()) {
                r.fail(path + "clock is not an object");
            }
            const std::string at = path + "clock.";
            RowClock clock;
            clock.clipSeconds = r.number(c, "clipSeconds", at);
            clock.scale = r.number(c, "scale", at);
            clock.clip = int(r.integer(c, "clip", at, -(1 << 30), 1 << 30));
            clock.frameSeconds = r.number(c, "frameSeconds", at);
            clock.frame = r.integer(c, "frame", at, -1, kLargestExact);
            clock.selectedPixels = r.integer(c, "selectedPixels", at, -1, kLargestExact);
            // A clock without "quality" keeps the values a new RowClock starts with.
            if (c.contains("quality")) {
                const json& q = c.at("quality");
                if (!q.is_object()) {
                    r.fail(at + "quality is not an object");
                }
                const std::string in = at + "quality.";
                // Within this block `p` is the point's quality and hides the Project of the same
                // name; the checks after the block mean the Project again.
                PointQuality& p = clock.quality;
                p.x = r.maybeNumber(q, "x", in);
                p.y = r.maybeNumber(q, "y", in);
                p.sigmaX = r.maybeNumber(q, "sigmaX", in);
                p.sigmaY = r.maybeNumber(q, "sigmaY", in);
                // A sigma given as null is NaN and passes as not known; only a known one below 0
                // is refused.
                if ((std::isfinite(p.sigmaX) && p.sigmaX < 0) || (std::isfinite(p.sigmaY) && p.sigmaY < 0)) {
                    r.fail(in + "sigmaX and " + in + "sigmaY cannot be below 0");
                }
                const json& box = r.array(q, "box", in);
                if (box.size() != 4) {
                    r.fail(in + "box is not four numbers");
                }
                // The list's order is left, top, right, bottom. Naming the elements lets integer()
                // report "quality.box.top" and the like.
                const json corners{{"left", box[0]}, {"top", box[1]}, {"right", box[2]}, {"bottom", box[3]}};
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
            if (c.contains("tracked")) {
                const std::string name = r.text(c, "tracked", at);
                // The names come from the table the writer shares, but the message below spells
                // them out and has to follow any change to it.
                const auto known = std::find_if(std::begin(trackedNames), std::end(trackedNames),
                                                [&](const auto& entry) { return name == entry.second; });
                if (known == std::end(trackedNames)) {
                    r.fail(at + "tracked is not template, colour or threshold");
                }
                clock.tracked = known->first;
                // The score is asked for only with "tracked", and must then be present, as a
                // number or null.
                clock.matchScore = r.maybeNumber(c, "matchScore", at);
            }
            if (clock.scale <= 0 || clock.frameSeconds <= 0) {
                r.fail(at + "scale and " + at + "frameSeconds must be above 0");
            }
            // Only rows taken from the present clip can be held against its length; rows of
            // another clip number are left alone. With 300 frames, frame 300 passes and 301 does
            // not.
            if (clock.clip == p.clipNumber && clock.frame > p.clip.frames) {
                // The first table's rows are named plainly, further ones after their object,
                // counting from 1: rows[2] of objects[1] is "objects[1]: row 3".
                r.fail((where == "table." ? std::string() : where.substr(0, where.size() - 1) + ": ") +
                       "row " + std::to_string(i + 1) + " was taken on frame " + std::to_string(clock.frame) +
                       ", past the clip's end (" + std::to_string(p.clip.frames) + " frames)");
            }
            into.clocks.push_back(clock);
        }
        // Added after an empty list too, so each table has at least its header and this row.
        into.rows.push_back({"", ""}); // the pending row
        into.clocks.push_back(std::nullopt);
    };
    const json& rows = r.array(table, "rows", "table.");
    readRows(rows, "table.", p.table);
    p.table.topRow = int(r.integer(table, "topRow", "table.", 1, std::int64_t(rows.size()) + 1));
    // The formats build on each other: a format 4 file goes through all three steps and must have
    // what each requires, while a format 1 file skips them and keeps the Project's defaults. The
    // order matters, since readGeometry looks names up in the objects read here.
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
