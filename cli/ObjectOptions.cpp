// --object and --mass: the boxed objects of the run, and the project's.

#include "cli/OptionParts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "analysis/Fits.h"
#include "cli/LensCalibration.h"
#include "cli/ProjectSettings.h"
#include "measure/IntText.h"
#include "measure/RecordedRate.h"

#include <CLI/CLI.hpp>

namespace kinetrace {

namespace fs = std::filesystem;
using namespace options;

namespace {

// A whole number of --object, 0 or more, within 32 bits.
std::optional<int> wholeIn(const std::string& text) {
    // The empty text is refused separately because all_of is true of it. Signs and spaces are not
    // digits, so "-1" and "+1" are refused too. The cast keeps isdigit defined for characters with
    // a negative value.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    try {
        return StrToInt(text);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// '=' and '@' are left out, the marks that parseObjectText splits at.
bool nameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_';
}

// A coordinate of --object: a decimal number of frame pixels, 0 or more ("12", "40.5").
std::optional<double> pixelsIn(const std::string& text) {
    // A point must have digits on both sides, so ".5" and "12." are refused, and with them signs
    // and exponents.
    const bool digitsOnly = !text.empty() && text.front() != '.' && text.back() != '.' &&
                            std::count(text.begin(), text.end(), '.') <= 1 &&
                            std::all_of(text.begin(), text.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                            });
    // With at most 12 digits and points left, the stod below can neither fail nor overflow.
    if (!digitsOnly || text.size() > 12)
        return std::nullopt;
    return std::stod(text);
}

} // namespace

namespace options {

// The objects of the run: those of --object, or else the project's that have a row to start
// from, or else the colour scan's one; each named (as given, or A, B, ... by its place), with its
// colour and its mass (--mass wins over the project's).
void measuredObjects(TrackOptions& options, const ProjectSettings* project,
                     const std::vector<std::string>& masses) {
    // Where options.objects ends up with entries, entry i is the start of measured[i], so the two
    // lists must grow together. It stays empty for the colour scan, and for a project in which no
    // object has a start.
    std::vector<MeasuredObject>& measured = options.measured;
    if (!options.objects.empty()) {
        for (std::size_t i = 0; i < options.objects.size(); ++i) {
            MeasuredObject object;
            // An unnamed object takes the name of its place among all the objects, named ones
            // included: the third is C even when the first two have names of their own.
            const std::string& given = options.objects[i].name;
            object.name = given.empty() ? defaultObjectName(int(i)) : given;
            object.colour = defaultObjectColour(int(i));
            // The project's object of that name lends its colour and mass.
            if (project)
                for (const ProjectObject& p : project->objects)
                    if (p.object.name == object.name)
                        object = p.object;
            // The name is checked against the objects already added, so this has to come before
            // the push_back.
            try {
                checkObjectName(measured, object.name);
            } catch (const ObjectError& e) {
                throw UsageError(std::string("--object: ") + e.what());
            }
            measured.push_back(object);
        }
    } else if (project && !project->objects.empty()) {
        // With A marked and B not, only A is kept. With no object marked at all, every one is kept
        // and no start is added.
        const bool anyStart = std::any_of(project->objects.begin(), project->objects.end(),
                                          [](const ProjectObject& p) { return p.start.has_value(); });
        for (const ProjectObject& p : project->objects) {
            if (anyStart && !p.start)
                continue; // an object with no marked row is not followed
            measured.push_back(p.object);
            if (p.start)
                options.objects.push_back(*p.start);
        }
    } else {
        measured.push_back(MeasuredObject{defaultObjectName(0), defaultObjectColour(0), std::nullopt});
    }
    // Kept apart from the objects' own masses, as a mass already there may be the project's, which
    // --mass may replace; only a second --mass for the same name is refused.
    std::vector<std::string> massGiven;
    for (const std::string& text : masses) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--mass needs NAME=M, the object's name and its mass in kg, not '" + text + "'");
        const std::string name = text.substr(0, equals);
        // Searches the finished list, so masses can be given only to objects this run follows. The
        // iterator points into options.measured, and the mass is written through it.
        const auto object = std::find_if(measured.begin(), measured.end(),
                                         [&](const MeasuredObject& m) { return m.name == name; });
        if (object == measured.end()) {
            // Lists the names that would have been accepted, as "A, B".
            std::string names;
            for (const MeasuredObject& m : measured)
                names += (names.empty() ? "" : ", ") + m.name;
            throw UsageError("--mass " + text + ": there is no object '" + name + "' (the objects: " + names +
                             ")");
        }
        if (std::find(massGiven.begin(), massGiven.end(), name) != massGiven.end())
            throw UsageError("--mass " + text + ": the mass of '" + name + "' is given twice");
        massGiven.push_back(name);
        try {
            object->mass = parseMass(name, text.substr(equals + 1), "", "kg");
        } catch (const ObjectError& e) {
            throw UsageError("--mass " + text + ": " + e.what());
        }
    }
    // The csv's derived objects take objects of the run, each with a mass for a centre of mass.
    if (options.format != TrackOptions::Format::csv)
        return;
    // Comes after the masses are set, so that a mass from --mass counts for a centre of mass. An
    // object of the project skipped above for having no start is not in the list and is reported
    // here.
    for (const DerivedObject& derived : options.derived)
        for (const std::string& name : derived.of) {
            const auto object = std::find_if(measured.begin(), measured.end(),
                                             [&](const MeasuredObject& m) { return m.name == name; });
            if (object == measured.end())
                throw UsageError("the project's derived object '" + derived.name + "' takes '" + name +
                                 "', which is not followed (it has no marked row)");
            if (derived.kind == DerivedObject::Kind::centreOfMass && !object->mass)
                throw UsageError("the project's centre of mass '" + derived.name + "' takes '" + name +
                                 "', which has no mass: give it with --mass " + name + "=M");
        }
}

} // namespace options

// "ball=40.5,12@3:20x16" gives the name ball, the point (40.5, 12), frame 3 and a box 20 wide and
// 16 high. The text is cut at '=', '@', ':' and ',' in turn, and each piece is then read strictly.
ObjectStart parseObjectText(const std::string& text) {
    // Builds the error and returns it; the throw stands at each call.
    const auto refused = [&](const std::string& what) {
        return UsageError("--object: expected X,Y@F[:WxH], got '" + text + "': " + what);
    };
    ObjectStart object;
    std::string rest = text;
    // Without '=' the name stays empty, and measuredObjects gives the default one.
    if (const std::size_t equals = rest.find('='); equals != std::string::npos) {
        object.name = rest.substr(0, equals);
        rest = rest.substr(equals + 1);
        if (object.name.empty())
            throw refused("the name before '=' is empty");
        if (!std::all_of(object.name.begin(), object.name.end(), nameCharacter))
            throw refused("a name holds letters, digits, spaces, '-' and '_' only");
    }
    const std::size_t at = rest.find('@');
    if (at == std::string::npos)
        throw refused("no '@' and frame number");
    const std::string point = rest.substr(0, at);
    std::string frame = rest.substr(at + 1), box;
    // The box is cut from the frame number first, as wholeIn would refuse "3:20x16". An empty box
    // is refused here because further down an empty text means that no box was given.
    if (const std::size_t colon = frame.find(':'); colon != std::string::npos) {
        box = frame.substr(colon + 1);
        frame = frame.substr(0, colon);
        if (box.empty())
            throw refused("no box size W x H after ':'");
    }
    // Only the first comma splits, so "1,2,3" leaves "2,3" for Y, which pixelsIn refuses.
    const std::size_t comma = point.find(',');
    if (comma == std::string::npos)
        throw refused("no ',' between X and Y");
    const std::optional<double> x = pixelsIn(point.substr(0, comma));
    const std::optional<double> y = pixelsIn(point.substr(comma + 1));
    if (!x || !y)
        throw refused("X and Y are frame pixels, numbers from 0 (\"12\" or \"40.5\")");
    object.x = *x;
    object.y = *y;
    const std::optional<int> f = wholeIn(frame);
    if (!f)
        throw refused("F is a frame number, counted from 0");
    object.frame = *f;
    if (!box.empty()) {
        // Without an 'x' both sizes are empty and get the same message as sizes that are not
        // numbers. "20x16x3" leaves "16x3" for the height and is refused as well.
        const std::size_t times = box.find('x');
        const std::optional<int> w =
            times == std::string::npos ? std::nullopt : wholeIn(box.substr(0, times));
        const std::optional<int> h =
            times == std::string::npos ? std::nullopt : wholeIn(box.substr(times + 1));
        if (!w || !h)
            throw refused("the box is W x H, whole numbers of pixels (\"40x30\")");
        // Zero is a whole number to wholeIn, so an empty box needs a check of its own.
        if (*w == 0 || *h == 0)
            throw refused("the box of " + std::to_string(*w) + " x " + std::to_string(*h) +
                          " pixels holds no pixel");
        object.boxWidth = *w;
        object.boxHeight = *h;
    }
    return object;
}

} // namespace kinetrace
