/*
 * Runs StrToInt over texts it must convert and texts it must refuse, where the error has to quote
 * the text unchanged. Each text also becomes part of a test name through textName.
 */
#include "measure/IntText.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kinetrace {
namespace {

struct AcceptedText {
    std::string text;
    std::int32_t value;
};

class StrToIntAccepts : public ::testing::TestWithParam<AcceptedText> {};

TEST_P(StrToIntAccepts, GivesTheValue) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Leading zeros do not count towards overflow, however many there are. The lowest value is written
// as a subtraction because 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntAccepts,
                         ::testing::Values(AcceptedText{"0", 0}, AcceptedText{"100", 100},
                                           AcceptedText{"-3", -3}, AcceptedText{"+5", 5},
                                           AcceptedText{"-0", 0}, AcceptedText{"007", 7},
                                           AcceptedText{"00000000000000000042", 42},
                                           AcceptedText{"2147483647", 2147483647},
                                           AcceptedText{"-2147483648", -2147483647 - 1}),
                         [](const auto& info) { return testing::textName(info.param.text); });

class StrToIntRejects : public ::testing::TestWithParam<std::string> {};

TEST_P(StrToIntRejects, ThrowsNamingTheText) {
    const std::string& text = GetParam();
    // FAIL returns from the test instead of throwing a ConversionError, so an accepted text cannot
    // end up in the catch below.
    try {
        StrToInt(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid integer value");
    }
}

// 2147483648 and -2147483649 are each one past the 32-bit range. Spaces are not trimmed, so " 100"
// and "100 " are both refused, and their generated names must differ.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntRejects,
                         ::testing::Values("", "abc", "-", "+", "--1", "+-1", "99999999999", "2147483648",
                                           "-2147483649", " 100", "100 ", "1 0", "0x10", "$10", "1e3", "12a",
                                           "1,000", "\t7"),
                         [](const auto& info) { return testing::textName(info.param); });

} // namespace
} // namespace kinetrace
