// The project file's JSON layout on its own: numbers, text and keys as Qt's indented JSON wrote them
// (each expected text here is what Qt 6 wrote for the same value).
#include "project/IndentedJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using nlohmann::json;

// The one value of a list, as it is written inside it.
std::string written(const json& value) {
    const std::string text = kinetrace::indentedJson(json::array({value}));
    EXPECT_EQ(text.substr(0, 6), "[\n    ");
    EXPECT_EQ(text.substr(text.size() - 3), "\n]\n");
    return text.substr(6, text.size() - 9);
}

// A whole number up to 2^53 is an integer; other doubles the shortest decimal that reads back, in
// the decimal form unless the form with an exponent (two digits at least, with its sign) is shorter.
TEST(IndentedJson, NumbersAreWrittenAsQtWroteThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1e-7, "1e-07"},
        {12345678.9, "12345678.9"},
        {-0.125, "-0.125"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},
        {100000, "100000"},
        {1e15, "1000000000000000"},
        {-0.0, "0"},
        {1.0 / 3, "0.3333333333333333"},
        {1e18, "1e+18"},
        {1e21, "1e+21"},
        {1152921504606846976.0, "1152921504606847000"},
        {123456789012345678.0, "123456789012345680"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {NAN, "null"},
        {INFINITY, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(kinetrace::fileNumber(c.value)), c.text) << c.value;
    }
}

// Numbers read from a file keep the form they had: a whole number that fits 64 bits is an integer
// (1e5 too), a larger one a double.
TEST(IndentedJson, NumbersReadKeepTheirForm) {
    const json read = json::parse("[1e5, 100000.0, -0, -0.0, 9007199254740993, 12345678901234567890, 4.5]");
    EXPECT_EQ(
        kinetrace::indentedJson(kinetrace::withFileNumbers(read)),
        "[\n    100000,\n    100000,\n    0,\n    0,\n    9007199254740993,\n    12345678901234567000,\n"
        "    4.5\n]\n");
}

// Text: quotes, backslashes and control characters escaped, DEL and all beyond ASCII as UTF-8, each
// byte that is not UTF-8 one U+FFFD.
TEST(IndentedJson, TextIsEscapedAsQtEscapedIt) {
    const struct {
        std::string value;
        std::string text;
    } cases[] = {
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {std::string("\x01\b\f\n\r\t\x1f\x7f", 8), R"("\u0001\b\f\n\r\t\u001f)"
                                                   "\x7f\""},
        {std::string("\0", 1), R"("\u0000")"},
        {"ä β ω² 😀", "\"ä β ω² 😀\""},
        {"A\xe2\x82"
         "B",
         "\"A\xef\xbf\xbd\xef\xbf\xbd"
         "B\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.value), c.text) << c.value;
    }
}

// Keys in the order of their UTF-16 code units (a character past U+FFFF before U+FFFF itself); an
// empty list or object on two lines, its closing bracket at its own level.
TEST(IndentedJson, KeysAndEmptyListsAreLaidOutAsQtLaidThemOut) {
    json document;
    document["\xef\xbf\xbf"] = 4;
    document["😀"] = 3;
    document["é"] = 2;
    document["z"] = json::object();
    document["s"] = json::array({json::array(), true, nullptr});
    EXPECT_EQ(kinetrace::indentedJson(document), "{\n"
                                                 "    \"s\": [\n"
                                                 "        [\n"
                                                 "        ],\n"
                                                 "        true,\n"
                                                 "        null\n"
                                                 "    ],\n"
                                                 "    \"z\": {\n"
                                                 "    },\n"
                                                 "    \"é\": 2,\n"
                                                 "    \"😀\": 3,\n"
                                                 "    \"\xef\xbf\xbf\": 4\n"
                                                 "}\n");
    EXPECT_EQ(kinetrace::indentedJson(json::object()), "{\n}\n");
}

} // namespace
