#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace {

// Raised for an object's name or mass that cannot be taken; the message names the object and says
// what is wrong in one sentence.
class ObjectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An object's mass as the user typed it: the value and its standard uncertainty in `unit`
// ("kg" or "g"); every computation takes it in kilograms.
struct Mass {
    double value = 0;
    double sigma = 0;
    std::string unit = "kg";

    double kilograms() const;
    double sigmaKilograms() const;
    bool operator==(const Mass&) const = default;
};

// One measured object of a measurement: its name ("A", "B", ... unless renamed), the colour of its
// marks and plots (0xRRGGBB) and its mass where one is set. Its rows live in a MeasureTable of
// their own.
struct MeasuredObject {
    std::string name = "A";
    std::uint32_t colour = 0xd62728;
    std::optional<Mass> mass;

    bool operator==(const MeasuredObject&) const = default;
};

// An object computed from the measured ones, frame by frame, never marked: the centre of mass of
// `of` (each with a mass), or the position of of[0] relative to of[1] (a bob from its moving pivot).
struct DerivedObject {
    enum class Kind { centreOfMass, relative };
    Kind kind = Kind::centreOfMass;
    std::string name;
    std::vector<std::string> of;

    bool operator==(const DerivedObject&) const = default;
};

// The default name of the index-th object: "A" ... "Z", then "AA", "AB" ...
std::string defaultObjectName(int index);
// The default colour of the index-th object, from a palette that tells its first ten apart.
std::uint32_t defaultObjectColour(int index);

// The mass of `object` from its texts (value, standard uncertainty, unit "kg" or "g"); an empty
// uncertainty is 0. Throws ObjectError for a value that is no number, zero or negative, an
// uncertainty that is no number or negative, or another unit.
Mass parseMass(const std::string& object, const std::string& value, const std::string& sigma,
               const std::string& unit);

// Throws ObjectError for a name that is empty, holds a comma, an equals sign, a quote or a line
// break, or is the name of another of `objects` (the one at `except` aside: its own old name).
void checkObjectName(const std::vector<MeasuredObject>& objects, const std::string& name, int except = -1);

} // namespace kinetrace
