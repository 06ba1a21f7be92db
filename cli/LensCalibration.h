#pragma once

// --calibrate-lens and --lens: a camera profile from a chessboard clip, and a profile read and
// checked against the clips it is used on.

#include "cli/TrackOptions.h"
#include "optics/Lens.h"

#include <string>

namespace kinetrace {

// --board CxR and --square M as typed ("9x6", "0.025"): throws UsageError for other texts.
Chessboard parseBoardText(const std::string& corners, const std::string& squareMetres);

// Calibrates the lens and writes its profile to request.output (a temporary file renamed over it,
// as every export is written); returns the profile. Throws as calibrateLensFromClip, and FileError
// when the profile cannot be written.
LensProfile calibrateAndSaveLens(const TrackOptions::LensCalibration& request);

// The reprojection error line the command prints: "reprojection error 0.123 px (RMS over 240
// corners of 40 frames, calibrateCamera)".
std::string reprojectionErrorText(const LensProfile& lens, const Chessboard& board);

} // namespace kinetrace
