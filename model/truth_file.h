// Reader of a scene's truth, truth.txt: one line per part whose truth is
// known, either `part index` or `part index x1 y1 x2 y2`. `part` is 0 to 9;
// `index` is the true placement's candidate, counted from 0, or -1 when the
// true placement is not among the candidates; x1 y1 x2 y2 are the true end
// points, reals in frame units. A part without a line has no known truth.
//
// Contract: reads the file through the run's input stream, relative to its
// directory. Unlike the candidate files, line ends matter here: a line holds
// two or six values. With `candidates` given, every index must name one of
// the part's candidates, and a two-value line takes its end points from that
// candidate (a `part -1` line leaves them unknown). On the first fault (a
// missing file, a token that is not what its place needs, a line cut short
// or too long, a part given twice, an index past the candidates) it stops,
// fills `error` with "<file>:<line>:<column>: expected ..., found ..." and
// returns false. It never allocates.
#pragma once

#include "model/candidate_store.h"
#include "model/input_stream.h"

namespace partsel {

struct PartTruth {
  // The true placement's candidate, or -1 when it is not among them (or the
  // part has no line).
  int index = -1;
  bool has_points = false;  // whether the end points below are known
  double x1 = 0, y1 = 0;    // first end point
  double x2 = 0, y2 = 0;    // second end point
};

struct SceneTruth {
  PartTruth parts[kPartCount];
};

extern const char kTruthFileName[];  // "truth.txt"

bool load_truth(InputStream& in, const CandidateStore* candidates, SceneTruth& truth,
                ReadError& error);

}  // namespace partsel
