/*
 * Checks the tab-separated text export of a measurement table from two sides: the exact bytes it
 * writes, and what stays on disk when it fails. Parameterised cases build a table with tableOf,
 * save it over an existing file, then read back both the file and the names in its folder, so a
 * stray temporary file shows up as well as wrong content. The failure tests provoke real system
 * errors through scratch folders, small tmpfs mounts and /dev/full, and compare the exception's
 * text caught by messageOf.
 */
#include "export/TextExport.h"

#include "measure/IntText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kinetrace {
namespace {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // same string then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "kinetrace-export-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The error_code overload reports failure without throwing a filesystem error, which must
        // not leave a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A small tmpfs mounted on a scratch folder, for a full disk or a read-only folder.
class ScratchMount {
  public:
    // Mounting needs privileges that a test run may lack. The constructor therefore records the
    // reason instead of throwing, and a test must check mounted() before it uses path().
    explicit ScratchMount(const std::string& options) {
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            failure_ = std::strerror(errno);
        }
    }
    ~ScratchMount() {
        if (mounted()) {
            ::umount2(folder_.path().c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const fs::path& path() const { return folder_.path(); }
    // The kernel refuses this while a file on the mount is open for writing, so close such files
    // first.
    bool remountReadOnly() {
        return ::mount("tmpfs", path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    // The folder must exist before the mount and outlive it: it is built before the constructor's
    // body runs and destroyed after the destructor's body has unmounted.
    ScratchFolder folder_;
    std::string failure_;
};

// Binary mode keeps each \r\n as it is on disk. A file that cannot be opened reads as an empty
// string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Lists one level only, hidden names included, so a leftover temporary file is seen whatever it is
// called.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Catches only Error and types derived from it; another exception passes through and fails the
// test. Error cannot be deduced from the argument, so callers name it.
template <typename Error> std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

// A table to export: an origin or none, and its data rows. expected is the whole file for a table
// that exports, or the conversion error's message for one that cannot.
struct TableCase {
    const char* name;
    std::optional<std::pair<std::int32_t, std::int32_t>> origin;
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest requires these names to be unique within a suite and free of spaces and punctuation.
std::string caseName(const ::testing::TestParamInfo<TableCase>& info) {
    return info.param.name;
}

MeasureTable tableOf(const TableCase& c) {
    MeasureTable table;
    if (c.origin) {
        table.SetOrigin(c.origin->first, c.origin->second);
    }
    for (const auto& [x, y] : c.points) {
        table.AppendPoint(x, y);
    }
    return table;
}

class ExportFile : public ::testing::TestWithParam<TableCase> {};

TEST_P(ExportFile, HoldsExactlyTheExpectedBytes) {
    const MeasureTable table = tableOf(GetParam());
    ScratchFolder folder;
    const fs::path target = folder.path() / "motion.txt";
    // At 56 bytes this is longer than every expected text below, so a save that overwrote without
    // truncating would leave a visible tail.
    writeFile(target, "an older, longer file that must be replaced completely\r\n");

    saveExport(table, target.string());

    EXPECT_EQ(readFile(target), GetParam().expected);
    EXPECT_EQ(exportText(table), GetParam().expected);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"motion.txt"});
}

// X is the point less the origin, Y the origin less the point, so Y grows upwards, and T rises by
// 40 a row. In TwoRows, (125, 171) from (100, 200) gives 25 and 29 at T 40.
INSTANTIATE_TEST_SUITE_P(
    Tables, ExportFile,
    ::testing::Values(
        TableCase{"TwoRows",
                  std::pair{100, 200},
                  {{110, 190}, {125, 171}},
                  "T\tX\tY\r\n0\t10\t10\r\n40\t25\t29\r\n"},
        TableCase{"LeftOfAndAboveOrigin", std::pair{100, 200}, {{97, 195}}, "T\tX\tY\r\n0\t-3\t5\r\n"},
        TableCase{"OnTheOrigin",
                  std::pair{-3, 7},
                  {{-3, 7}, {0, 0}, {0, 0}},
                  "T\tX\tY\r\n0\t0\t0\r\n40\t3\t7\r\n80\t3\t7\r\n"},
        TableCase{"EmptyWithoutOrigin", std::nullopt, {}, "T\tX\tY\r\n"},
        TableCase{"EmptyWithOrigin", std::pair{5, 5}, {}, "T\tX\tY\r\n"},
        // a difference of two 32-bit values is written exactly, not wrapped
        TableCase{"DifferenceBeyond32Bits",
                  std::pair{-1, 2147483647},
                  {{2147483647, -2147483648}},
                  "T\tX\tY\r\n0\t2147483648\t4294967295\r\n"}),
    caseName);

class UnexportableTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(UnexportableTable, FailsBeforeTouchingTheFile) {
    const MeasureTable table = tableOf(GetParam());
    ScratchFolder folder;
    const fs::path target = folder.path() / "motion.txt";
    // A well-formed export that differs from the case's own rows, so even a partly written
    // replacement would be noticed.
    const std::string before = "T\tX\tY\r\n0\t1\t2\r\n";
    writeFile(target, before);

    EXPECT_EQ(messageOf<ConversionError>([&] { saveExport(table, target.string()); }), GetParam().expected);

    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"motion.txt"});
}

// A missing origin matters only once there is a row: the same table without points exports as a
// bare header in the suite above.
INSTANTIATE_TEST_SUITE_P(
    Tables, UnexportableTable,
    ::testing::Values(TableCase{"NoOrigin", std::nullopt, {{1, 2}}, "'' is not a valid integer value"},
                      // the first rows are fine; the bad one comes last
                      TableCase{"CellBeyond32BitsInLastRow",
                                std::pair{0, 0},
                                {{1, 2}, {3, 4}, {5, 9000000000}},
                                "'9000000000' is not a valid integer value"}),
    caseName);

// The remainders keep x in 0 to 339 and y in 0 to 279 for any number of rows; row 300 is (300,
// 20).
MeasureTable tableWithRows(int rows) {
    MeasureTable table;
    table.SetOrigin(170, 140);
    for (int n = 0; n < rows; ++n) {
        table.AppendPoint(n % 340, n % 280);
    }
    return table;
}

TEST(SaveExport, FolderThatIsAFileFailsWithTheSystemMessage) {
    ScratchFolder folder;
    const fs::path notAFolder = folder.path() / "plain";
    writeFile(notAFolder, "x");
    const std::string target = (notAFolder / "motion.txt").string();

    EXPECT_EQ(messageOf<FileError>([&] { saveExport(tableWithRows(3), target); }),
              target + ": Not a directory");
    EXPECT_EQ(readFile(notAFolder), "x");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"plain"});
}

TEST(SaveExport, TargetThatIsAFolderIsLeftAndNoTemporaryRemains) {
    ScratchFolder folder;
    const fs::path target = folder.path() / "motion.txt";
    fs::create_directory(target);

    EXPECT_EQ(messageOf<FileError>([&] { saveExport(tableWithRows(3), target.string()); }),
              target.string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"motion.txt"});
}

TEST(SaveExport, ReadOnlyFolderLeavesTheOldFile) {
    ScratchMount mount("size=64k");
    if (!mount.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.failure();
    }
    const fs::path target = mount.path() / "motion.txt";
    // The old file has to be written before the remount, since afterwards nothing can be created
    // here.
    writeFile(target, "old\r\n");
    ASSERT_TRUE(mount.remountReadOnly()) << std::strerror(errno);

    EXPECT_EQ(messageOf<FileError>([&] { saveExport(tableWithRows(3), target.string()); }),
              target.string() + ": Read-only file system");
    EXPECT_EQ(readFile(target), "old\r\n");
    EXPECT_EQ(namesIn(mount.path()), std::set<std::string>{"motion.txt"});
}

TEST(SaveExport, FullDiskLeavesTheOldFile) {
    ScratchMount mount("size=64k");
    if (!mount.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.failure();
    }
    const fs::path target = mount.path() / "motion.txt";
    // Written before the disk is filled, while there is still a block for it.
    writeFile(target, "old\r\n");
    {
        // Fill every block left: whole pages first, then single bytes.
        const int fd = ::open((mount.path() / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        // A short write still returns a positive count and goes on; the loop ends when a write
        // fails. The single bytes then use up whatever a whole page could not.
        while (::write(fd, page.data(), page.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        // Checked before close, which could change errno. It proves that the loops ended because
        // the disk was full and not for another reason.
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    EXPECT_EQ(messageOf<FileError>([&] { saveExport(tableWithRows(2000), target.string()); }),
              target.string() + ": No space left on device");
    EXPECT_EQ(readFile(target), "old\r\n");
    EXPECT_EQ(namesIn(mount.path()), (std::set<std::string>{"filler", "motion.txt"}));
}

TEST(WriteText, DeviceFullFailsNamingTheFile) {
    // Linux's /dev/full opens normally but fails each write with ENOSPC, so this needs no mount.
    // The name passed to writeText appears in the message, while the bytes go to the descriptor.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) {
        GTEST_SKIP() << "/dev/full is not available: " << std::strerror(errno);
    }
    const std::string message =
        messageOf<FileError>([&] { writeText(fd, exportText(tableWithRows(3)), "motion.txt"); });
    ::close(fd);
    EXPECT_EQ(message, "motion.txt: No space left on device");
}

} // namespace
} // namespace kinetrace
