// How good a pose is against the scene's truth. A part is correct when both
// its end points lie within half the true part's length of the true end
// points (first with first, second with second; the length is the distance
// between the true end points), and its error is the mean of those two
// distances, in pixels. A part whose truth is not known is not scored at
// all; a part with a known truth but no pick (it has no candidates) is
// scored as a wrong part, and has no error to add to the mean.
//
// The scores of one pose and of a set of scenes are the same record: tallies
// that add up, per part and in total, in the order the poses are added.
#pragma once

#include "model/candidate_store.h"
#include "model/truth_file.h"

namespace partsel {

struct PartTally {
  int scored = 0;        // parts whose truth is known
  int correct = 0;       // of those, the correct ones
  int measured = 0;      // of those, the ones with a pick, whose errors are summed
  double error_sum = 0;  // pixels
};

struct PoseScores {
  PartTally parts[kPartCount];
  PartTally total;  // over all parts
};

// Whether `pick` is a correct placement of a part whose true end points are
// `truth`'s (which must be known). The test compares squared distances, so
// that whole-number end points are judged exactly, at the limit too.
bool is_correct_placement(const Candidate& pick, const PartTruth& truth);

// The mean of the distances from pick's first end point to the true first
// and from its second to the true second.
double end_point_error(const Candidate& pick, const PartTruth& truth);

// The scores of the pose that picks candidate picked[p] of each part p (-1
// for none; otherwise below the part's count).
PoseScores score_pose(const CandidateStore& store, const int picked[kPartCount],
                      const SceneTruth& truth);

// Adds `scores` into `sum`, part by part and the total.
void add_scores(PoseScores& sum, const PoseScores& scores);

// correct / scored, or NaN when no part was scored.
double correct_share(const PartTally& tally);
// error_sum / measured, or NaN when no part was measured.
double mean_error(const PartTally& tally);

}  // namespace partsel
