#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "measure/MeasureTable.h"

namespace kinetrace {

// Raised when the export file cannot be created or written. The message names the file and carries
// the system's own words for the failure (for example "Permission denied", "No space left on device").
class FileError : public std::runtime_error {
  public:
    FileError(const std::string& fileName, int errorNumber);

    const std::string& fileName() const { return fileName_; }
    int errorNumber() const { return errorNumber_; }

  private:
    std::string fileName_;
    int errorNumber_;
};

// A time in seconds as the export writes it: whole milliseconds, the nearest, half a millisecond up.
std::int64_t exportMilliseconds(double seconds);

// The whole export file as text: the line "T\tX\tY", then for each data row n one line with
// T = the row's time minus the first row's time in milliseconds (exportMilliseconds), X = x(n) - x0
// and Y = y0 - y(n); tab-separated, every line ending CR LF. A row's time is the time of the frame
// its point was taken on (MeasureTable::rowSeconds): rows of a 25 frames/s clip marked frame after
// frame from frame 0 give 0, 40, 80 ...
// Every cell and the origin are converted here, so a table that cannot be exported throws
// ConversionError before anything is written. The table is not changed.
// With LostRows::leftOut the rows flagged lost (a boxed object's frames where it was not found:
// they have no position) are left out; T still counts from the first row's time.
enum class LostRows { kept, leftOut };
std::string exportText(const MeasureTable& table, LostRows lost = LostRows::kept);

// Writes all of text to an open file descriptor, retrying short writes; throws FileError naming
// fileName on failure.
void writeText(int fd, std::string_view text, const std::string& fileName);

// Writes text as the file at path the way saveExport does: into a temporary file of the same
// folder, flushed to disk and renamed over path. On any error path is left exactly as it was.
void saveTextAtomically(const std::string& text, const std::string& path);

// Saves the export as the file at path, replacing any file of that name. The text is made first and
// written to a temporary file in the same folder, which is flushed to disk and then renamed over
// path. On any error, path is left exactly as it was and no temporary file remains.
void saveExport(const MeasureTable& table, const std::string& path, LostRows lost = LostRows::kept);

} // namespace kinetrace
