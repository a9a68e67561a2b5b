// SPDX-License-Identifier: GPL-3.0-or-later
// Sets and checks the analysis verdict's thresholds (analysis/verdict.h) on the cover set of
// tools/make_covers.sh, with the program's own analysis (analyze_image, learned detector
// included) on every picture.
//
//   corvane_verdict_calibration COVERS [--threads N] [--dump FILE] [--measure-on SET]
//
// 1. On COVERS/tune (and the rates of COVERS/train): the percentiles of the estimated rate and
//    of the learned probability over the clean covers, and the thresholds a search over those
//    percentiles (and over the rate from which a sequential end counts) suggests: the set that
//    detects the most of the tune stego pictures on average (sequential at 0.05 and 0.2,
//    scattered +-1 and HILL at 0.4, scattered LSB at 0.1) while each kind of cover, reduced
//    tiles and full-size decoded-JPEG crops apart, stays within 1% "stego" and 5% not "clean"
//    on tune, and within half of that on train without the learned detector (trained there).
// 2. With the thresholds compiled into this build: the verdicts on COVERS/tune and
//    COVERS/test covers (reduced tiles and full-size decoded-JPEG crops apart), and the share of
//    stego pictures made from the test covers that are not "clean" (detected) and "stego", per
//    embedding and payload. Only the test figures are for reporting: nothing was fitted there.
//    --measure-on SET reads another folder of COVERS for step 2 instead of test: "tune" (for work
//    on the analysis, which must never look at a held-out side), "train" (the tells and
//    estimators, though not the learned detector, are fair to study there) or "holdout" (the
//    second held-out set of tools/make_covers.sh --holdout, measured once for reporting).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/image_analysis.h"
#include "common/worker_threads.h"
#include "feature_table.h"
#include "runtime/image_io.h"
#include "stego_simulation.h"

namespace corvane::detector {
namespace {

struct Signals {
    double rate = 0;
    bool sequential = false;  // a sequential end that counts for the verdict
    double probability = 0;   // NaN when not judged
    analysis::Verdict verdict = analysis::Verdict::Clean;
    bool full_size = false;
    std::string tells;  // the tells' codes, comma-separated; "-" for none
};

struct Variant {
    bool cover;
    Embedding embedding;
    double rate;
};

// With --dump FILE: one line per analysed picture (split, embedding, payload, file, rate,
// sequential end found, learned probability) for a look at the figures outside this tool.
FILE* dump = nullptr;

// Analyzes the variant of every cover in `files` on `threads` threads (each analysis on one).
std::vector<Signals> analyze_all(const std::vector<std::string>& files, const Variant& v,
                                 int threads) {
    std::vector<Signals> out(files.size());
    std::atomic<size_t> next{0};
    run_on_threads(threads, [&](int) {
        for (size_t i = next++; i < files.size(); i = next++) {
            const ImagePtr cover = load_image(files[i]);
            if (!cover)
                continue;
            uint64_t seed = 0x5eed;
            for (const unsigned char c : std::filesystem::path(files[i]).filename().string())
                seed = (seed ^ c) * 1099511628211ULL;
            const ImagePtr stego =
                v.cover ? nullptr : simulate_embedding(*cover, v.embedding, v.rate, seed);
            const Image& picture = v.cover ? *cover : *stego;
            analysis::AnalysisOptions options;
            options.threads = 1;
            const auto report = analysis::analyze_image(picture, options);
            if (!report)
                continue;
            Signals& s = out[i];
            s.rate = report->estimated_rate;
            s.sequential = report->sequential_end_confirmed;
            s.probability = report->learned.judged ? report->learned.probability
                                                   : std::numeric_limits<double>::quiet_NaN();
            s.verdict = report->verdict;
            s.full_size = files[i].find("-full-") != std::string::npos;
            std::string codes;
            for (const analysis::Tell& tell : report->tells) {
                codes.append(",");
                codes.append(analysis::tell_code(tell.kind));
            }
            s.tells = codes.empty() ? std::string(1, '-') : codes.substr(1);
        }
    });
    if (dump) {
        for (size_t i = 0; i < files.size(); ++i) {
            std::fprintf(dump, "%s %s %.2f %s %.6f %d %.6f %s %s\n",
                         std::filesystem::path(files[i]).parent_path().filename().c_str(),
                         v.cover ? "cover" : embedding_name(v.embedding), v.rate,
                         std::filesystem::path(files[i]).filename().c_str(), out[i].rate,
                         out[i].sequential ? 1 : 0, out[i].probability,
                         analysis::verdict_name(out[i].verdict), out[i].tells.c_str());
        }
    }
    return out;
}

double percentile(std::vector<double> values, double q) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const size_t index = std::min(
        values.size() - 1,
        static_cast<size_t>(std::ceil(q * static_cast<double>(values.size()))) - (q > 0 ? 1 : 0));
    return values[index];
}

// The verdict the search gives a picture under thresholds `t`: a tell is "stego" whatever they
// are.
analysis::Verdict verdict_of(const Signals& s, const analysis::VerdictThresholds& t) {
    return s.tells != "-" ? analysis::Verdict::Stego
                          : analysis::decide_verdict(s.rate, s.sequential, s.probability, t);
}

struct Rates {
    int count = 0, suspicious = 0, stego = 0;
    void add(analysis::Verdict v) {
        ++count;
        suspicious += v == analysis::Verdict::Suspicious;
        stego += v == analysis::Verdict::Stego;
    }
    double not_clean() const { return count ? static_cast<double>(suspicious + stego) / count : 0; }
    double stego_share() const { return count ? static_cast<double>(stego) / count : 0; }
};

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COVERS [--threads N] [--dump FILE] [--measure-on SET]\n",
                     argv[0]);
        return 2;
    }
    int threads = 2;
    std::string measured_set = "test";
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--threads") {
            threads = std::max(1, std::atoi(argv[i + 1]));
        } else if (flag == "--measure-on") {
            measured_set = argv[i + 1];
            if (measured_set.empty() || measured_set.find('/') != std::string::npos) {
                std::fprintf(stderr, "--measure-on takes the name of a folder of COVERS\n");
                return 2;
            }
        } else if (flag == "--dump") {
            dump = std::fopen(argv[i + 1], "w");
            if (!dump) {
                std::fprintf(stderr, "cannot write %s\n", argv[i + 1]);
                return 1;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    const std::string root = argv[1];
    const std::vector<std::string> tune = picture_files(root + "/tune");
    const bool on_tune = measured_set == "tune";
    const std::vector<std::string> test = on_tune ? tune : picture_files(root + "/" + measured_set);
    if (tune.empty() || test.empty()) {
        std::fprintf(stderr, "no covers in %s/tune or %s/%s\n", root.c_str(), root.c_str(),
                     measured_set.c_str());
        return 1;
    }

    const std::vector<Signals> tune_covers =
        analyze_all(tune, {true, Embedding::ScatteredPm1, 0}, threads);
    // The train covers' rates and tells are as fair a sample as the tune covers' (nothing of the
    // estimators or the tells was fitted on them), so they widen the sample the rate thresholds
    // rest on; the learned detector was trained on them, so their probabilities are left out.
    std::vector<Signals> train_covers =
        analyze_all(picture_files(root + "/train"), {true, Embedding::ScatteredPm1, 0}, threads);
    for (Signals& s : train_covers) {
        s.probability = std::numeric_limits<double>::quiet_NaN();
        s.verdict = verdict_of(s, analysis::kVerdictThresholds);
    }
    std::vector<double> rates, probabilities;
    int sequential = 0;
    for (const Signals& s : tune_covers) {
        rates.push_back(s.rate);
        probabilities.push_back(s.probability);
        sequential += s.sequential;
    }
    for (const Signals& s : train_covers)
        rates.push_back(s.rate);
    std::printf("tune covers: %zu; a sequential end found in %d; train covers (rates only): %zu\n",
                tune_covers.size(), sequential, train_covers.size());
    std::printf("%-12s %9s %9s %9s %9s %9s %9s\n", "percentile", "50", "90", "95", "97.5", "99.5",
                "100");
    for (const auto& [name, values] :
         {std::pair{"rate", &rates}, std::pair{"learned", &probabilities}}) {
        std::printf("%-12s", name);
        for (const double q : {0.5, 0.9, 0.95, 0.975, 0.995, 1.0})
            std::printf(" %9.4f", percentile(*values, q));
        std::printf("\n");
    }

    // The search: over percentiles of the covers' rates (tune and train) and the tune covers'
    // probabilities for each of the four thresholds (the "stego" ones at the 99.5th percentile
    // or above all covers) and over the rate from which a sequential end counts, the set that
    // detects the most of the tune stego pictures while keeping each kind of cover (reduced
    // tiles, full-size decoded-JPEG crops) within its false alarms on its own: on the tune covers
    // 1% "stego" and 5% not "clean"; on the train covers, where the learned detector is left out,
    // half of that, so that it keeps the other half.
    std::vector<std::vector<Signals>> targets;
    for (const Variant& v :
         {Variant{false, Embedding::Sequential, 0.05}, Variant{false, Embedding::Sequential, 0.2},
          Variant{false, Embedding::ScatteredPm1, 0.4}, Variant{false, Embedding::Hill, 0.4},
          Variant{false, Embedding::ScatteredLsb, 0.1}})
        targets.push_back(analyze_all(tune, v, threads));
    analysis::VerdictThresholds best{};
    double best_detected = -1;
    auto above = [](const std::vector<double>& values, int per_mille) {
        return percentile(values, per_mille / 1000.0) + 1e-9;
    };
    auto within = [&](const std::vector<Signals>& covers, const analysis::VerdictThresholds& t,
                      double share) {
        for (const bool full : {false, true}) {
            Rates r;
            for (const Signals& s : covers) {
                if (s.full_size == full)
                    r.add(verdict_of(s, t));
            }
            if (r.suspicious + r.stego > 0.05 * share * r.count || r.stego > 0.01 * share * r.count)
                return false;
        }
        return true;
    };
    for (const double end_rate : {0.0, 0.1, 0.15, 0.2, 0.3, 2.0})
        for (const int stego_rq : {995, 1000})
            for (const int stego_pq : {995, 1000})
                for (int pq = 800; pq <= 1000; pq += 5)
                    for (int rq = 800; rq <= 1000; rq += 5) {
                        analysis::VerdictThresholds t{above(rates, stego_rq), 0,
                                                      above(probabilities, stego_pq), 0, end_rate};
                        t.suspicious_rate = std::min(t.stego_rate, above(rates, rq));
                        t.learned_suspicious = std::min(t.learned_stego, above(probabilities, pq));
                        if (!within(tune_covers, t, 1.0) || !within(train_covers, t, 0.5))
                            continue;
                        double detected = 0;
                        for (const auto& list : targets)
                            for (const Signals& s : list) {
                                detected += (verdict_of(s, t) != analysis::Verdict::Clean) /
                                            static_cast<double>(list.size() * targets.size());
                            }
                        if (detected > best_detected) {
                            best_detected = detected;
                            best = t;
                        }
                    }
    std::printf(
        "suggested: {%.6f, %.6f, %.6f, %.6f, %.2f} (stego rate, suspicious rate, learned stego, "
        "learned suspicious, sequential end's rate); tune detection of sequential 0.05 and "
        "0.2, pm1 0.4, hill 0.4, lsb 0.1: %.1f%%\n",
        best.stego_rate, best.suspicious_rate, best.learned_stego, best.learned_suspicious,
        best.sequential_rate, 100 * best_detected);
    std::printf(
        "\nverdicts with the compiled thresholds (rate %.4f / %.4f, learned %.4f / %.4f, "
        "sequential end from a rate of %.2f)\n",
        analysis::kSuspiciousRate, analysis::kStegoRate,
        analysis::kVerdictThresholds.learned_suspicious, analysis::kVerdictThresholds.learned_stego,
        analysis::kVerdictThresholds.sequential_rate);
    std::printf("%-31s %6s %10s %8s   (* without the learned detector)\n", "covers", "count",
                "not clean", "stego");
    const std::vector<Signals> test_covers =
        on_tune ? std::vector<Signals>{}
                : analyze_all(test, {true, Embedding::ScatteredPm1, 0}, threads);
    for (const auto& [name, list] :
         {std::pair{"tune", &tune_covers},
          std::pair{"train*", static_cast<const std::vector<Signals>*>(&train_covers)},
          std::pair{measured_set.c_str(), &test_covers}}) {
        if (list->empty())
            continue;
        Rates all, reduced, full;
        for (const Signals& s : *list) {
            all.add(s.verdict);
            (s.full_size ? full : reduced).add(s.verdict);
        }
        for (const auto& [part, r] : {std::pair{"all", &all}, std::pair{"reduced tiles", &reduced},
                                      std::pair{"full-size decoded JPEG", &full}}) {
            std::printf("%-7s %-23s %6d %9.1f%% %7.1f%%\n", name, part, r->count,
                        100 * r->not_clean(), 100 * r->stego_share());
        }
    }
    std::printf("\ndetection on %s stego pictures (not clean counts as detected)\n",
                measured_set.c_str());
    std::printf("%-18s %10s %8s %10s\n", "embedding", "detected", "stego", "learned>=s");
    for (const Embedding e :
         {Embedding::Sequential, Embedding::ScatteredPm1, Embedding::ScatteredLsb, Embedding::Hill})
        for (const double rate : {0.05, 0.1, 0.2, 0.4}) {
            const std::vector<Signals> stego = analyze_all(test, {false, e, rate}, threads);
            Rates r;
            int learned = 0;
            for (const Signals& s : stego) {
                r.add(s.verdict);
                learned += s.probability >= analysis::kVerdictThresholds.learned_suspicious;
            }
            std::printf("%-12s %5.2f %9.1f%% %7.1f%% %9.1f%%\n", embedding_name(e), rate,
                        100 * r.not_clean(), 100 * r.stego_share(),
                        100.0 * learned / std::max(1, r.count));
            std::fflush(stdout);
        }
    return 0;
}

}  // namespace
}  // namespace corvane::detector

int main(int argc, char** argv) {
    return corvane::detector::run(argc, argv);
}
