#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kinetrace {

// Raised when a typed frame rate cannot be used; the message says why in one sentence.
class RateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The highest rate a camera is taken to record at: rates above it are typing mistakes.
inline constexpr double highestRecordedRate = 100000;

// The rate a clip was recorded at, as typed: a plain decimal number of frames per second ("240",
// "239.76"), blanks around it allowed. The empty text (or blanks only) gives no rate: the clip's own
// rate holds. Text that is no such number, zero, a negative rate and a rate above
// highestRecordedRate throw RateError.
std::optional<double> parseRecordedRate(const std::string& text);

// What turns a clip's clock into real time: the clip's rate over the rate it was recorded at (1
// without a recorded rate).
double timeScale(double clipRate, std::optional<double> recordedRate);

// A rate as a user reads it: two decimals and its unit, "30.00 frames/s".
std::string rateText(double framesPerSecond);

} // namespace kinetrace
