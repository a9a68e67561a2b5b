// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/image_analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "analysis/chi_square.h"
#include "analysis/jpeg_compatibility.h"
#include "analysis/low_bits_test.h"
#include "analysis/rs_analysis.h"
#include "analysis/sample_pairs.h"
#include "analysis/tells.h"
#include "analysis/weighted_stego.h"
#include "common/worker_threads.h"

namespace corvane::analysis {

namespace {

// Blocks of the walk whose histograms locate the sequential end: at most 2048 (a resolution of
// 0.05% or better, histograms near 8 MiB at most), and at least 512 pixels each, enough values
// for a block's pair balance to show.
constexpr int64_t kMaxBlocks = 2048;
constexpr int64_t kMinBlockPixels = 512;
// A sequential end closer to the start than this share of the walk is not reported: so few
// values cannot show the pair structure.
constexpr double kMinimumEndShare = 0.002;

// Sample pair analysis on the walk before an end judges it only from this many blocks (1024
// pixels or more) up: on fewer, smooth synthetic pictures can look fully embedded.
constexpr int64_t kMinSegmentBlocks = 2;

const char* const kChannelNames[4] = {"blue", "green", "red", "alpha"};

struct WorkerTotals {
    std::vector<RsTally> rs;
    WsColourRows colour_rows;  // the worker's cache of rows for the residuals
};

class Pass {
  public:
    // `gray`: the colour channels are equal in every pixel (channels_equal).
    Pass(const Image& image, int64_t block_pixels, int64_t blocks, bool gray)
        : image_(image),
          colour_residuals_(image.bytes_per_pixel() >= 3 && !gray),
          channels_(image.bytes_per_pixel()),
          width_(image.width()),
          pixels_(image.width() * image.height()),
          block_pixels_(block_pixels),
          blocks_(blocks),
          histograms_(static_cast<size_t>(blocks),
                      std::vector<Histogram>(static_cast<size_t>(channels_), Histogram{})),
          // Per block: each channel's horizontal pairs, the pairs between the colour channels,
          // then each channel's vertical pairs (pair_slots).
          pairs_(static_cast<size_t>(blocks),
                 std::vector<SpaCounts>(static_cast<size_t>(2 * channels_ + 1), SpaCounts{})),
          residuals_(static_cast<size_t>(blocks),
                     std::vector<WsSums>(static_cast<size_t>(channels_), WsSums{})) {}

    // Takes blocks until none is left or `stop` is set.
    void work(std::atomic<int64_t>& next, std::atomic<int64_t>& done, const std::atomic<bool>& stop,
              WorkerTotals& totals) {
        totals.rs.assign(static_cast<size_t>(channels_), RsTally{});
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const int64_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= blocks_)
                return;
            const int64_t first = b * block_pixels_;
            const int64_t last = std::min(pixels_, first + block_pixels_);
            count_block(b, first, last, totals);
            done.fetch_add(last - first, std::memory_order_relaxed);
        }
    }

    std::vector<std::vector<Histogram>>& histograms() { return histograms_; }
    std::vector<std::vector<SpaCounts>>& pairs() { return pairs_; }
    std::vector<std::vector<WsSums>>& residuals() { return residuals_; }

  private:
    void count_block(int64_t b, int64_t first, int64_t last, WorkerTotals& totals) {
        auto& block = histograms_[static_cast<size_t>(b)];
        auto& block_pairs = pairs_[static_cast<size_t>(b)];
        auto& block_residuals = residuals_[static_cast<size_t>(b)];
        for (int64_t p = first; p < last;) {
            const int64_t y = p / width_;
            const int64_t x0 = p - y * width_;
            const int64_t x1 = std::min(width_, x0 + (last - p));
            const uint8_t* row = image_.row(y);
            for (int c = 0; c < channels_; ++c) {
                Histogram& h = block[static_cast<size_t>(c)];
                const uint8_t* v = row + c;
                for (int64_t x = x0; x < x1; ++x)
                    ++h[v[x * channels_]];
                totals.rs[static_cast<size_t>(c)].count_row(v, channels_, x0, x1, width_);
                spa_count_row(v, channels_, x0, x1, width_, block_pairs[static_cast<size_t>(c)]);
                if (y > 0) {
                    spa_count_columns(image_.row(y - 1) + c, v, channels_, x0, x1,
                                      block_pairs[static_cast<size_t>(channels_ + 1 + c)]);
                }
                // A gray picture's channels are one: the first stands for all three.
                if (c >= 3 || (!colour_residuals_ && (c == 0 || channels_ < 3))) {
                    ws_count_row(y > 0 ? image_.row(y - 1) + c : nullptr, v,
                                 y + 1 < image_.height() ? image_.row(y + 1) + c : nullptr,
                                 channels_, x0, x1, width_,
                                 block_residuals[static_cast<size_t>(c)]);
                }
            }
            if (colour_residuals_)
                totals.colour_rows.count(image_, y, x0, x1, block_residuals.data());
            spa_count_pixels(row, channels_, x0, x1, block_pairs[static_cast<size_t>(channels_)]);
            p += x1 - x0;
        }
    }

    const Image& image_;
    bool colour_residuals_;
    int channels_;
    int64_t width_;
    int64_t pixels_;
    int64_t block_pixels_;
    int64_t blocks_;
    std::vector<std::vector<Histogram>> histograms_;
    std::vector<std::vector<SpaCounts>> pairs_;
    std::vector<std::vector<WsSums>> residuals_;
};

// Pairs of blocks [first, last) of the walk in slot `slot`.
SpaCounts pairs_of(const std::vector<std::vector<SpaCounts>>& blocks, int64_t first, int64_t last,
                   size_t slot) {
    SpaCounts sum;
    for (int64_t b = first; b < last; ++b)
        sum += blocks[static_cast<size_t>(b)][slot];
    return sum;
}

// The rate sample pair analysis measures on blocks [first, last) of the walk for channel
// `channel`: from the pairs between the colour channels where those are close, else from the
// channel's own horizontal and vertical pairs. NaN when nothing could be judged.
double segment_channel_rate(const std::vector<std::vector<SpaCounts>>& blocks, int64_t first,
                            int64_t last, int channel, size_t between_slot) {
    if (first >= last)
        return std::numeric_limits<double>::quiet_NaN();
    if (channel < 3) {
        const SpaCounts between = pairs_of(blocks, first, last, between_slot);
        if (spa_pairs_close(between))
            return spa_estimate_nearest(between);
    }
    SpaCounts own = pairs_of(blocks, first, last, static_cast<size_t>(channel));
    own += pairs_of(blocks, first, last, between_slot + 1 + static_cast<size_t>(channel));
    return spa_estimate_nearest(own);
}

// The mean over the colour channels of segment_channel_rate, each clamped to 0 to 1: sequential
// embedding fills every colour channel, and the mean is steadier than any one channel.
double segment_rate(const std::vector<std::vector<SpaCounts>>& blocks, int64_t first, int64_t last,
                    size_t between_slot) {
    double sum = 0;
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        const double rate = segment_channel_rate(blocks, first, last, c, between_slot);
        if (!std::isnan(rate)) {
            sum += std::clamp(rate, 0.0, 1.0);
            ++count;
        }
    }
    return count ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

void add_into(Histogram& sum, const Histogram& h) {
    for (int v = 0; v < 256; ++v)
        sum[v] += h[v];
}

// What the threaded pass over the pixels counted.
struct BlockCounts {
    int64_t block_pixels = 0;
    int64_t blocks = 0;
    std::vector<std::vector<Histogram>> histograms;  // [block][channel]
    std::vector<std::vector<SpaCounts>> pairs;       // [block][slot], slots as in Pass
    std::vector<std::vector<WsSums>> residuals;      // [block][channel]
    bool gray = false;                               // channels_equal
    std::vector<RsCounts> rs;                        // [channel]
};

// Phase 1: every block of the walk counted on the worker threads. Nothing when the progress
// callback asked to stop.
std::optional<BlockCounts> count_blocks(const Image& image, const AnalysisOptions& options,
                                        bool gray) {
    const int channels = image.bytes_per_pixel();
    const int64_t pixels = image.width() * image.height();
    BlockCounts counts;
    counts.gray = gray;
    counts.block_pixels = std::max(kMinBlockPixels, (pixels + kMaxBlocks - 1) / kMaxBlocks);
    counts.blocks = (pixels + counts.block_pixels - 1) / counts.block_pixels;

    Pass pass(image, counts.block_pixels, counts.blocks, gray);
    int threads = options.threads > 0 ? options.threads
                                      : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::clamp(threads, 1, 8);
    threads = static_cast<int>(std::min<int64_t>(threads, counts.blocks));

    std::atomic<int64_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<bool> stop{false};
    // Sized up front: the tallies of a worker the system refused stay at zero.
    std::vector<WorkerTotals> totals(
        static_cast<size_t>(threads),
        WorkerTotals{std::vector<RsTally>(static_cast<size_t>(channels))});
    std::mutex mutex;
    std::condition_variable finished_signal;
    int finished = 0;
    // Memory that runs out on a worker stops them all and is thrown again here.
    std::atomic<bool> out_of_memory{false};
    const auto worker = [&](int t) {
        try {
            pass.work(next, done, stop, totals[static_cast<size_t>(t)]);
        } catch (const std::bad_alloc&) {
            out_of_memory.store(true);
            stop.store(true);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        finished_signal.notify_one();
    };
    if (threads == 1) {
        // One block, or one thread asked for (many small pictures analyzed side by side): the
        // calling thread does the pass.
        worker(0);
    } else {
        WorkerThreads workers(threads, worker);
        const int running = workers.started();
        if (running == 0)
            worker(0);  // no thread to be had: this one does the whole pass, without progress
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (finished < running) {
                finished_signal.wait_for(lock, std::chrono::milliseconds(50));
                if (options.progress && finished < running) {
                    lock.unlock();
                    if (!options.progress(done.load(std::memory_order_relaxed), pixels))
                        stop.store(true, std::memory_order_relaxed);
                    lock.lock();
                }
            }
        }
        workers.join();
    }
    if (out_of_memory.load())
        throw std::bad_alloc();
    if (stop.load())
        return std::nullopt;
    if (options.progress && !options.progress(pixels, pixels))
        return std::nullopt;
    counts.histograms = std::move(pass.histograms());
    counts.pairs = std::move(pass.pairs());
    counts.residuals = std::move(pass.residuals());
    counts.rs.assign(static_cast<size_t>(channels), RsCounts{});
    for (const WorkerTotals& t : totals) {
        for (int c = 0; c < channels; ++c)
            counts.rs[static_cast<size_t>(c)] += t.rs[static_cast<size_t>(c)].counts();
    }
    return counts;
}

// The rate between the colour channels stands for the colour channels' own.
double between_rate_for(const AnalysisReport& report, int channel) {
    return channel < 3 ? report.between_channels_rate : std::numeric_limits<double>::quiet_NaN();
}

// Phase 2: RS and sample pair analysis per channel and between the channels. Returns the
// largest channel mean of the two (NaN when neither judged any channel): it checks the walk's
// end.
double measure_channels(const BlockCounts& counts, AnalysisReport& report) {
    const auto channels = static_cast<int>(counts.rs.size());
    const auto between_slot = static_cast<size_t>(channels);
    const SpaCounts between = pairs_of(counts.pairs, 0, counts.blocks, between_slot);
    if (spa_pairs_close(between))
        report.between_channels_rate = spa_estimate(between);
    report.channels.assign(static_cast<size_t>(channels), ChannelReport{});
    double pair_rate = std::numeric_limits<double>::quiet_NaN();
    for (int c = 0; c < channels; ++c) {
        ChannelReport& channel = report.channels[static_cast<size_t>(c)];
        channel.name = kChannelNames[c];
        SpaCounts spa;
        for (const auto& block : counts.pairs)
            spa += block[static_cast<size_t>(c)];
        channel.rs_rate = rs_estimate(counts.rs[static_cast<size_t>(c)]);
        channel.spa_rate = spa_estimate(spa);
        if (!std::isnan(channel.rs_rate) || !std::isnan(channel.spa_rate)) {
            const double rate = combine_channel_rate(channel.rs_rate, channel.spa_rate,
                                                     std::numeric_limits<double>::quiet_NaN(),
                                                     between_rate_for(report, c));
            pair_rate = std::isnan(pair_rate) ? rate : std::max(pair_rate, rate);
        }
    }
    return pair_rate;
}

// Phase 3: the share of the walk that sequential embedding fills, NaN when none was found.
double locate_walk_end(const BlockCounts& counts, int64_t pixels, double pair_rate) {
    const auto between_slot = static_cast<size_t>(counts.rs.size());
    const SequentialEnd balance_end = find_sequential_end(counts.histograms);
    const PairWalkEnd pair_end = find_pair_walk_end(counts.pairs);
    const double none = std::numeric_limits<double>::quiet_NaN();
    auto share_of = [&](int64_t block) {
        return block > 0 ? static_cast<double>(std::min(pixels, block * counts.block_pixels)) /
                               static_cast<double>(pixels)
                         : none;
    };
    WalkEndCandidates candidates;
    candidates.all_embedded = balance_end.block == counts.blocks;
    candidates.balance_share = share_of(balance_end.block);
    candidates.pair_share = share_of(pair_end.block);
    candidates.pair_gain = pair_end.gain;
    candidates.pair_rate = pair_rate;
    if (pair_end.block >= kMinSegmentBlocks) {
        candidates.pair_prefix_rate = segment_rate(counts.pairs, 0, pair_end.block, between_slot);
        candidates.pair_suffix_rate =
            segment_rate(counts.pairs, pair_end.block, counts.blocks, between_slot);
    }
    if (balance_end.block >= kMinSegmentBlocks) {
        candidates.balance_prefix_rate =
            segment_rate(counts.pairs, 0, balance_end.block, between_slot);
        candidates.balance_suffix_rate =
            segment_rate(counts.pairs, balance_end.block, counts.blocks, between_slot);
    }
    const double walk_share = choose_walk_end(candidates);
    return walk_share < kMinimumEndShare ? none : walk_share;
}

// Phase 4: each channel's rate, its chi-square p over the walk and its prefixes, and the k-bit
// tests over the walk before the end (`end_pixel`, none when no end was found).
void finish_channels(const BlockCounts& counts, double walk_share, std::optional<int64_t> end_pixel,
                     AnalysisReport& report) {
    const auto between_slot = static_cast<size_t>(counts.rs.size());
    const int64_t blocks = counts.blocks;
    // The k-bit tests look at the blocks before the end.
    const int64_t tested_blocks =
        end_pixel ? std::max<int64_t>(1, *end_pixel / counts.block_pixels) : blocks;
    const int64_t end_block =
        end_pixel ? std::min(blocks, (*end_pixel + counts.block_pixels - 1) / counts.block_pixels)
                  : 0;
    for (int c = 0; c < static_cast<int>(report.channels.size()); ++c) {
        ChannelReport& channel = report.channels[static_cast<size_t>(c)];
        // A channel whose part of the walk before the end looks fully embedded carries the end's
        // share of the walk: the end is located far more precisely than any rate is measured.
        const double before_end =
            end_block >= kMinSegmentBlocks
                ? segment_channel_rate(counts.pairs, 0, end_block, c, between_slot)
                : std::numeric_limits<double>::quiet_NaN();
        channel.rate = !std::isnan(before_end) && before_end >= kSegmentEmbeddedRate
                           ? std::clamp(walk_share, 0.0, 1.0)
                           : combine_channel_rate(channel.rs_rate, channel.spa_rate, walk_share,
                                                  between_rate_for(report, c));

        Histogram prefix{};
        Histogram tested{};
        int step = 0;
        for (int64_t b = 0; b < blocks; ++b) {
            add_into(prefix, counts.histograms[static_cast<size_t>(b)][static_cast<size_t>(c)]);
            if (b + 1 == tested_blocks)
                tested = prefix;
            // Step s covers the blocks up to s/20 of the walk.
            while (step < kPrefixSteps && (b + 1) * kPrefixSteps >= (step + 1) * blocks) {
                channel.prefix_p[static_cast<size_t>(step)] = chi_square_attack(prefix).p_value;
                ++step;
            }
        }
        channel.chi_square_p = chi_square_attack(prefix).p_value;
        for (int k = 2; k <= 4; ++k)
            channel.low_bits_p[static_cast<size_t>(k - 2)] = low_bits_uniformity(tested, k).p_value;
        report.estimated_rate = std::max(report.estimated_rate, channel.rate);
    }
}

// The bits per colour that look replaced, for a picture judged not clean.
int likely_bits(const AnalysisReport& report) {
    for (int k = 4; k >= 2; --k) {
        for (const ChannelReport& channel : report.channels) {
            if (channel.low_bits_p[static_cast<size_t>(k - 2)] >= 0.01)
                return k;
        }
    }
    return 1;
}

double share_or_none(double rate) {
    return std::isnan(rate) ? rate : std::clamp(rate, 0.0, 1.0);
}

// The estimators may measure somewhat outside 0 to 1 from noise; the report gives shares.
// Below the judged size it gives none at all.
void report_rates_as_shares(AnalysisReport& report, bool judged) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    report.between_channels_rate = judged ? share_or_none(report.between_channels_rate) : none;
    report.estimated_rate = judged ? share_or_none(report.estimated_rate) : none;
    for (ChannelReport& channel : report.channels) {
        channel.rs_rate = judged ? share_or_none(channel.rs_rate) : none;
        channel.spa_rate = judged ? share_or_none(channel.spa_rate) : none;
        channel.rate = judged ? share_or_none(channel.rate) : none;
    }
}

// The tells, checked before the estimators (tells.h).
// `prefix_z` receives the weighted-stego prefix test's z (sequential_prefix_tell).
void find_tells(const Image& image, const BlockCounts& counts, const AnalysisOptions& options,
                AnalysisReport& report, std::optional<int64_t>& tell_end, double& prefix_z) {
    const int channels = image.bytes_per_pixel();
    const int64_t pixels = image.width() * image.height();
    for (Tell& tell : gray_channel_tells(image, &tell_end))
        report.tells.push_back(std::move(tell));
    const bool gray = counts.gray;
    int64_t end = 0;
    auto prefix_tell = sequential_prefix_tell(counts.residuals, channels, counts.block_pixels,
                                              pixels, gray, &end, &prefix_z);
    if (!tell_end) {
        if (prefix_tell) {
            report.tells.push_back(std::move(*prefix_tell));
            tell_end = end;
        } else if (auto tell = sequential_channel_tell(counts.pairs, channels, counts.block_pixels,
                                                       pixels, gray, &end)) {
            report.tells.push_back(std::move(*tell));
            tell_end = end;
        }
    }
    if (auto tell = alpha_tell(image))
        report.tells.push_back(std::move(*tell));
    if (auto tell = comb_tell(image))
        report.tells.push_back(std::move(*tell));
    if (auto tell = jpeg_tell(check_jpeg_compatibility(image, options.jpeg_table)))
        report.tells.push_back(std::move(*tell));
}

}  // namespace

std::optional<AnalysisReport> analyze_image(const Image& image, const AnalysisOptions& options) {
    if (image.is_icon() || (image.depth() != 24 && image.depth() != 32))
        return std::nullopt;
    const int64_t pixels = image.width() * image.height();
    const bool gray = channels_equal(image);
    const std::optional<BlockCounts> counts = count_blocks(image, options, gray);
    if (!counts)
        return std::nullopt;
    AnalysisReport report;
    report.width = image.width();
    report.height = image.height();

    // Tells first: each is evidence on its own, whatever the size.
    std::optional<int64_t> tell_end;
    double prefix_z = 0;
    find_tells(image, *counts, options, report, tell_end, prefix_z);

    // Then the estimators, where the picture is large enough for them.
    const double pair_rate = measure_channels(*counts, report);
    const double walk_share = locate_walk_end(*counts, pixels, pair_rate);
    std::optional<int64_t> end_pixel;
    if (!std::isnan(walk_share)) {
        end_pixel = std::min(
            pixels, static_cast<int64_t>(std::llround(walk_share * static_cast<double>(pixels))));
    }
    finish_channels(*counts, walk_share, end_pixel, report);
    const bool judged = large_enough_to_judge(image.width(), image.height());
    report_rates_as_shares(report, judged);
    const int learned_threads = options.threads > 0
                                    ? options.threads
                                    : static_cast<int>(std::thread::hardware_concurrency());
    report.learned = learned_detection(image, std::clamp(learned_threads, 1, 8));

    // The verdict in three steps: 1. any tell makes it stego; 2. without one, a picture too
    // small for the estimators is unknown; 3. else the estimators' rate and end and the learned
    // detector's probability decide.
    if (!report.tells.empty()) {
        report.verdict = Verdict::Stego;
        report.sequential_end = tell_end ? tell_end : (judged ? end_pixel : std::nullopt);
    } else if (!judged) {
        report.verdict = Verdict::Unknown;
    } else {
        report.sequential_end = end_pixel;
        // An end counts for the verdict only where the weighted-stego residuals see the data
        // too: ends found in grainy pictures' pair counts alone were false alarms.
        report.sequential_end_confirmed = end_pixel.has_value() && prefix_z >= kSequentialConfirmZ;
        report.verdict = decide_verdict(report.estimated_rate, report.sequential_end_confirmed,
                                        report.learned.probability);
    }
    if (report.verdict == Verdict::Stego || report.verdict == Verdict::Suspicious)
        report.likely_bits = likely_bits(report);
    return report;
}

}  // namespace corvane::analysis
