/*
 * Turns the typed board and square into a Chessboard, calibrates the lens from a clip, saves the
 * profile and words its reprojection error. Errors in the typed texts become UsageError, while
 * those of calibrating and saving pass through to the caller.
 */
#include "cli/LensCalibration.h"

#include "export/TextExport.h"

#include <cstdio>
#include <vector>

namespace kinetrace {

Chessboard parseBoardText(const std::string& corners, const std::string& squareMetres) {
    std::size_t used = 0;
    double square = 0;
    try {
        square = std::stod(squareMetres, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod stops at the first character it cannot read, so "0.025m" uses 5 of 6 characters and is
    // refused.
    if (used == 0 || used != squareMetres.size())
        throw UsageError("--square needs the side of one square in metres (0.025), not '" + squareMetres +
                         "'");
    try {
        return parseChessboard(corners, square);
    } catch (const LensError& e) {
        throw UsageError(std::string(e.what()) + " (--board CxR --square METRES)");
    }
}

LensProfile calibrateAndSaveLens(const TrackOptions::LensCalibration& request) {
    const LensProfile lens = calibrateLensFromClip(request.clip, request.board, request.every);
    saveTextAtomically(lensProfileText(lens), request.output);
    return lens;
}

std::string reprojectionErrorText(const LensProfile& lens, const Chessboard& board) {
    char text[200];
    // 40 frames of a 9x6 board count as 2160 corners.
    std::snprintf(text, sizeof text,
                  "reprojection error %.3f px (RMS over %d corners of %d frames, OpenCV calibrateCamera)",
                  lens.reprojectionErrorPixels, lens.framesUsed * board.columns * board.rows,
                  lens.framesUsed);
    return text;
}

} // namespace kinetrace
