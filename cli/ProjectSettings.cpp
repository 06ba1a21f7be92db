#include "cli/ProjectSettings.h"

#include "cli/TrackOptions.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace kinetrace {

namespace {

using nlohmann::json;

// The format the window writes (its version 1), as far as a batch needs it.
constexpr int kFormatVersion = 1;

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
    return settings;
}

} // namespace kinetrace
