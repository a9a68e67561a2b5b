// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a stego copy of every cover of a folder with one of the reference embeddings of
// stego_simulation.h, under the same file name, for corvane_detector_eval.
//
//   corvane_detector_embed COVERS OUT EMBEDDING RATE [--seed S]
//
// EMBEDDING is pm1, lsb, hill or sequential; RATE the payload in bits per colour value. Each
// picture's changes are seeded by S and its file name, so runs repeat. Output is PNG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "feature_table.h"
#include "runtime/image_io.h"
#include "stego_simulation.h"

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::detector;
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s COVERS OUT pm1|lsb|hill|sequential RATE [--seed S]\n",
                     argv[0]);
        return 2;
    }
    const std::string kind = argv[3];
    Embedding embedding = Embedding::ScatteredPm1;
    if (kind == "lsb")
        embedding = Embedding::ScatteredLsb;
    else if (kind == "hill")
        embedding = Embedding::Hill;
    else if (kind == "sequential")
        embedding = Embedding::Sequential;
    else if (kind != "pm1") {
        std::fprintf(stderr, "unknown embedding %s\n", kind.c_str());
        return 2;
    }
    const double rate = std::atof(argv[4]);
    const uint64_t seed = argc == 7 ? std::strtoull(argv[6], nullptr, 10) : 1;
    if (!(rate > 0 && rate <= 1)) {
        std::fprintf(stderr, "the rate must be above 0 and at most 1\n");
        return 2;
    }
    std::filesystem::create_directories(argv[2]);
    int written = 0;
    for (const std::string& file : picture_files(argv[1])) {
        const ImagePtr cover = load_image(file);
        uint64_t h = seed * 1099511628211ULL;
        for (const unsigned char c : std::filesystem::path(file).filename().string())
            h = (h ^ c) * 1099511628211ULL;
        const ImagePtr stego = cover ? simulate_embedding(*cover, embedding, rate, h) : nullptr;
        const std::string out =
            (std::filesystem::path(argv[2]) / std::filesystem::path(file).filename())
                .replace_extension(".png")
                .string();
        if (!stego || !save_image(*stego, out, SaveFormat::Png)) {
            std::fprintf(stderr, "cannot make %s\n", out.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d stego pictures in %s\n", written, argv[2]);
    return 0;
}
