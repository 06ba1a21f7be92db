#pragma once

// A printed chessboard moved and tilted in front of a camera whose lens bends straight lines (a
// barrel distortion), as a class films one to calibrate a phone's lens.

#include <cstdint>
#include <filesystem>

namespace kinetrace::tools {

// What the command line may change in the chessboard clip.
struct ChessboardOptions {
    double k1 = -0.2;       // the lens's radial distortion (OpenCV's model; below 0: barrel)
    int frames = 48;        // how many frames
    std::uint32_t seed = 1; // the sensor noise's seed
};

// Writes the chessboard clip (640 x 480, H.264, 30 frames/s) into `clip`, and its truth into the
// file beside it named as the clip with "-truth.txt" for its extension. The truth file's comment
// lines give the camera ("# camera_matrix_px<TAB>fx<TAB>fy<TAB>cx<TAB>cy"), the lens
// ("# distortion<TAB>k1<TAB>k2<TAB>p1<TAB>p2<TAB>k3") and the board ("# board<TAB>9<TAB>6<TAB>
// square_m<TAB>0.025") and straight edges across the picture, straight in the world and bent by the
// lens ("# straight_edge<TAB>x_px<TAB>y_px..." where the picture shows points along each); then a
// line for each row of the board's inner corners on each frame:
//     frame  row  x_px  y_px  x_px  y_px ...
// the row's 9 corners from the first column to the last, where the distorted picture shows them
// (the centre of pixel (i, j) at (i, j)). A row's corners lie on a straight line on the board, and
// on a bent one in the picture.
void writeChessboard(const std::filesystem::path& clip, const ChessboardOptions& options);

} // namespace kinetrace::tools
