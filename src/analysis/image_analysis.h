// SPDX-License-Identifier: GPL-3.0-or-later
// Detectability analysis of one image: the classic statistical attacks on lowest-bit
// replacement, run on every colour channel and on alpha where the image has it, and combined
// into an estimated embedding rate and a verdict.
//
// Tells (tells.h) are checked first: any one makes the verdict "stego" and is listed with its
// reason. Without a tell, a picture smaller than the estimators need (large_enough_to_judge in
// verdict.h) is "unknown", too small to judge, and its rates are none (NaN); every rate given
// is a share from 0 to 1.
//
// What goes in: a 24- or 32-bit pixel image (engine/image.h). The pixel walk is the one the
// embedding uses: from the bottom-left pixel left to right, row by row upwards, which is the
// order of the rows in the buffer. What comes out: an AnalysisReport, or nothing for an icon
// image (no pixel buffer) or when the progress callback asked to stop. The image is only read;
// every value of any image is valid input, so a hostile image can make the figures wrong but
// cannot make the analysis fail or read outside the buffer. Work and memory grow linearly with
// the pixel count (about 8 MiB of block histograms at most besides). The same pass sums each
// block's weighted-stego residuals (weighted_stego.h) for the test of a short part of the walk
// written from the first pixel.
//
// A learned detector (learned_detector.h) scores the picture as well; its probability joins the
// rate in the verdict (verdict.h).
//
// Limits of what it can tell: the classic attacks see lowest-bit replacement of random-looking
// data, and low rates (a few percent) hide in the noise of natural images. The learned detector
// sees +-1 changes too, but was trained on one source of photographs and is less sure on
// others; better detectors see more. "clean" is no promise of undetectability.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/learned_detector.h"
#include "analysis/tells.h"
#include "analysis/verdict.h"
#include "engine/image.h"

namespace corvane::analysis {

// Points of the prefix curve: the chi-square p over the first 5%, 10%, ... 100% of the walk.
inline constexpr int kPrefixSteps = 20;

struct ChannelReport {
    std::string name;         // "blue", "green", "red" or "alpha"
    double chi_square_p = 0;  // over the whole walk; near 1 looks embedded
    std::array<double, kPrefixSteps> prefix_p{};
    double rs_rate = 0;   // NaN when RS cannot judge this channel or the picture is too small
    double spa_rate = 0;  // NaN when sample pair analysis cannot judge it
    double rate = 0;      // the combined estimate, 0 to 1
    // The 2-, 3- and 4-bit uniformity tests' p over the embedded part of the walk (the whole
    // walk when no sequential end was found): near 0 natural, spread over 0 to 1 when that many
    // low bits are random.
    std::array<double, 3> low_bits_p{};
};

struct AnalysisReport {
    int64_t width = 0;
    int64_t height = 0;
    double estimated_rate = 0;  // the largest channel rate; NaN when too small to judge
    // Sample pair analysis on the pairs between each pixel's colour channels, where most of those
    // pairs are close (a gray picture stored in colour: random lowest bits make its channels
    // differ); it then sets the colour channels' measured rate. NaN for colour pictures.
    double between_channels_rate = std::numeric_limits<double>::quiet_NaN();
    // Pixels of the walk before the evidence of sequential embedding ends: the end found in the
    // blocks' pair counts or their chi-square pair balance, where it agrees with the measured
    // rate (verdict.h). None when nothing looks written from the start of the walk.
    std::optional<int64_t> sequential_end;
    // Whether the weighted-stego residuals see that end too (their prefix test's z at least
    // kSequentialConfirmZ): only then does it count for the verdict.
    bool sequential_end_confirmed = false;
    // Low bits per colour that look replaced: 0 when nothing looks embedded, else 1 to 4.
    int likely_bits = 0;
    Verdict verdict = Verdict::Clean;
    // The tells found, in the order checked; each makes the verdict Stego.
    std::vector<Tell> tells;
    std::vector<ChannelReport> channels;
    // The learned detector's judgement (learned_detector.h); its probability feeds the verdict.
    LearnedResult learned;
};

struct AnalysisOptions {
    // Worker threads; 0 takes the processor count (at most 8). 1 runs on the calling thread
    // alone, for callers that analyze many pictures side by side. Fewer run when the system
    // refuses some; when it refuses all, the calling thread does the pass without progress.
    int threads = 0;
    // Called on the calling thread now and then with (pixels done, pixels in all); returning
    // false stops the analysis, which then returns nothing.
    std::function<bool(int64_t done, int64_t total)> progress;
    // The luminance quantization table (natural order) of the JPEG file the image was decoded
    // from, when it was one; without it the JPEG tell estimates the table (jpeg_compatibility.h).
    std::optional<std::array<uint16_t, 64>> jpeg_table;
};

// Nothing for an icon or another depth than 24 or 32, or when stopped. Throws std::bad_alloc,
// on the calling thread, when memory runs out on any worker; runs on fewer threads (the calling
// one at least) when threads cannot be started.
[[nodiscard]] std::optional<AnalysisReport> analyze_image(const Image& image,
                                                          const AnalysisOptions& options = {});

}  // namespace corvane::analysis
