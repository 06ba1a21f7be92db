#include "cli/ProjectSettings.h"

#include "cli/TrackOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace kinetrace {

namespace {

using nlohmann::json;

// The format the window writes (its version 4: several objects, the plane and the lens, the formula
// columns), as far as a batch needs it.
constexpr int kFormatVersion = 4;

class Fields {
  public:
    explicit Fields(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw UsageError("--project '" + path_ + "': " + what);
    }
    const json& at(const json& object, const char* name, const std::string& where) const {
        if (!object.is_object() || !object.contains(name)) {
            fail(where + name + " is missing");
        }
        return object.at(name);
    }
    double number(const json& value, const std::string& where) const {
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            fail(where + " is not a number");
        }
        return value.get<double>();
    }
    std::string text(const json& value, const std::string& where) const {
        if (!value.is_string()) {
            fail(where + " is not a text");
        }
        return value.get<std::string>();
    }
    int wholeNumber(const json& value, const std::string& where) const {
        const double number = value.is_number() ? value.get<double>() : NAN;
        if (!(number == std::floor(number) && std::abs(number) <= double(1 << 30))) {
            fail(where + " is not a whole number");
        }
        return int(number);
    }
    FramePoint point(const json& value, const std::string& where) const {
        if (!value.is_array() || value.size() != 2) {
            fail(where + " is not a pair of numbers");
        }
        return {number(value[0], where), number(value[1], where)};
    }

  private:
    std::string path_;
};

std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// "#rrggbb" as 0xRRGGBB.
std::uint32_t colourIn(const Fields& f, const json& value, const std::string& where) {
    const std::string text = f.text(value, where);
    const bool hex =
        text.size() == 7 && text[0] == '#' &&
        std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit((unsigned char)c); });
    if (!hex)
        f.fail(where + " is not a colour #rrggbb");
    return std::uint32_t(std::stoul(text.substr(1), nullptr, 16));
}

std::optional<Mass> massIn(const Fields& f, const json& value, const std::string& name,
                           const std::string& where) {
    if (value.is_null())
        return std::nullopt;
    const std::string unit = f.text(f.at(value, "unit", where + "."), where + ".unit");
    const double number = f.number(f.at(value, "value", where + "."), where + ".value");
    const double sigma = f.number(f.at(value, "sigma", where + "."), where + ".sigma");
    try {
        return parseMass(name, numberText(number), numberText(sigma), unit);
    } catch (const ObjectError& e) {
        f.fail(where + ": " + e.what());
    }
}

// Where an object is followed from: its first row with a point, that row's frame, precise
// centre and (where it is a real one) box.
std::optional<ObjectStart> startIn(const Fields& f, const json& rows, const std::string& name,
                                   const std::string& where) {
    if (!rows.is_array())
        f.fail(where + " is not a list");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string row = where + "[" + std::to_string(i) + "]";
        const json& clock = rows[i].is_object() ? rows[i].value("clock", json()) : json();
        if (!clock.is_object() || !clock.contains("quality"))
            continue;
        const json& quality = clock.at("quality");
        if (!quality.is_object() || !quality.value("x", json()).is_number() ||
            !quality.value("y", json()).is_number())
            continue;
        ObjectStart start;
        start.name = name;
        start.x = f.number(quality.at("x"), row + ".clock.quality.x");
        start.y = f.number(quality.at("y"), row + ".clock.quality.y");
        start.frame = f.wholeNumber(f.at(clock, "frame", row + ".clock."), row + ".clock.frame");
        if (start.x < 0 || start.y < 0 || start.frame < 0)
            f.fail(row + ": its point or frame is below 0");
        if (const json& box = quality.value("box", json()); box.is_array() && box.size() == 4) {
            const std::string at = row + ".clock.quality.box";
            const int left = f.wholeNumber(box[0], at), top = f.wholeNumber(box[1], at);
            const int right = f.wholeNumber(box[2], at), bottom = f.wholeNumber(box[3], at);
            if (left <= right && top <= bottom) {
                start.boxWidth = right - left + 1;
                start.boxHeight = bottom - top + 1;
            }
        }
        return start;
    }
    return std::nullopt;
}

// The plane and the lens of a version 3 project, each where it is given.
void readGeometry(const Fields& f, const json& root, ProjectSettings& settings) {
    if (root.contains("plane") && !root.at("plane").is_null()) {
        const json& plane = root.at("plane");
        const json& corners = f.at(plane, "corners", "plane.");
        if (!corners.is_array() || corners.size() != 4) {
            f.fail("plane.corners is not four points");
        }
        std::array<FramePoint, 4> c;
        for (std::size_t i = 0; i < 4; ++i) {
            c[i] = f.point(corners.at(i), "plane.corners[" + std::to_string(i) + "]");
        }
        try {
            settings.plane = makePlane(c, f.number(f.at(plane, "widthMetres", "plane."), "plane.widthMetres"),
                                       f.number(f.at(plane, "heightMetres", "plane."), "plane.heightMetres"));
        } catch (const PlaneError& e) {
            f.fail(std::string("its plane cannot be used: ") + e.what());
        }
    }
    if (root.contains("lens") && !root.at("lens").is_null()) {
        const json& profile = f.at(root.at("lens"), "profile", "lens.");
        try {
            settings.lens = parseLensProfile(profile.dump(), "its lens");
        } catch (const LensError& e) {
            f.fail(e.what());
        }
    }
}

// The formula columns and their constants of a version 4 project.
void readFormulas(const Fields& f, const json& root, ProjectSettings& settings) {
    const json& columns = f.at(root, "columns", "");
    const json& constants = f.at(root, "constants", "");
    if (!columns.is_array() || !constants.is_array()) {
        f.fail("columns and constants are not lists");
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string where = "columns[" + std::to_string(i) + "].";
        const json& column = columns.at(i);
        settings.columns.push_back({f.text(f.at(column, "name", where), where + "name"),
                                    f.text(f.at(column, "formula", where), where + "formula"),
                                    f.text(f.at(column, "unit", where), where + "unit")});
    }
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const std::string where = "constants[" + std::to_string(i) + "].";
        const json& constant = constants.at(i);
        settings.constants.push_back({f.text(f.at(constant, "name", where), where + "name"),
                                      f.number(f.at(constant, "value", where), where + "value")});
    }
}

// The objects of a version 2 project ("objects", the first one's rows in "table.rows") and its
// derived objects; a version 1 project's one object "A", not followed from its rows.
void readObjects(const Fields& f, const json& root, int version, ProjectSettings& settings) {
    const json& tableRows = f.at(f.at(root, "table", ""), "rows", "table.");
    if (version < 2 || !root.contains("objects")) {
        // A project of the format before several objects keeps the batch it always gave (the
        // colour scan, or the --object given): its rows say nothing of which way they were taken.
        settings.objects.push_back(
            {{defaultObjectName(0), defaultObjectColour(0), std::nullopt}, std::nullopt});
        return;
    }
    const json& objects = root.at("objects");
    if (!objects.is_array() || objects.empty())
        f.fail("objects is not a list of one object or more");
    std::vector<MeasuredObject> named;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string where = "objects[" + std::to_string(i) + "]";
        const json& o = objects[i];
        MeasuredObject object;
        object.name = f.text(f.at(o, "name", where + "."), where + ".name");
        try {
            checkObjectName(named, object.name);
        } catch (const ObjectError& e) {
            f.fail(where + ".name: " + e.what());
        }
        object.colour = colourIn(f, f.at(o, "colour", where + "."), where + ".colour");
        object.mass = massIn(f, o.value("mass", json()), object.name, where + ".mass");
        named.push_back(object);
        const json& rows = i == 0 ? tableRows : f.at(o, "rows", where + ".");
        settings.objects.push_back(
            {object, startIn(f, rows, object.name, i == 0 ? "table.rows" : where + ".rows")});
    }
    if (!root.contains("derived"))
        return;
    const json& derived = root.at("derived");
    if (!derived.is_array())
        f.fail("derived is not a list");
    for (std::size_t i = 0; i < derived.size(); ++i) {
        const std::string where = "derived[" + std::to_string(i) + "]";
        DerivedObject d;
        const std::string kind = f.text(f.at(derived[i], "kind", where + "."), where + ".kind");
        if (kind != "centreOfMass" && kind != "relative")
            f.fail(where + ".kind is not centreOfMass or relative");
        d.kind = kind == "centreOfMass" ? DerivedObject::Kind::centreOfMass : DerivedObject::Kind::relative;
        d.name = f.text(f.at(derived[i], "name", where + "."), where + ".name");
        const json& of = f.at(derived[i], "of", where + ".");
        if (!of.is_array())
            f.fail(where + ".of is not a list");
        for (const json& name : of) {
            d.of.push_back(f.text(name, where + ".of"));
            if (std::none_of(named.begin(), named.end(),
                             [&](const MeasuredObject& m) { return m.name == d.of.back(); }))
                f.fail(where + ".of names '" + d.of.back() + "', no object of the project");
        }
        settings.derived.push_back(d);
    }
}

} // namespace

ProjectSettings readProjectSettings(const std::string& path) {
    const Fields f(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        f.fail("cannot be read");
    }
    std::stringstream content;
    content << in.rdbuf();
    const json root = json::parse(content.str(), nullptr, false);
    if (root.is_discarded()) {
        f.fail("not a complete JSON file");
    }
    if (!root.is_object() || root.value("format", json()) != "kinetrace-project") {
        f.fail("not a Kinetrace project");
    }
    const double version = f.number(f.at(root, "version", ""), "version");
    if (version > kFormatVersion) {
        f.fail("written by a newer Kinetrace (format " + std::to_string(int(version)) + ")");
    }

    ProjectSettings settings;
    const json& thresholds = f.at(root, "thresholds", "");
    settings.thresholds = {f.text(f.at(thresholds, "red", "thresholds."), "thresholds.red"),
                           f.text(f.at(thresholds, "green", "thresholds."), "thresholds.green"),
                           f.text(f.at(thresholds, "blue", "thresholds."), "thresholds.blue")};
    const json& origin = f.at(f.at(root, "table", ""), "origin", "table.");
    if (!origin.is_null()) {
        const FramePoint xy = f.point(origin, "table.origin");
        constexpr double low = std::numeric_limits<std::int32_t>::min();
        constexpr double high = std::numeric_limits<std::int32_t>::max();
        if (xy.x != std::floor(xy.x) || xy.y != std::floor(xy.y) || xy.x < low || xy.x > high || xy.y < low ||
            xy.y > high) {
            f.fail("table.origin is not a pair of whole numbers");
        }
        settings.originX = std::int32_t(xy.x);
        settings.originY = std::int32_t(xy.y);
    }
    if (const json& rate = f.at(root, "recordedRate", ""); !rate.is_null()) {
        settings.recordedRate = f.number(rate, "recordedRate");
        if (*settings.recordedRate <= 0 || *settings.recordedRate > 100000) {
            f.fail("recordedRate is not above 0 and at most 100000 frames/s");
        }
    }
    const json& wholeFrame = f.at(f.at(root, "view", ""), "wholeFrame", "view.");
    if (!wholeFrame.is_boolean()) {
        f.fail("view.wholeFrame is not true or false");
    }
    settings.wholeFrame = wholeFrame.get<bool>();
    settings.axes.angleRadians =
        f.number(f.at(f.at(root, "axes", ""), "angleRadians", "axes."), "axes.angleRadians");
    if (const json& scale = f.at(root, "scale", ""); !scale.is_null()) {
        try {
            settings.scale = makeScale(f.point(f.at(scale, "end1", "scale."), "scale.end1"),
                                       f.point(f.at(scale, "end2", "scale."), "scale.end2"),
                                       f.number(f.at(scale, "lengthMetres", "scale."), "scale.lengthMetres"));
        } catch (const CalibrationError&) {
            f.fail("its scale is impossible (a length of 0 or less, or both ends on one pixel)");
        }
    }
    if (root.contains("range")) {
        const json& range = root.at("range");
        if (!range.is_object()) {
            f.fail("range is not an object");
        }
        settings.range.first = f.wholeNumber(f.at(range, "first", "range."), "range.first");
        if (range.contains("last") && !range.at("last").is_null()) {
            settings.range.last = f.wholeNumber(range.at("last"), "range.last");
        }
        settings.range.step = f.wholeNumber(f.at(range, "step", "range."), "range.step");
        try {
            checkRangeTerms(settings.range);
        } catch (const ClipRangeError& e) {
            f.fail("range: " + e.reason());
        }
    }
    readObjects(f, root, int(version), settings);
    if (version >= 3) {
        readGeometry(f, root, settings);
    }
    if (version >= 4) {
        readFormulas(f, root, settings);
    }
    return settings;
}

} // namespace kinetrace
