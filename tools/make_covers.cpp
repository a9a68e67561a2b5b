// SPDX-License-Identifier: GPL-3.0-or-later
// Cuts the detector's cover pictures out of the photographs listed in tools/cover_sources.txt
// (or, with --holdout, in tools/holdout_sources.txt).
//
//   corvane_make_covers [--holdout] SOURCES ROOT OUT
//
// SOURCES is the list (name, package, version, path, checksum per line; '#' starts a comment),
// ROOT the folder the packages were unpacked into (the path of each line is taken below it) and
// OUT the folder that receives train/, tune/ and test/ with the PNG covers (with --holdout: one
// folder, holdout/). tools/make_covers.sh fetches the packages, checks the photographs'
// checksums and runs this. The photographs may be JPEG or PNG (the program's own loaders).
//
// Every cover is made with integer arithmetic and a fixed random source from the decoded
// photograph alone, so the same photographs give the same bytes on every machine with the same
// PNG writer. Per photograph (its long side L):
//   - four box-filtered reductions by whole factors, to a long side near 1280, 853, 640 and 512;
//   - from the first, 256x256 tiles and 384x384 tiles on grids with their own offsets; from the
//     second, 320x320 tiles; from the others, 256x256 tiles;
//   - nine 512x512 crops of the full-size decoded JPEG, a 3 x 3 spread over the picture
//     (camera-like noise and JPEG traces);
//   - of the reduced tiles, every fourth one is turned gray (stored as colour with three equal
//     channels) and every third one gets sensor-like noise (sigma 2), so smooth and noisy, gray
//     and colour pictures are all there.
// The split by the photograph's line keeps every tile of one photograph on one side.
//
// The held-out set (--holdout) is cut the same way from smaller photographs too, with four
// changes so that a small photograph gives distinct pictures rather than near-copies:
//   - a reduction whose factor an earlier one of the same photograph already used is skipped
//     (every level of a photograph under 768 pixels would reduce by 1);
//   - a grid's offset is taken modulo the room the grid leaves, so that it loses no tile;
//   - full-size crops are spread only as far as they stand at least half a crop apart (at most
//     3 a side, one for a photograph of 512 to 767 pixels, none below 512);
//   - at most kHoldoutCap covers per photograph: the crops, then reduced tiles picked evenly
//     over all of the photograph's grids, so no large photograph dominates the set.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/image.h"
#include "runtime/image_io.h"

namespace corvane {
namespace {

struct Source {
    std::string name;
    std::string path;
};

std::vector<Source> read_sources(const std::string& list) {
    std::vector<Source> out;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Source s;
        std::string package, version;
        if (fields >> s.name >> package >> version >> s.path)
            out.push_back(s);
    }
    return out;
}

// A 24-bit copy of `image` reduced by `factor` in both directions: each output pixel is the
// rounded mean of a factor x factor block; the right and top remainders are dropped.
ImagePtr reduce(const Image& image, int64_t factor) {
    const int64_t w = image.width() / factor, h = image.height() / factor;
    ImagePtr out = create_image(w, h, 24);
    if (!out)
        return nullptr;
    const int bpp = image.bytes_per_pixel();
    const int64_t area = factor * factor;
    std::vector<int64_t> sums(static_cast<size_t>(3 * w));
    for (int64_t y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t dy = 0; dy < factor; ++dy) {
            const uint8_t* row = image.row(y * factor + dy);
            for (int64_t x = 0; x < w * factor; ++x)
                for (int c = 0; c < 3; ++c)
                    sums[static_cast<size_t>(3 * (x / factor) + c)] += row[x * bpp + c];
        }
        uint8_t* o = out->row(y);
        for (int64_t i = 0; i < 3 * w; ++i)
            o[i] = static_cast<uint8_t>((sums[static_cast<size_t>(i)] + area / 2) / area);
    }
    return out;
}

// A 24-bit size x size crop whose bottom-left corner is pixel (x0, y0).
ImagePtr crop(const Image& image, int64_t x0, int64_t y0, int64_t size) {
    ImagePtr out = create_image(size, size, 24);
    if (!out)
        return nullptr;
    const int bpp = image.bytes_per_pixel();
    for (int64_t y = 0; y < size; ++y) {
        const uint8_t* row = image.row(y0 + y);
        uint8_t* o = out->row(y);
        for (int64_t x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c)
                o[3 * x + c] = row[(x0 + x) * bpp + c];
    }
    return out;
}

// Gray with the Rec. 601 weights in fixed point, written to all three channels.
void make_gray(Image& image) {
    for (int64_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int64_t x = 0; x < image.width(); ++x, p += 3) {
            const int v = (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
        }
    }
}

uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Adds noise of standard deviation 2 to every value: the sum of 8 draws from {-1, 0, 0, +1}
// (variance 8 x 0.5 = 4), nearly Gaussian, in integers so that it repeats exactly. A gray
// picture gets one draw per pixel for all three channels, so it stays gray.
void add_noise(Image& image, uint64_t seed, bool gray) {
    uint64_t state = seed;
    for (int64_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int64_t i = 0; i < image.width() * 3; ++i) {
            if (gray && i % 3 != 0) {
                p[i] = p[i - i % 3];
                continue;
            }
            const uint64_t r = splitmix(state);
            int noise = 0;
            for (int k = 0; k < 8; ++k) {
                const unsigned two = static_cast<unsigned>(r >> (2 * k)) & 3;
                noise += two == 0 ? -1 : two == 3 ? 1 : 0;
            }
            p[i] = static_cast<uint8_t>(std::clamp(p[i] + noise, 0, 255));
        }
    }
}

uint64_t name_hash(const std::string& text) {
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

struct Writer {
    std::filesystem::path folder;
    int written = 0;
    bool ok = true;

    void save(const Image& image, const std::string& name) {
        const std::string path = (folder / (name + ".png")).string();
        if (!save_image(image, path, SaveFormat::Png)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ok = false;
            return;
        }
        ++written;
    }
};

// Where one cover is cut: a size x size window at (x, y) of the photograph reduced by factor
// (factor 0: the full-size photograph, unreduced).
struct Cut {
    int64_t factor;
    int64_t size;
    int64_t x;
    int64_t y;
};

// The covers one held-out photograph gives at most (see the top of this file).
constexpr size_t kHoldoutCap = 30;

// Appends the tiles of one grid over a width x height picture: size x size, starting at
// (offset, offset), or with `fit` at the offset modulo the room the grid leaves on each side.
void plan_grid(int64_t width, int64_t height, int64_t factor, int64_t size, int64_t offset,
               bool fit, std::vector<Cut>& cuts) {
    int64_t ox = offset, oy = offset;
    if (fit) {
        const int64_t nx = width / size, ny = height / size;
        if (nx == 0 || ny == 0)
            return;
        ox = offset % (width - nx * size + 1);
        oy = offset % (height - ny * size + 1);
    }
    for (int64_t y = oy; y + size <= height; y += size)
        for (int64_t x = ox; x + size <= width; x += size)
            cuts.push_back({factor, size, x, y});
}

// The reduced tiles of one photograph, level by level.
std::vector<Cut> plan_tiles(const Image& photo, const std::string& name, bool holdout) {
    const int64_t long_side = std::max(photo.width(), photo.height());
    const int64_t offset = static_cast<int64_t>(name_hash(name) % 97);
    struct Level {
        int64_t target;
        int64_t tiles[2];
        int64_t offsets[2];
    };
    const Level levels[] = {{1280, {256, 384}, {offset, 128 + offset / 2}},
                            {853, {320, 0}, {offset / 3, 0}},
                            {640, {256, 0}, {offset / 2, 0}},
                            {512, {256, 0}, {offset / 5, 0}}};
    std::vector<Cut> cuts;
    std::vector<int64_t> used;
    for (const Level& level : levels) {
        const int64_t factor = std::max<int64_t>(1, (long_side + level.target / 2) / level.target);
        if (holdout && std::find(used.begin(), used.end(), factor) != used.end())
            continue;
        used.push_back(factor);
        for (int g = 0; g < 2; ++g) {
            if (level.tiles[g] > 0) {
                plan_grid(photo.width() / factor, photo.height() / factor, factor, level.tiles[g],
                          level.offsets[g], holdout, cuts);
            }
        }
    }
    return cuts;
}

// The 512 x 512 full-size crops: a 3 x 3 spread over the picture, or for the held-out set as
// many a side (at most 3) as stand at least half a crop apart.
std::vector<Cut> plan_crops(const Image& photo, bool holdout) {
    const int64_t size = 512;
    const auto count = [&](int64_t side) -> int64_t {
        if (side < size)
            return 0;
        return holdout ? std::min<int64_t>(3, 1 + (side - size) / (size / 2)) : 3;
    };
    const int64_t nx = count(photo.width()), ny = count(photo.height());
    std::vector<Cut> cuts;
    if (nx == 0 || ny == 0)
        return cuts;
    for (int64_t j = 0; j < ny; ++j)
        for (int64_t i = 0; i < nx; ++i)
            cuts.push_back({0, size, (photo.width() - size) * (1 + 2 * i) / (2 * nx),
                            (photo.height() - size) * (1 + 2 * j) / (2 * ny)});
    return cuts;
}

// Keeps `keep` of `cuts`, spread evenly over them in their order.
std::vector<Cut> pick_evenly(const std::vector<Cut>& cuts, size_t keep) {
    if (keep >= cuts.size())
        return cuts;
    std::vector<Cut> out;
    const size_t n = cuts.size();
    for (size_t t = 0; t < n; ++t) {
        if ((t + 1) * keep / n > t * keep / n)
            out.push_back(cuts[t]);
    }
    return out;
}

// Cuts the reduced tiles: the j-th one (counting from 0) is gray when j % 4 == 1 and gets
// noise when j % 3 == 2. Reduces the photograph once per run of equal factors.
bool cut_tiles(const Image& photo, const std::string& name, const std::vector<Cut>& cuts,
               Writer& writer) {
    ImagePtr reduced;
    int64_t reduced_by = 0;
    int counter = 0;
    for (const Cut& cut : cuts) {
        if (cut.factor != reduced_by) {
            reduced = reduce(photo, cut.factor);
            reduced_by = cut.factor;
            if (!reduced) {
                std::fprintf(stderr, "out of memory on %s\n", name.c_str());
                return false;
            }
        }
        ImagePtr t = crop(*reduced, cut.x, cut.y, cut.size);
        if (!t)
            return false;
        const std::string stem = name + "-r" + std::to_string(cut.factor);
        const int j = counter++;
        std::string tag;
        if (j % 4 == 1) {
            make_gray(*t);
            tag += "g";
        }
        if (j % 3 == 2) {
            add_noise(*t, name_hash(stem) + static_cast<uint64_t>(j), j % 4 == 1);
            tag += "n";
        }
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "-%lld-%lld", static_cast<long long>(cut.size),
                      static_cast<long long>(j));
        writer.save(*t, stem + suffix + tag);
    }
    return true;
}

int run(const std::string& list, const std::string& root, const std::string& out, bool holdout) {
    const std::vector<Source> sources = read_sources(list);
    if (sources.empty()) {
        std::fprintf(stderr, "no sources in %s\n", list.c_str());
        return 1;
    }
    const char* splits[4] = {"train", "train", "tune", "test"};
    int total = 0;
    for (size_t k = 0; k < sources.size(); ++k) {
        const Source& s = sources[k];
        const char* split = holdout ? "holdout" : splits[k % 4];
        Writer writer{std::filesystem::path(out) / split};
        std::filesystem::create_directories(writer.folder);
        ImagePtr photo = load_image(root + s.path);
        if (!photo || photo->is_icon()) {
            std::fprintf(stderr, "cannot load %s%s\n", root.c_str(), s.path.c_str());
            return 1;
        }
        const std::vector<Cut> crops = plan_crops(*photo, holdout);
        std::vector<Cut> tiles = plan_tiles(*photo, s.name, holdout);
        if (holdout)
            tiles = pick_evenly(tiles, kHoldoutCap - std::min(kHoldoutCap, crops.size()));
        if (!cut_tiles(*photo, s.name, tiles, writer))
            return 1;
        for (size_t i = 0; i < crops.size(); ++i) {
            ImagePtr c = crop(*photo, crops[i].x, crops[i].y, crops[i].size);
            if (!c)
                return 1;
            writer.save(*c, s.name + "-full-" + std::to_string(i));
        }
        if (!writer.ok)
            return 1;
        std::printf("%-14s %-7s %3d covers\n", s.name.c_str(), split, writer.written);
        total += writer.written;
    }
    std::printf("%d covers\n", total);
    return 0;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    const bool holdout = argc == 5 && std::string(argv[1]) == "--holdout";
    if (argc != 4 && !holdout) {
        std::fprintf(stderr, "usage: %s [--holdout] SOURCES ROOT OUT\n", argv[0]);
        return 2;
    }
    const int first = holdout ? 2 : 1;
    return corvane::run(argv[first], argv[first + 1], argv[first + 2], holdout);
}
