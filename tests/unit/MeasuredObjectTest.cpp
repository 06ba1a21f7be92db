// The objects of a measurement: their default names and colours, a mass as typed and a name as typed.
#include "measure/MeasuredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace kinetrace {
namespace {

// The names count without a zero digit: 26 single letters take indices 0 to 25, the 676 pairs take
// 26 to 701, and 702 starts the triples at "AAA".
TEST(MeasuredObject, DefaultNamesCountAsColumnsAndTheFirstTenColoursDiffer) {
    const struct {
        int index;
        const char* name;
    } names[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& c : names)
        EXPECT_EQ(defaultObjectName(c.index), c.name) << c.index;
    // A set drops duplicates, so a size of 10 proves that no two of the ten colours are equal.
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 10; ++i)
        colours.insert(defaultObjectColour(i));
    EXPECT_EQ(colours.size(), 10u);
    // An object built without a colour gets the same one as the first default object.
    EXPECT_EQ(defaultObjectColour(0), MeasuredObject{}.colour);
}

TEST(MeasuredObject, AMassIsANumberAboveZeroInKilogramsOrGramsWithAnUncertaintyOfZeroOrMore) {
    // Grams are divided by 1000, so "250" g gives 0.25 kg. "1e400" is beyond the range of a double
    // and "nan" is no usable mass, so both are refused like plain text. A refusal quotes the
    // offending text as typed, and the range messages name the chosen unit.
    const struct {
        const char* value;
        const char* sigma;
        const char* unit;
        double kilograms; // NaN: refused
        double sigmaKilograms;
        const char* message; // the refusal, word for word
    } cases[] = {
        {"0.25", "0.01", "kg", 0.25, 0.01, ""},
        {"250", "", "g", 0.25, 0, ""},
        {"0,5", " ", "g", 0.0005, 0, ""}, // a comma as the decimal separator, blanks as no uncertainty
        {" 2 ", "0", "kg", 2, 0, ""},
        {"abc", "", "kg", NAN, 0, "The mass of B must be a number greater than 0 kg (typed \"abc\")."},
        {"0", "", "kg", NAN, 0, "The mass of B must be a number greater than 0 kg (typed \"0\")."},
        {"-1", "", "g", NAN, 0, "The mass of B must be a number greater than 0 g (typed \"-1\")."},
        {"1e400", "", "kg", NAN, 0, "The mass of B must be a number greater than 0 kg (typed \"1e400\")."},
        {"", "", "kg", NAN, 0, "The mass of B must be a number greater than 0 kg (typed \"\")."},
        {"nan", "", "kg", NAN, 0, "The mass of B must be a number greater than 0 kg (typed \"nan\")."},
        {"1", "", "lb", NAN, 0, "The mass of B must be in kg or g (typed \"lb\")."},
        {"1", "", "", NAN, 0, "The mass of B must be in kg or g (typed \"\")."},
        {"1", "-0.1", "kg", NAN, 0,
         "The uncertainty of the mass of B must be a number of 0 kg or more (typed \"-0.1\")."},
        {"1", "x", "g", NAN, 0,
         "The uncertainty of the mass of B must be a number of 0 g or more (typed \"x\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " | " + c.sigma + " | " + c.unit);
        // NaN compares unequal even to itself, so the marker for a refused case has to be tested
        // with isnan.
        if (std::isnan(c.kilograms)) {
            try {
                parseMass("B", c.value, c.sigma, c.unit);
                // ADD_FAILURE does not end the test, so one wrongly accepted case does not hide
                // the cases after it.
                ADD_FAILURE() << "taken";
            } catch (const ObjectError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            continue;
        }
        // The mass keeps the unit it was typed in, and the conversion to kilograms happens in its
        // accessors.
        const Mass mass = parseMass("B", c.value, c.sigma, c.unit);
        EXPECT_EQ(mass.unit, c.unit);
        EXPECT_DOUBLE_EQ(mass.kilograms(), c.kilograms);
        EXPECT_DOUBLE_EQ(mass.sigmaKilograms(), c.sigmaKilograms);
    }
}

// The last argument is the index of the object being renamed, which is left out of the duplicate
// check, or -1 for a new object. Hence "A" passes for index 0 but is refused for -1, and "B" is
// refused for index 0 because it belongs to the other object.
TEST(MeasuredObject, ANameIsNotEmptyHoldsNoSeparatorAndIsNoOtherObjectsName) {
    const std::vector<MeasuredObject> objects{{"A", 0xd62728, {}}, {"B", 0x1f77b4, {}}};
    // Refusals repeat the name unescaped, so the expected messages contain its raw quotes and line
    // break.
    const struct {
        const char* name;
        int except;
        const char* message; // empty: taken
    } cases[] = {
        {"C", -1, ""},
        {"A", 0, ""}, // A keeps its own name
        {"cart 2", -1, ""},
        {"A", -1, "There is already an object named \"A\"."},
        {"B", 0, "There is already an object named \"B\"."},
        {"", -1, "An object needs a name (typed \"\")."},
        {"A,B", -1,
         "An object's name cannot hold a comma, an equals sign, a quote or a line break (typed \"A,B\")."},
        {"m=1", -1,
         "An object's name cannot hold a comma, an equals sign, a quote or a line break (typed \"m=1\")."},
        {"the \"ball\"", -1,
         "An object's name cannot hold a comma, an equals sign, a quote or a line break "
         "(typed \"the \"ball\"\")."},
        {"two\nlines", -1,
         "An object's name cannot hold a comma, an equals sign, a quote or a line break "
         "(typed \"two\nlines\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first character alone tells whether the message is empty, which marks a name that
        // must be accepted.
        if (*c.message == '\0') {
            EXPECT_NO_THROW(checkObjectName(objects, c.name, c.except));
            continue;
        }
        try {
            checkObjectName(objects, c.name, c.except);
            ADD_FAILURE() << "taken";
        } catch (const ObjectError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
} // namespace kinetrace
