// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how well an FLD ensemble on the detector features tells a set of stego pictures
// from their covers: the detection error P_E on pictures it was not trained on.
//
//   corvane_detector_eval COVERS STEGO [--threads N] [--learners L] [--subspace D] [--seed S]
//                         [--columns C]
//
// COVERS and STEGO are folders; a stego picture is paired with the cover of the same file name
// (PNG, BMP, TIFF or TGA; files without a partner are skipped). Pairs are split by source: the
// part of the name before the first '-' (tools/make_covers.cpp names every tile of a
// photograph NAME-...), so no photograph is on both sides. Sources go to half A or B
// alternately in name order; an ensemble trained on A is tested on B and one trained on B on A.
// Printed: the pairs and sources per half, P_E per direction (the minimum over thresholds of
// the mean of false alarms and misses, and the error at the ensemble's own threshold 0), and
// their mean, which is the figure to report. 0.5 is a blind detector, 0 a perfect one.
// --columns C trains on the first C features only: 2499 gives the detector of SPAM and
// cross-channel co-occurrences alone (analysis::kSpamColorFeatureCount), the kind the strong
// mode's detectability was first measured against; the default is all of them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/detector_features.h"
#include "feature_table.h"
#include "fld_training.h"
#include "runtime/image_io.h"

namespace corvane::detector {
namespace {

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s COVERS STEGO [--threads N] [--learners L] [--subspace D] [--seed S] "
            "[--columns C]\n",
            argv[0]);
        return 2;
    }
    TrainingOptions options;
    options.threads = 2;
    int columns = analysis::kDetectorFeatureCount;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--threads")
            options.threads = std::max(1, std::atoi(value));
        else if (flag == "--learners")
            options.learners = std::max(1, std::atoi(value));
        else if (flag == "--subspace")
            options.subspace = std::max(1, std::atoi(value));
        else if (flag == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (flag == "--columns")
            columns = std::clamp(std::atoi(value), 1, analysis::kDetectorFeatureCount);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::vector<std::string> covers, stego;
    for (const std::string& cover : picture_files(argv[1])) {
        const auto partner =
            std::filesystem::path(argv[2]) / std::filesystem::path(cover).filename();
        if (std::filesystem::is_regular_file(partner)) {
            covers.push_back(cover);
            stego.push_back(partner.string());
        }
    }
    if (covers.size() < 4) {
        std::fprintf(stderr, "only %zu cover and stego pairs found; at least 4 are needed\n",
                     covers.size());
        return 1;
    }
    std::map<std::string, int> sources;
    for (const std::string& c : covers)
        sources.emplace(source_of(c), 0);
    int next = 0;
    for (auto& [name, half] : sources)
        half = next++ % 2;
    if (sources.size() < 2) {
        std::fprintf(stderr, "all pairs come from one source (%s); the halves need two\n",
                     sources.begin()->first.c_str());
        return 1;
    }
    const FeatureTable table = compute_features(
        covers.size(), 2,
        [&](size_t i) {
            std::vector<ImagePtr> pictures;
            pictures.push_back(load_image(covers[i]));
            pictures.push_back(load_image(stego[i]));
            return pictures;
        },
        options.threads, "pairs");
    if (table.rows() != 2 * covers.size())
        return 1;

    std::vector<size_t> half[2];
    for (size_t i = 0; i < covers.size(); ++i)
        half[sources[source_of(covers[i])]].push_back(i);
    std::printf("%zu pairs from %zu sources: half A %zu pairs, half B %zu pairs\n", covers.size(),
                sources.size(), half[0].size(), half[1].size());
    double mean_minimal = 0, mean_zero = 0;
    for (int train = 0; train < 2; ++train) {
        std::vector<Sample> samples;
        for (const size_t i : half[train]) {
            samples.push_back({table.row(2 * i), false, static_cast<int>(i)});
            samples.push_back({table.row(2 * i + 1), true, static_cast<int>(i)});
        }
        const analysis::FldEnsemble e = train_fld_ensemble(samples, columns, options);
        std::vector<double> cover_scores, stego_scores;
        for (const size_t i : half[1 - train]) {
            cover_scores.push_back(e.score(table.row(2 * i)));
            stego_scores.push_back(e.score(table.row(2 * i + 1)));
        }
        const Error error = detection_error(cover_scores, stego_scores);
        std::printf("trained on %c, tested on %c: P_E %.3f (at threshold 0: %.3f)\n", "AB"[train],
                    "AB"[1 - train], error.minimal, error.at_zero);
        mean_minimal += error.minimal / 2;
        mean_zero += error.at_zero / 2;
    }
    std::printf("P_E %.3f (at threshold 0: %.3f)\n", mean_minimal, mean_zero);
    return 0;
}

}  // namespace
}  // namespace corvane::detector

int main(int argc, char** argv) {
    return corvane::detector::run(argc, argv);
}
