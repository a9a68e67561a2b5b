// SPDX-License-Identifier: GPL-3.0-or-later
#include "feature_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "analysis/detector_features.h"
#include "common/worker_threads.h"

namespace corvane::detector {

FeatureTable compute_features(size_t jobs, size_t per,
                              const std::function<std::vector<ImagePtr>(size_t)>& make, int threads,
                              const std::string& progress) {
    FeatureTable table;
    table.columns = analysis::kDetectorFeatureCount;
    const auto columns = static_cast<size_t>(table.columns);
    table.values.assign(jobs * per * columns, 0.0f);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex print;
    run_on_threads(std::max(1, threads), [&](int) {
        for (size_t i = next++; i < jobs && !failed; i = next++) {
            const std::vector<ImagePtr> pictures = make(i);
            for (size_t k = 0; k < per; ++k) {
                if (k >= pictures.size() || !pictures[k]) {
                    failed = true;
                    std::fprintf(stderr, "cannot make picture %zu of %s\n", i, progress.c_str());
                    return;
                }
                const std::vector<float> f = analysis::detector_features(*pictures[k], 1);
                std::copy(
                    f.begin(), f.end(),
                    table.values.begin() + static_cast<std::ptrdiff_t>((i * per + k) * columns));
            }
            if ((i + 1) % 50 == 0) {
                const std::lock_guard lock(print);
                std::fprintf(stderr, "%s: %zu of %zu\n", progress.c_str(), i + 1, jobs);
            }
        }
    });
    if (failed)
        return {};
    return table;
}

bool save_table(const FeatureTable& table, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const uint32_t columns = static_cast<uint32_t>(table.columns);
    const uint64_t rows = table.rows();
    out.write("CVFT", 4);
    out.write(reinterpret_cast<const char*>(&columns), sizeof columns);
    out.write(reinterpret_cast<const char*>(&rows), sizeof rows);
    out.write(reinterpret_cast<const char*>(table.values.data()),
              static_cast<std::streamsize>(table.values.size() * sizeof(float)));
    return static_cast<bool>(out);
}

FeatureTable load_table(const std::string& path, size_t rows) {
    std::ifstream in(path, std::ios::binary);
    char magic[4];
    uint32_t columns = 0;
    uint64_t stored = 0;
    if (!in.read(magic, 4) || std::memcmp(magic, "CVFT", 4) != 0 ||
        !in.read(reinterpret_cast<char*>(&columns), sizeof columns) ||
        !in.read(reinterpret_cast<char*>(&stored), sizeof stored) || stored != rows ||
        columns != static_cast<uint32_t>(analysis::kDetectorFeatureCount)) {
        return {};
    }
    FeatureTable table;
    table.columns = static_cast<int>(columns);
    table.values.resize(rows * columns);
    if (!in.read(reinterpret_cast<char*>(table.values.data()),
                 static_cast<std::streamsize>(table.values.size() * sizeof(float)))) {
        return {};
    }
    return table;
}

std::vector<std::string> picture_files(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".bmp" || ext == ".tif" || ext == ".tiff" || ext == ".tga")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string source_of(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const size_t dash = stem.find('-');
    return dash == std::string::npos ? stem : stem.substr(0, dash);
}

}  // namespace corvane::detector
