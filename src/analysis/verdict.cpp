// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/verdict.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::analysis {

// Maps each verdict to its name in the JSON output.
const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Clean:
            return "clean";
        case Verdict::Suspicious:
            return "suspicious";
        case Verdict::Stego:
            return "stego";
        case Verdict::Unknown:
            return "unknown";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "clean";
}

const char* verdict_words(Verdict verdict) {
    return verdict == Verdict::Unknown ? "too small to judge" : verdict_name(verdict);
}

bool large_enough_to_judge(int64_t width, int64_t height) {
    // Both sides and the area must pass: 128 x 128 = 16384 passes exactly, while 4096 x 4 fails on
    // its height despite its area.
    return width >= kMinimumJudgedSide && height >= kMinimumJudgedSide &&
           width * height >= kMinimumJudgedPixels;
}

namespace {

// Sequential embedding of a share s of the walk gives a fully used channel the rate s: a share
// and a measured rate agree when they are this close.
bool share_agrees(double share, double rate) {
    // The tolerance grows with the rate. At rate 0.5 it is 0.1 + 0.15 = 0.25, so shares from 0.25
    // to 0.75 agree. A NaN share (no end found) never agrees.
    return !std::isnan(share) && std::fabs(share - rate) <= 0.1 + 0.3 * rate;
}

}  // namespace

double combine_channel_rate(double rs_rate, double spa_rate, double walk_share,
                            double between_rate) {
    if (!std::isnan(between_rate)) {
        // A measured between-channel rate replaces RS and sample pair analysis entirely. It is
        // clamped first so the comparison with the share uses a rate in 0 to 1.
        const double measured = std::clamp(between_rate, 0.0, 1.0);
        return share_agrees(walk_share, measured) ? std::clamp(walk_share, 0.0, 1.0) : measured;
    }
    double sum = 0;
    int count = 0;
    // Each estimate counts only when it was made. For example, RS 1.2 with SPA NaN gives a
    // measured rate of 1.0 from RS alone.
    for (const double v : {rs_rate, spa_rate}) {
        if (!std::isnan(v)) {
            sum += std::clamp(v, 0.0, 1.0);
            ++count;
        }
    }
    if (count == 0)
        return 0;
    const double measured = sum / count;
    // An agreeing share wins, since the end locates the embedding more precisely than the
    // estimators measure a rate.
    return share_agrees(walk_share, measured) ? std::clamp(walk_share, 0.0, 1.0) : measured;
}

bool segments_confirm(double prefix_rate, double suffix_rate) {
    // An unmeasured suffix counts as confirming. With prefix 0.9, a suffix of 0.5 confirms (0.5 <=
    // 0.9 - 0.4), but 0.55 does not.
    if (std::isnan(prefix_rate) || prefix_rate < kSegmentEmbeddedRate)
        return false;
    return std::isnan(suffix_rate) || suffix_rate <= prefix_rate - kSegmentRateGap;
}

double choose_walk_end(const WalkEndCandidates& c) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const double rate = std::isnan(c.pair_rate) ? kNone : std::clamp(c.pair_rate, 0.0, 1.0);
    auto agrees = [&](double share) { return !std::isnan(rate) && share_agrees(share, rate); };
    if (c.all_embedded && !std::isnan(rate) && rate >= kWholeWalkRate)
        return 1.0;
    // The pair-count end needs a gain of 20 with agreement, or 10 with confirming segments. It is
    // tried before the balance end, which needs no gain at all.
    if (!std::isnan(c.pair_share) && ((c.pair_gain >= kPairEndGain && agrees(c.pair_share)) ||
                                      (c.pair_gain >= kConfirmedPairEndGain &&
                                       segments_confirm(c.pair_prefix_rate, c.pair_suffix_rate)))) {
        return c.pair_share;
    }
    if (!std::isnan(c.balance_share) &&
        (agrees(c.balance_share) ||
         segments_confirm(c.balance_prefix_rate, c.balance_suffix_rate))) {
        return c.balance_share;
    }
    return kNone;
}

Verdict learned_verdict(double probability, const VerdictThresholds& thresholds) {
    // NaN would fail both comparisons below, so it is tested first and gives Clean.
    if (std::isnan(probability) || probability < thresholds.learned_suspicious)
        return Verdict::Clean;
    return probability >= thresholds.learned_stego ? Verdict::Stego : Verdict::Suspicious;
}

Verdict stronger_verdict(Verdict a, Verdict b) {
    auto rank = [](Verdict v) {
        // Clean and Unknown both rank 0, and a tie returns `a`, so stronger_verdict(Unknown,
        // Clean) stays Unknown.
        return v == Verdict::Stego ? 2 : v == Verdict::Suspicious ? 1 : 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

Verdict decide_verdict(double estimated_rate, bool sequential, double learned_probability,
                       const VerdictThresholds& thresholds) {
    Verdict by_rate = Verdict::Clean;
    // With the default thresholds the stego and suspicious rates are equal, so Suspicious by rate
    // comes only from a sequential end with a rate from 0.2 up to 0.5998.
    if (estimated_rate >= thresholds.stego_rate)
        by_rate = Verdict::Stego;
    else if (estimated_rate >= thresholds.suspicious_rate ||
             (sequential && estimated_rate >= thresholds.sequential_rate))
        by_rate = Verdict::Suspicious;
    return stronger_verdict(by_rate, learned_verdict(learned_probability, thresholds));
}

}  // namespace corvane::analysis
