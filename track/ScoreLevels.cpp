#include "track/ScoreLevels.h"

#include "track/Search.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kinetrace::track {

namespace {

// The limits of the best score. Before the object's own matches are known: lost below kLostScore,
// doubtful below kGoodScore. Once they are (`own`, the median of the last kUsualScores found;
// after frames without the object and away from the prediction, its best of late, the
// kBestRank-th highest of the last kBestScores; `rest`, the median of what the rest of the search area scored
// on those frames), the line between lost and found is the stricter of kOwnShare of the way from the rest's
// level to the object's own and kLostDrop below its own (what a patch of a textured wall, or a
// post before it, gives against the object's patch where the object is hidden). A match where the
// motion puts the object (within the prediction's spread) is held to a laxer line, the stricter
// of kNearShare of that way and kNearDrop below its own: a thread or a hand in front of it, a
// look-alike touching it, lower the object's score without moving it. The line is at least
// kLeastScore and at least kLeastDrop below the object's own. Doubtful: below own - kDoubtDrop
// after frames without the object, or far from the prediction, or a rival nearly as good.
constexpr double kLostScore = 0.5;
constexpr double kGoodScore = 0.7;
constexpr double kLostDrop = 0.15;
constexpr double kDoubtDrop = 0.07;
constexpr std::size_t kUsualScores = 5;
constexpr std::size_t kBestScores = 15;
constexpr std::size_t kBestRank = 3;
constexpr double kOwnShare = 0.5;
constexpr double kNearShare = 0.2;
constexpr double kNearDrop = 0.3;
constexpr double kLeastScore = 0.3;
constexpr double kLeastDrop = 0.05;

void keep(std::deque<double>& values, double value, std::size_t most) {
    values.push_back(value);
    if (values.size() > most)
        values.pop_front();
}

} // namespace

ScoreLevels::Lines ScoreLevels::lines(bool near, bool afterGap) const {
    Lines lines{kLostScore, kGoodScore, NAN, rest_.empty() ? NAN : median(rest_)};
    if (usual_.empty())
        return lines;
    const double own = afterGap ? best() : median(usual_);
    const double floor = std::isfinite(lines.rest) && lines.rest < own ? lines.rest : -1.0;
    double lost = near ? std::max(floor + kNearShare * (own - floor), own - kNearDrop)
                       : std::max(floor + kOwnShare * (own - floor), own - kLostDrop);
    lost = std::clamp(lost, kLeastScore, own - kLeastDrop);
    lines.lost = lost;
    lines.good = std::max(lost, own - kDoubtDrop);
    lines.own = own;
    return lines;
}

void ScoreLevels::add(double score, double rest) {
    keep(usual_, score, kUsualScores);
    keep(best_, score, kBestScores);
    if (rest > -1)
        keep(rest_, rest, kUsualScores);
}

// The kBestRank-th highest score of the last kBestScores found (of fewer, the highest of their
// upper half).
double ScoreLevels::best() const {
    std::vector<double> sorted(best_.begin(), best_.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    return sorted[std::min(kBestRank, (sorted.size() + 1) / 2) - 1];
}

} // namespace kinetrace::track
