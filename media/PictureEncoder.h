#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/ClipReader.h"

namespace kinetrace {

// Raised for a picture that cannot be written: the message names the file and says why, in one
// line. The file of that name is then as it was before (or still absent), and nothing is left
// beside it.
class PictureEncodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The picture as the bytes of a PNG file (FFmpeg's PNG encoder, 8 bits a channel, RGB), the
// padding byte of each pixel left out. Throws PictureEncodeError for a picture of no pixels.
std::vector<std::uint8_t> pngBytes(const RgbFrame& picture);

// Writes the picture as a PNG file at `path`: into a temporary file of the same folder, flushed to
// the disk and renamed over `path`, so that a failure leaves an existing file of that name as it
// was. Throws PictureEncodeError.
void savePng(const RgbFrame& picture, const std::string& path);

// The bytes in base64 (FFmpeg's), for a picture embedded in a text file.
std::string base64Text(const std::vector<std::uint8_t>& bytes);

} // namespace kinetrace
