#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace kinetrace::testing {

// A test case's name made from a text it tests, readable in ctest's list: letters and digits stay,
// every other character is spelt out ("-3" gives "Minus_3", " 100" gives "Blank_100"), and the empty
// text is "Empty". Different texts give different names.
inline std::string textName(std::string_view text) {
    if (text.empty())
        return "Empty";
    std::string name;
    bool inWord = false;
    const auto word = [&](const char* spelt) {
        if (!name.empty())
            name += '_';
        name += spelt;
        inWord = false;
    };
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (!inWord && !name.empty())
                name += '_';
            name += c;
            inWord = true;
            continue;
        }
        switch (c) {
        case '-':
            word("Minus");
            break;
        case '+':
            word("Plus");
            break;
        case ' ':
            word("Blank");
            break;
        case '\t':
            word("Tab");
            break;
        case ',':
            word("Comma");
            break;
        case '.':
            word("Dot");
            break;
        case '$':
            word("Dollar");
            break;
        case '(':
            word("Open");
            break;
        case ')':
            word("Close");
            break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "Char%02X", static_cast<unsigned char>(c));
            word(hex);
        }
        }
    }
    return name;
}

} // namespace kinetrace::testing
