// The clip range: the frames marking and the run take, as typed in "Clip range..." and given to
// kinetrace-track --range.

#include "measure/ClipRange.h"

#include <gtest/gtest.h>

#include <vector>

namespace kinetrace {
namespace {

// The frames a run takes from the range's first frame on a clip of `length` frames.
std::vector<int> framesTaken(const ClipRange& range, int length) {
    std::vector<int> frames;
    for (int at = range.first; range.goesOnFrom(at, length); at = range.next(at, length)) {
        frames.push_back(at);
    }
    return frames;
}

TEST(ClipRange, TheWholeClipStepsOneFrameAndEndsAtTheEndPosition) {
    const ClipRange whole;
    EXPECT_TRUE(whole.wholeClip());
    EXPECT_EQ(whole.next(3, 5), 4);
    EXPECT_EQ(whole.next(4, 5), 5); // the end position, which shows the last frame
    EXPECT_EQ(whole.next(5, 5), 5); // the step past it is refused
    EXPECT_EQ(framesTaken(whole, 5), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ClipRange, ARangeWithAStepTakesEveryNthFrameUpToItsLast) {
    const ClipRange range = parseClipRange("10", "50", "4", 250);
    std::vector<int> expected;
    for (int frame = 10; frame <= 50; frame += 4) {
        expected.push_back(frame);
    }
    EXPECT_EQ(framesTaken(range, 250), expected);
    EXPECT_EQ(range.next(50, 250), 51); // just past the range: a run ends there
    // A last frame the step does not reach: the frame before it is the last taken.
    EXPECT_EQ(framesTaken(parseClipRange("185", "300", "4", 400), 400).back(), 297);
    EXPECT_EQ(rangeText(range, 250), "frames 10 to 50, every 4th");
}

TEST(ClipRange, TheLastFrameEmptyOrTheClipsLastIsTheEnd) {
    EXPECT_EQ(parseClipRange("0", "", "1", 250), ClipRange{});
    EXPECT_EQ(parseClipRange(" 0 ", "249", "1", 250), ClipRange{});
    EXPECT_EQ(parseRangeText("5:").lastFrame(100), 99);
    EXPECT_EQ(parseRangeText("10:50:4"), (ClipRange{10, 50, 4}));
    EXPECT_EQ(parseRangeText("10:50"), (ClipRange{10, 50, 1}));
}

struct BadRange {
    const char* first;
    const char* last;
    const char* step;
    const char* message;
};

class ClipRangeRefuses : public ::testing::TestWithParam<BadRange> {};

TEST_P(ClipRangeRefuses, WithOneMessage) {
    const BadRange& bad = GetParam();
    try {
        parseClipRange(bad.first, bad.last, bad.step, 250);
        FAIL() << "accepted";
    } catch (const ClipRangeError& e) {
        EXPECT_EQ(std::string(e.what()), bad.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipRangeRefuses,
    ::testing::Values(BadRange{"60", "50", "1", "The first frame (60) is after the last (50)."},
                      BadRange{"0", "250", "1", "Frame 250 is past the clip's end: its frames are 0 to 249."},
                      BadRange{"300", "", "1", "Frame 300 is past the clip's end: its frames are 0 to 249."},
                      BadRange{"0", "10", "0", "The step is every Nth frame, 1 or more, not 0."},
                      BadRange{"0", "10", "-2", "The step is every Nth frame, 1 or more, not -2."},
                      BadRange{"-1", "10", "1", "Frames count from 0: the first frame cannot be -1."},
                      BadRange{"ten", "20", "1", "The first frame: 'ten' is not a valid integer value."},
                      BadRange{"0", "2.5", "1", "The last frame: '2.5' is not a valid integer value."},
                      BadRange{"0", "10", "", "The step: '' is not a valid integer value."}));

TEST(ClipRange, TheCommandLinesFormRefusesWhatTheDialogRefuses) {
    for (const char* text : {"10", "50:10", "1:5:0", "a:5", "1:5:x", "-3:5", "1:2:3:4"}) {
        EXPECT_THROW(parseRangeText(text), ClipRangeError) << text;
    }
    EXPECT_THROW(checkClipRange(parseRangeText("10:500"), 250), ClipRangeError);
    EXPECT_NO_THROW(checkClipRange(parseRangeText("10:249:3"), 250));
}

} // namespace
} // namespace kinetrace
