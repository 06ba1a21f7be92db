#pragma once

// The template's judge of a match: the object's own level of scores and the rest of the search
// area's, over its last found frames, and the lines between found, doubtful and lost they give.

#include <cstddef>
#include <deque>

namespace kinetrace::track {

class ScoreLevels {
  public:
    struct Lines {
        double lost = 0; // a match below it is lost
        double good = 0; // below it (and at least lost) doubtful where the case asks for the object's own
        double own = 0;  // the object's level the lines were drawn from; NaN before any is known
        double rest = 0; // the rest of the search area's level; NaN before any is known
    };
    // The lines for a match where the motion puts the object (`near`) or not, and right after
    // frames without the object away from its prediction (`afterGap`): then the object's best of
    // late is its level.
    Lines lines(bool near, bool afterGap) const;
    // A found match's score, and the best score of the rest of its search area (-1 for none).
    void add(double score, double rest);

  private:
    std::deque<double> usual_; // the last kUsualScores found
    std::deque<double> best_;  // the last kBestScores found
    std::deque<double> rest_;  // the rest of the search area's best, on the usual_'s frames
    double best() const;
};

} // namespace kinetrace::track
