#include "cli/LensCalibration.h"

#include "export/TextExport.h"
#include "measure/IntText.h"
#include "media/ClipReader.h"

#include <cstdio>
#include <vector>

namespace kinetrace {

Chessboard parseBoardText(const std::string& corners, const std::string& squareMetres) {
    Chessboard board;
    const std::size_t x = corners.find_first_of("xX");
    try {
        if (x == std::string::npos)
            throw ConversionError(corners);
        board.columns = StrToInt(corners.substr(0, x));
        board.rows = StrToInt(corners.substr(x + 1));
    } catch (const ConversionError&) {
        throw UsageError("--board needs CxR, the inner corners across and down (9x6), not '" + corners + "'");
    }
    if (board.columns < 3 || board.rows < 3 || board.columns > 100 || board.rows > 100)
        throw UsageError("--board '" + corners + "': a board has 3 to 100 inner corners each way");
    std::size_t used = 0;
    double square = 0;
    try {
        square = std::stod(squareMetres, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != squareMetres.size() || !(square > 0) || square > 10)
        throw UsageError(
            "--square needs the side of one square in metres, above 0 and at most 10 (0.025), not '" +
            squareMetres + "'");
    board.squareMetres = square;
    return board;
}

LensProfile calibrateLensFromClip(const std::string& clip, const Chessboard& board, int every) {
    ClipReader reader(clip);
    // Each frame is searched as it is read and only its corners are kept: a phone's clip of the
    // board holds hundreds of large frames.
    ChessboardViews views;
    GreyPicture grey;
    for (int n = 0; n < reader.length(); n += std::max(1, every)) {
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
        ++views.picturesSearched;
        std::vector<FramePoint> found = findChessboard(grey, board);
        if (!found.empty())
            views.corners.push_back(std::move(found));
    }
    return calibrateLens(views, board);
}

LensProfile calibrateAndSaveLens(const TrackOptions::LensCalibration& request) {
    const LensProfile lens = calibrateLensFromClip(request.clip, request.board, request.every);
    saveTextAtomically(lensProfileText(lens), request.output);
    return lens;
}

std::string reprojectionErrorText(const LensProfile& lens, const Chessboard& board) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "reprojection error %.3f px (RMS over %d corners of %d frames, OpenCV calibrateCamera)",
                  lens.reprojectionErrorPixels, lens.framesUsed * board.columns * board.rows,
                  lens.framesUsed);
    return text;
}

} // namespace kinetrace
