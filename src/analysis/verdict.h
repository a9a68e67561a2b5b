// SPDX-License-Identifier: GPL-3.0-or-later
// How the methods' figures become one estimate and one verdict.
//
// Per channel, RS and sample pair analysis each estimate the fraction of values whose lowest
// bit carries message bits; their mean (each clamped to 0 to 1) is the measured rate, or, in a
// gray picture stored in colour, the rate measured between the channels. Where sequential
// embedding was found and the channel's part of the walk before the end looks fully embedded on
// its own, or the end's share of the walk agrees with the measured rate, that share is the
// channel's rate: the end of the embedding is located far more precisely than either method
// measures a rate. The image's rate is the largest channel rate. The verdict weighs that rate
// and the learned detector's probability against thresholds set on held-out photographs
// (VerdictThresholds below).
#pragma once

#include <cstdint>
#include <limits>

namespace corvane::analysis {

// Unknown: the picture is too small for the estimators to judge (large_enough_to_judge) and no
// tell was found.
enum class Verdict { Clean, Suspicious, Stego, Unknown };

// "clean", "suspicious", "stego" or "unknown": the names in the JSON output.
const char* verdict_name(Verdict verdict);
// The words for people: as verdict_name, but "too small to judge" for Unknown.
const char* verdict_words(Verdict verdict);

// RS groups four neighbours along a row and sample pair analysis counts neighbour pairs; their
// rates scatter by about 0.5 on a few thousand values of a clean photograph, so below these
// sizes they say nothing: at least this many pixels, and at least kMinimumJudgedSide of them
// in each direction (a single row has no vertical pairs).
inline constexpr int64_t kMinimumJudgedPixels = 16384;
inline constexpr int64_t kMinimumJudgedSide = 8;
bool large_enough_to_judge(int64_t width, int64_t height);

// The thresholds of the verdict. A rate of at least `stego_rate` is "stego", of at least
// `suspicious_rate` "suspicious"; the learned detector's calibrated probability
// (learned_detector.h) of at least `learned_stego` is "stego", of at least `learned_suspicious`
// "suspicious"; a sequential end found (choose_walk_end) is "suspicious" where the rate is at
// least `sequential_rate` (the rate is then the end's share of the walk). They were set
// together by tools/detector/calibrate_verdict.cpp on the covers of tools/make_covers.sh: the
// set that detects the most of the stego pictures made from the held-out "tune" covers while
// each kind of cover (reduced tiles, full-size decoded-JPEG crops) stays on its own within 1%
// "stego" and 5% not "clean" on the tune covers, and within half of that on the "train" covers
// without the learned detector (which was trained on them; their rates are a fair sample). The
// rate's thresholds sit above every one of those 813 clean photographs; on reduced tiles the
// learned detector spends the false alarms, so its "suspicious" threshold is where their share
// of them stays under 5%. docs/analysis.md gives the rates measured on the held-out covers
// that nothing was set on.
struct VerdictThresholds {
    double stego_rate;
    double suspicious_rate;
    double learned_stego;
    double learned_suspicious;
    double sequential_rate;
};
inline constexpr VerdictThresholds kVerdictThresholds{0.5998, 0.5998, 0.9897, 0.7762, 0.2};
inline constexpr double kStegoRate = kVerdictThresholds.stego_rate;
inline constexpr double kSuspiciousRate = kVerdictThresholds.suspicious_rate;

// The channel's rate from its estimates. NaN stands for an estimate that could not be made;
// `walk_share` is NaN when no sequential end was found. `between_rate`, the rate measured on the
// pairs between a pixel's colour channels where those are close (a gray picture stored in
// colour), replaces the mean of RS and sample pair analysis: it is far more precise there. 0
// when nothing could judge: balanced pairs alone also come from smooth ramps.
double combine_channel_rate(double rs_rate, double spa_rate, double walk_share,
                            double between_rate = std::numeric_limits<double>::quiet_NaN());

// The candidates for the end of sequential embedding, as shares of the pixel walk (NaN: none).
struct WalkEndCandidates {
    bool all_embedded = false;  // every block's pair balance looks random (chi_square.h)
    double balance_share = 0;   // the block-balance step's end (chi_square.h)
    double pair_share = 0;      // the pair-count end (sample_pairs.h)
    double pair_gain = 0;       // that end's score gain
    double pair_rate = 0;       // the largest channel mean of RS and SPA, NaN when neither judged
    // Sample pair analysis on the walk before and after each end alone (segment_rate in
    // image_analysis.cpp); NaN when not measured.
    double pair_prefix_rate = std::numeric_limits<double>::quiet_NaN();
    double pair_suffix_rate = std::numeric_limits<double>::quiet_NaN();
    double balance_prefix_rate = std::numeric_limits<double>::quiet_NaN();
    double balance_suffix_rate = std::numeric_limits<double>::quiet_NaN();
};
inline constexpr double kWholeWalkRate = 0.7;
// Below this gain the pair-count end is noise.
inline constexpr double kPairEndGain = 20;
// An end whose segments confirm it (segments_confirm) needs less gain.
inline constexpr double kConfirmedPairEndGain = 10;

// A segment of the walk before an end looks fully embedded when sample pair analysis on it alone
// measures at least this, and the rest of the walk at least kSegmentRateGap less. Measured on
// the segment alone, sequential embedding of a small share has a rate near 1 there, far easier
// to see than the same bits spread over the whole picture.
inline constexpr double kSegmentEmbeddedRate = 0.6;
inline constexpr double kSegmentRateGap = 0.4;
bool segments_confirm(double prefix_rate, double suffix_rate);

// The end to report: a candidate counts only when the walk before it looks fully embedded and
// the rest does not (segments_confirm), or when its share agrees with the rate that RS and
// sample pair analysis measured over the whole picture (within 0.1 + 0.3 x that rate), since
// sequential embedding of a share s of the walk gives the fully used channels the rate s. The
// pair-count end, the more precise on photographs, is preferred; the whole walk needs the block
// balance and a rate of at least kWholeWalkRate (noisy or half-filled small covers can look
// balanced in every block, and then the pair-count end decides). NaN when no candidate holds.
double choose_walk_end(const WalkEndCandidates& candidates);

// What the learned probability alone says; NaN (not judged) is "clean".
Verdict learned_verdict(double probability,
                        const VerdictThresholds& thresholds = kVerdictThresholds);

// The stronger of two of "clean", "suspicious" and "stego".
Verdict stronger_verdict(Verdict a, Verdict b);

// The verdict from the image's rate, whether a sequential end was found and the learned
// detector's probability (NaN when it did not judge): the stronger of the rate's and the
// learned detector's.
Verdict decide_verdict(double estimated_rate, bool sequential,
                       double learned_probability = std::numeric_limits<double>::quiet_NaN(),
                       const VerdictThresholds& thresholds = kVerdictThresholds);

}  // namespace corvane::analysis
