/*
 * Turns what is typed about a measured object into checked values, and supplies a name and colour
 * when only its index is known. Number parsing is borrowed from the calibration code, whose error
 * is swallowed here so that the user sees an ObjectError naming the quantity and the text typed. A
 * mass keeps its typed unit and is converted only when kilograms are asked for.
 */
#include "measure/MeasuredObject.h"

#include "measure/Calibration.h"

#include <algorithm>

namespace kinetrace {

namespace {

// A typed number as the scale's length is typed (',' or '.' as the decimal separator); none for
// text that is no number.
std::optional<double> typedNumber(const std::string& text) {
    try {
        return parseLength(text);
    } catch (const CalibrationError&) {
        return std::nullopt;
    }
}

// Empty text counts as blank too, since all_of is true for an empty range.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch == ' ' || ch == '\t'; });
}

} // namespace

double Mass::kilograms() const {
    return unit == "g" ? value / 1000 : value;
}

double Mass::sigmaKilograms() const {
    return unit == "g" ? sigma / 1000 : sigma;
}

std::string defaultObjectName(int index) {
    // "A" ... "Z", "AA" ... "AZ", "BA" ...: the letters counted as a spreadsheet counts its columns.
    std::string name;
    // There is no zero digit, hence n - 1 at each step: index 25 gives "Z", and index 27 starts at
    // n = 28, giving "B", then n = 1 puts "A" in front: "AB". A negative index is treated as 0.
    for (long n = long(std::max(index, 0)) + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    }
    return name;
}

std::uint32_t defaultObjectColour(int index) {
    static constexpr std::uint32_t palette[] = {0xd62728, 0x1f77b4, 0x2ca02c, 0xff7f0e, 0x9467bd,
                                                0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf};
    constexpr int count = int(std::size(palette));
    // The second remainder brings negative indexes into range: -1 gives 9, while 12 wraps to 2.
    return palette[((index % count) + count) % count];
}

Mass parseMass(const std::string& object, const std::string& value, const std::string& sigma,
               const std::string& unit) {
    // Checked first, because the later messages quote the unit.
    if (unit != "kg" && unit != "g") {
        throw ObjectError("The mass of " + object + " must be in kg or g (typed \"" + unit + "\").");
    }
    const std::optional<double> mass = typedNumber(value);
    // Written as a negated comparison so that NaN fails as well.
    if (!mass || !(*mass > 0)) {
        throw ObjectError("The mass of " + object + " must be a number greater than 0 " + unit +
                          " (typed \"" + value + "\").");
    }
    double uncertainty = 0;
    // A sigma left blank means an uncertainty of 0, not an error.
    if (!blank(sigma)) {
        const std::optional<double> typed = typedNumber(sigma);
        if (!typed || !(*typed >= 0)) {
            throw ObjectError("The uncertainty of the mass of " + object + " must be a number of 0 " + unit +
                              " or more (typed \"" + sigma + "\").");
        }
        uncertainty = *typed;
    }
    return Mass{*mass, uncertainty, unit};
}

void checkObjectName(const std::vector<MeasuredObject>& objects, const std::string& name, int except) {
    if (name.empty()) {
        throw ObjectError("An object needs a name (typed \"\").");
    }
    if (name.find_first_of(",=\"\r\n") != std::string::npos) {
        throw ObjectError(
            "An object's name cannot hold a comma, an equals sign, a quote or a line break (typed \"" + name +
            "\").");
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Skips the object at index except, so it can keep its own name; a negative except
        // compares against all. Names differing only in case count as different.
        if (int(i) != except && objects[i].name == name) {
            throw ObjectError("There is already an object named \"" + name + "\".");
        }
    }
}

} // namespace kinetrace
