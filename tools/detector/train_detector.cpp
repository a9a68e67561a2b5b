// SPDX-License-Identifier: GPL-3.0-or-later
// Trains the analysis's learned detector (resources/detector.fld) on the cover set of
// tools/make_covers.sh.
//
//   corvane_detector_train COVERS OUT [--cache DIR] [--threads N] [--train LIST] [--learners L]
//                          [--subspace D] [--seed S]
//
// COVERS holds train/, tune/ and test/. Every cover is measured with each embedding of
// stego_simulation.h at 0.05, 0.1, 0.2 and 0.4 bits per colour value (made in memory, seeded by
// the file name, so runs repeat); the features go to DIR (default: a "features" folder beside
// OUT's) and are read from there next time. The ensemble is trained on train/ covers against
// the embeddings of LIST (default: all four embeddings at 0.1, 0.2 and 0.4, and the sequential
// one at 0.05 too), its probability calibrated on tune/, and the detection error P_E reported
// per embedding and payload on test/, which nothing was fitted on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/detector_features.h"
#include "analysis/fld_ensemble.h"
#include "analysis/learned_detector.h"
#include "feature_table.h"
#include "fld_training.h"
#include "runtime/image_io.h"
#include "stego_simulation.h"

namespace corvane::detector {
namespace {

struct Variant {
    Embedding embedding;
    double rate;
    std::string name() const {
        char text[64];
        std::snprintf(text, sizeof text, "%s:%g", embedding_name(embedding), rate);
        return text;
    }
};

std::vector<Variant> all_variants() {
    std::vector<Variant> v;
    for (const Embedding e :
         {Embedding::ScatteredPm1, Embedding::ScatteredLsb, Embedding::Hill, Embedding::Sequential})
        for (const double rate : {0.05, 0.1, 0.2, 0.4})
            v.push_back({e, rate});
    return v;
}

uint64_t name_seed(const std::string& path) {
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : std::filesystem::path(path).filename().string())
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

struct Split {
    std::vector<std::string> files;
    FeatureTable table;  // row i * (1 + variants) + 0: cover i, + 1 + v: variant v
};

Split measure(const std::string& folder, const std::vector<Variant>& variants,
              const std::string& cache, int threads) {
    Split split;
    split.files = picture_files(folder);
    const size_t per = 1 + variants.size();
    const size_t rows = split.files.size() * per;
    split.table = load_table(cache, rows);
    if (split.table.rows() == rows)
        return split;
    split.table = compute_features(
        split.files.size(), per,
        [&](size_t i) {
            std::vector<ImagePtr> pictures;
            const std::string& file = split.files[i];
            ImagePtr cover = load_image(file);
            if (!cover)
                return pictures;
            for (size_t v = 0; v < variants.size(); ++v) {
                pictures.push_back(simulate_embedding(*cover, variants[v].embedding,
                                                      variants[v].rate, name_seed(file) + v + 1));
            }
            pictures.insert(pictures.begin(), std::move(cover));
            return pictures;
        },
        threads, folder);
    if (split.table.rows() == rows && !save_table(split.table, cache))
        std::fprintf(stderr, "cannot write the cache %s\n", cache.c_str());
    return split;
}

std::vector<double> scores(const analysis::FldEnsemble& e, const Split& s, size_t per,
                           size_t column) {
    std::vector<double> out;
    for (size_t i = 0; i < s.files.size(); ++i)
        out.push_back(e.score(s.table.row(i * per + column)));
    return out;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s COVERS OUT [--cache DIR] [--threads N] [--train LIST] "
                     "[--learners L] [--subspace D] [--seed S]\n",
                     argv[0]);
        return 2;
    }
    const std::string covers = argv[1], out = argv[2];
    std::string cache = (std::filesystem::path(out).parent_path() / "features").string();
    std::string train_list =
        "pm1:0.1,pm1:0.2,pm1:0.4,lsb:0.1,lsb:0.2,lsb:0.4,hill:0.1,hill:0.2,"
        "hill:0.4,sequential:0.05,sequential:0.1,sequential:0.2,sequential:0.4";
    TrainingOptions options;
    options.threads = 2;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--cache")
            cache = value;
        else if (flag == "--threads")
            options.threads = std::atoi(value.c_str());
        else if (flag == "--train")
            train_list = value;
        else if (flag == "--learners")
            options.learners = std::atoi(value.c_str());
        else if (flag == "--subspace")
            options.subspace = std::atoi(value.c_str());
        else if (flag == "--seed")
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    const std::vector<Variant> variants = all_variants();
    std::set<size_t> trained;
    std::stringstream list(train_list);
    for (std::string item; std::getline(list, item, ',');) {
        size_t found = variants.size();
        for (size_t v = 0; v < variants.size(); ++v)
            if (variants[v].name() == item)
                found = v;
        if (found == variants.size()) {
            std::fprintf(stderr, "unknown embedding %s\n", item.c_str());
            return 2;
        }
        trained.insert(found);
    }
    std::filesystem::create_directories(cache);
    const size_t per = 1 + variants.size();
    Split splits[3];
    const char* names[3] = {"train", "tune", "test"};
    for (int s = 0; s < 3; ++s) {
        splits[s] =
            measure((std::filesystem::path(covers) / names[s]).string(), variants,
                    (std::filesystem::path(cache) / (std::string(names[s]) + ".f32")).string(),
                    options.threads);
        if (splits[s].files.empty() || splits[s].table.rows() == 0) {
            std::fprintf(stderr, "no features for %s\n", names[s]);
            return 1;
        }
    }

    std::vector<Sample> samples;
    const Split& train = splits[0];
    for (size_t i = 0; i < train.files.size(); ++i) {
        samples.push_back({train.table.row(i * per), false, static_cast<int>(i)});
        for (const size_t v : trained)
            samples.push_back({train.table.row(i * per + 1 + v), true, static_cast<int>(i)});
    }
    analysis::FldEnsemble ensemble =
        train_fld_ensemble(samples, analysis::kDetectorFeatureCount, options);

    // Calibration on tune/: its covers against the trained embeddings.
    std::vector<double> tune_covers = scores(ensemble, splits[1], per, 0), tune_stego;
    for (const size_t v : trained) {
        const std::vector<double> s = scores(ensemble, splits[1], per, 1 + v);
        tune_stego.insert(tune_stego.end(), s.begin(), s.end());
    }
    calibrate(ensemble, tune_covers, tune_stego);

    uint32_t smallest = UINT32_MAX, largest = 0;
    for (const std::string& file : train.files) {
        const ImagePtr image = load_image(file);
        if (!image)
            continue;
        smallest = std::min<uint32_t>(
            smallest, static_cast<uint32_t>(std::min(image->width(), image->height())));
        largest = std::max<uint32_t>(
            largest, static_cast<uint32_t>(std::max(image->width(), image->height())));
    }
    ensemble.smallest_side = smallest;
    ensemble.largest_side = largest;

    std::printf(
        "trained on %zu covers x %zu embeddings, %zu learners of %d features; calibration "
        "slope %.4f offset %.4f\n",
        train.files.size(), trained.size(), ensemble.learners.size(), options.subspace,
        ensemble.calibration_slope, ensemble.calibration_offset);
    // The score above 97.5% of the tune covers: what the test pictures show at that false-alarm
    // rate.
    std::vector<double> sorted = tune_covers;
    std::sort(sorted.begin(), sorted.end());
    const double cut = sorted[static_cast<size_t>(0.975 * static_cast<double>(sorted.size() - 1))];
    auto above = [&](const std::vector<double>& s) {
        return static_cast<double>(
                   std::count_if(s.begin(), s.end(), [&](double v) { return v > cut; })) /
               static_cast<double>(s.size());
    };
    std::printf("%-16s %9s %11s %9s %9s %11s %9s\n", "embedding", "tune P_E", "tune >2.5%",
                "test P_E", "test @0", "test >2.5%", "trained");
    const std::vector<double> test_covers = scores(ensemble, splits[2], per, 0);
    std::printf("%-16s %9s %10.1f%% %9s %9s %10.1f%%\n", "covers", "", 100 * above(tune_covers), "",
                "", 100 * above(test_covers));
    for (size_t v = 0; v < variants.size(); ++v) {
        const std::vector<double> test_stego = scores(ensemble, splits[2], per, 1 + v);
        const std::vector<double> tune_variant = scores(ensemble, splits[1], per, 1 + v);
        const Error tune = detection_error(tune_covers, tune_variant);
        const Error test = detection_error(test_covers, test_stego);
        std::printf("%-16s %9.3f %10.1f%% %9.3f %9.3f %10.1f%% %9s\n", variants[v].name().c_str(),
                    tune.minimal, 100 * above(tune_variant), test.minimal, test.at_zero,
                    100 * above(test_stego), trained.count(v) ? "yes" : "");
    }
    // The learners' spread on held-out pictures, for kLearnedSpreadLimit: tune's covers and
    // stego versions set it; test's are for reporting.
    for (int s = 1; s < 3; ++s) {
        std::vector<double> spreads;
        for (size_t r = 0; r < splits[s].table.rows(); ++r)
            spreads.push_back(ensemble.assess(splits[s].table.row(r)).spread);
        std::sort(spreads.begin(), spreads.end());
        const auto at = [&](double q) {
            return spreads[static_cast<size_t>(q * static_cast<double>(spreads.size() - 1))];
        };
        std::printf(
            "learners' spread, %s pictures: median %.2f, 99%% %.2f, largest %.2f; above "
            "%.1f: %zu of %zu\n",
            names[s], at(0.5), at(0.99), spreads.back(), analysis::kLearnedSpreadLimit,
            static_cast<size_t>(
                std::count_if(spreads.begin(), spreads.end(),
                              [](double v) { return v > analysis::kLearnedSpreadLimit; })),
            spreads.size());
    }
    const std::vector<uint8_t> bytes = serialize_fld_ensemble(ensemble);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", out.c_str(), bytes.size());
    return 0;
}

}  // namespace
}  // namespace corvane::detector

int main(int argc, char** argv) {
    return corvane::detector::run(argc, argv);
}
