// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a stego set with the strong mode's real encoder, for measuring how well a detector sees
// it: every PNG of COVERS is embedded at RATE bits per colour value the mode uses (message bits
// = RATE x values: three per pixel, one for a gray picture, also one stored as RGB) and written
// under the same name and in the same kind to OUT, as the encode job would. The data are random
// bytes; the key derivation runs at libsodium's least cost, which changes nothing in the picture
// but the salt's draw.
//
//   corvane_strong_stego_set COVERS OUT RATE [SEED]
//
// SEED draws the data; the salt and the choice of sign where both cost the same come from the
// system, as in the encode job.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "jobs/strong_step.h"
#include "runtime/image_io.h"
#include "runtime/stored_picture.h"
#include "strong/strong_codec.h"

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s COVERS OUT RATE [SEED]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path covers = argv[1];
    const std::filesystem::path out = argv[2];
    const double rate = std::atof(argv[3]);
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
    std::filesystem::create_directories(out);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(covers)) {
        if (entry.path().extension() == ".png")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::mt19937_64 rng(seed);
    int failed = 0;
    for (const auto& file : files) {
        ImagePtr image = load_image(file.string());
        const StoredPicture stored = describe_picture_file(file.string());
        const StrongCarrierRule rule =
            image ? strong_carrier_rule(stored, *image, SaveFormat::Png) : StrongCarrierRule{};
        if (!rule.kind) {
            std::fprintf(stderr, "%s: refused\n", file.filename().c_str());
            ++failed;
            continue;
        }
        StrongSettings settings;
        settings.kind = *rule.kind;
        settings.cost = {1, 8192};
        const auto bits = static_cast<int64_t>(rate * strong_kind_values(settings.kind) *
                                               static_cast<double>(image->width()) *
                                               static_cast<double>(image->height()));
        // The sealed data's bits: the inner header and the tag come out of the message.
        const int64_t length = bits / 8 - 16 - 3;
        std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(length, 1)));
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(rng());
        SystemRandom random;
        const StrongPayload payload{data.data(), data.size(), false, {}};
        const StrongStatus status = strong_embed(*image, settings, "measure", payload, random);
        SaveLook look;
        look.gray = stored.gray;
        look.png_chunks = stored.png_chunks;
        if (status != StrongStatus::Ok ||
            !save_image(*image, (out / file.filename()).string(), SaveFormat::Png, {}, nullptr,
                        nullptr, look)) {
            std::fprintf(stderr, "%s: not embedded (%d)\n", file.filename().c_str(),
                         static_cast<int>(status));
            ++failed;
        }
    }
    std::printf("%zu covers, %d failed\n", files.size(), failed);
    return failed == 0 ? 0 : 1;
}
