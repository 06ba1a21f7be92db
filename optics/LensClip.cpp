// The lens calibrated from a chessboard clip read frame by frame.
#include "optics/Lens.h"

#include "measure/IntText.h"
#include "media/ClipReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kinetrace {

// The corners are split at the first x or X, so "9x6" gives columns 9 from the text before it and
// rows 6 from the text after it.
Chessboard parseChessboard(const std::string& corners, double squareMetres) {
    Chessboard board;
    const std::size_t x = corners.find_first_of("xX");
    try {
        // Thrown inside the try so that a missing separator ends in the same message as a number
        // that cannot be read.
        if (x == std::string::npos) {
            throw ConversionError(corners);
        }
        board.columns = StrToInt(corners.substr(0, x));
        board.rows = StrToInt(corners.substr(x + 1));
    } catch (const ConversionError&) {
        throw LensError("The board needs CxR, its inner corners across and down (9x6), not '" + corners +
                        "'.");
    }
    if (board.columns < 3 || board.rows < 3 || board.columns > 100 || board.rows > 100) {
        throw LensError("The board '" + corners + "': a board has 3 to 100 inner corners each way.");
    }
    // Written as "not above 0" rather than "0 or less" because every comparison with NaN is false:
    // this form refuses NaN too.
    if (!(squareMetres > 0) || squareMetres > 10) {
        char text[120];
        std::snprintf(text, sizeof text, "The side of a square must be above 0 and at most 10 m, not %g m.",
                      squareMetres);
        throw LensError(text);
    }
    board.squareMetres = squareMetres;
    return board;
}

LensProfile calibrateLensFromClip(const std::string& clip, const Chessboard& board, int every,
                                  const std::function<bool(int, int)>& progress) {
    ClipReader reader(clip);
    // Each frame is searched as it is read and only its corners are kept: a phone's clip of the
    // board holds hundreds of large frames.
    ChessboardViews views;
    GreyPicture grey;
    // A step of 10 reads frames 0, 10, 20; a step of 0 or less is taken as 1, without which the
    // loop would not move on.
    for (int n = 0; n < reader.length(); n += std::max(1, every)) {
        if (progress && !progress(n, reader.length())) {
            throw LensError("The lens's calibration was cancelled.");
        }
        const RgbFrame& frame = reader.frameAt(n);
        grey.width = frame.width;
        grey.height = frame.height;
        grey.pixels.resize(frame.pixels.size());
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const std::uint32_t p = frame.pixels[i];
            // Rec. 601 luma from the RGB the window shows.
            grey.pixels[i] = std::uint8_t(
                (299 * (p & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * ((p >> 16) & 0xFF) + 500) / 1000);
        }
        views.width = frame.width;
        views.height = frame.height;
        // Counted before the search, so that a frame without the board still enters the total the
        // calibration's message reports.
        ++views.picturesSearched;
        std::vector<FramePoint> found = findChessboard(grey, board);
        if (!found.empty())
            views.corners.push_back(std::move(found));
    }
    return calibrateLens(views, board);
}

} // namespace kinetrace
