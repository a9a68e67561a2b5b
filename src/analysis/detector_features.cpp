// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/detector_features.h"

#include <algorithm>
#include <atomic>

#include "common/worker_threads.h"

namespace corvane::analysis {

namespace {

struct Band {
    int64_t first_row;
    int64_t rows;
};

std::vector<Band> bands_of(const Image& image) {
    const int64_t w = image.width(), h = image.height();
    if (w * h <= kWholePictureLimit)
        return {{0, h}};
    const int64_t rows = std::max<int64_t>(8, kSampleBudget / (kSampleBands * w));
    if (rows * kSampleBands >= h)
        return {{0, h}};
    std::vector<Band> bands;
    for (int b = 0; b < kSampleBands; ++b)
        bands.push_back({(h - rows) * (2 * b + 1) / (2 * kSampleBands), rows});
    return bands;
}

// What the jobs count, per thread: a job is one channel's SPAM, the colour co-occurrences or
// one channel's rich-model tuples, over one band.
struct Counts {
    SpamCounts spam[3];
    ColorCounts color;
    RichCounts rich;
};

constexpr int kJobsPerBand = 7;

}  // namespace

std::vector<float> detector_features(const Image& image, int threads) {
    if (image.is_icon())
        return {};
    const std::vector<Band> bands = bands_of(image);
    const int step = image.bytes_per_pixel();
    // Jobs: (band, what) with what 0..2 a channel's SPAM (red, green, blue), 3 the colour and
    // 4..6 a channel's rich-model tuples.
    const int jobs = static_cast<int>(bands.size()) * kJobsPerBand;
    threads = std::clamp(threads, 1, jobs);
    std::vector<Counts> partial(static_cast<size_t>(threads));
    // Each thread takes the next job, so the jobs all get done on however many threads the
    // system grants (worker_threads.h).
    std::atomic<int> next{0};
    run_on_threads(threads, [&](int t) {
        for (int j = next++; j < jobs; j = next++) {
            const Band& band = bands[static_cast<size_t>(j / kJobsPerBand)];
            const uint8_t* start = image.row(band.first_row);
            const int what = j % kJobsPerBand;
            Counts& mine = partial[static_cast<size_t>(t)];
            if (what < 3) {
                add_spam_counts(start + (2 - what), image.width(), band.rows, image.pitch(), step,
                                mine.spam[what]);
            } else if (what == 3) {
                add_color_counts(start, image.width(), band.rows, image.pitch(), step, mine.color);
            } else {
                add_rich_counts(start + (what - 4), image.width(), band.rows, image.pitch(), step,
                                mine.rich);
            }
        }
    });
    for (int t = 1; t < threads; ++t) {
        for (int c = 0; c < 3; ++c)
            partial[0].spam[c] += partial[static_cast<size_t>(t)].spam[c];
        partial[0].color += partial[static_cast<size_t>(t)].color;
        partial[0].rich += partial[static_cast<size_t>(t)].rich;
    }
    std::vector<float> features(kDetectorFeatureCount);
    for (int c = 0; c < 3; ++c)
        spam_features(partial[0].spam[c], features.data() + c * kSpamFeatureCount);
    color_features(partial[0].color, features.data() + 3 * kSpamFeatureCount);
    rich_features(partial[0].rich, features.data() + kSpamColorFeatureCount);
    return features;
}

}  // namespace corvane::analysis
