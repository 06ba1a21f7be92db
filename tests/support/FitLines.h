#pragma once

// The lines kinetrace-track prints for a fit, "  NAME = VALUE +- SIGMA UNIT (meaning)", read back by
// the command's tests.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace kinetrace::testing {

struct Printed {
    double value = NAN, sigma = NAN;
    std::string unit;
};

// The line of NAME in `out`; a failure of the test when there is none.
inline Printed printed(const std::string& out, const std::string& name) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::string start = "  " + name + " = ";
        if (line.rfind(start, 0) != 0)
            continue;
        std::istringstream fields(line.substr(start.size()));
        Printed p;
        std::string plusMinus;
        fields >> p.value >> plusMinus >> p.sigma >> p.unit;
        return p;
    }
    ADD_FAILURE() << "no line for " << name << " in:\n" << out;
    return {};
}

} // namespace kinetrace::testing
