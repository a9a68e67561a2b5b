// SPDX-License-Identifier: GPL-3.0-or-later
#include "stego_simulation.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/embedding.h"
#include "engine/stego_context.h"

namespace corvane::detector {

const char* embedding_name(Embedding embedding) {
    switch (embedding) {
        case Embedding::ScatteredPm1:
            return "pm1";
        case Embedding::ScatteredLsb:
            return "lsb";
        case Embedding::Hill:
            return "hill";
        case Embedding::Sequential:
            return "sequential";
    }
    return "?";
}

namespace {

// Calls f(value) for every colour value of the image.
template <typename F>
void for_each_colour_value(Image& image, F&& f) {
    const int bpp = image.bytes_per_pixel();
    for (int64_t y = 0; y < image.height(); ++y) {
        uint8_t* row = image.row(y);
        for (int64_t x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c)
                f(row[x * bpp + c]);
    }
}

void change_by_one(uint8_t& v, bool up) {
    if (v == 255)
        up = false;
    else if (v == 0)
        up = true;
    v = static_cast<uint8_t>(up ? v + 1 : v - 1);
}

// Mean over a (2r+1) x (2r+1) window with the picture mirrored at its edges, as two running
// sums (rows, then columns).
std::vector<double> box_mean(const std::vector<double>& in, int64_t w, int64_t h, int r) {
    auto mirror = [](int64_t i, int64_t n) {
        while (i < 0 || i >= n)
            i = i < 0 ? -i - 1 : 2 * n - i - 1;
        return i;
    };
    auto filter_line = [&](const double* src, int64_t n, int64_t stride, double* dst) {
        double sum = 0;
        for (int64_t d = -r; d <= r; ++d)
            sum += src[mirror(d, n) * stride];
        for (int64_t i = 0; i < n; ++i) {
            dst[i * stride] = sum / (2 * r + 1);
            sum += src[mirror(i + r + 1, n) * stride] - src[mirror(i - r, n) * stride];
        }
    };
    std::vector<double> tmp(in.size()), out(in.size());
    for (int64_t y = 0; y < h; ++y)
        filter_line(in.data() + y * w, w, 1, tmp.data() + y * w);
    for (int64_t x = 0; x < w; ++x)
        filter_line(tmp.data() + x, h, w, out.data() + x);
    return out;
}

// HILL costs of one channel: 1 / (|KB residual| averaged 3x3), averaged 15x15.
std::vector<double> hill_costs(const Image& image, int channel) {
    const int64_t w = image.width(), h = image.height();
    const int bpp = image.bytes_per_pixel();
    auto at = [&](int64_t x, int64_t y) {
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, h - 1);
        return static_cast<double>(image.row(y)[x * bpp + channel]);
    };
    std::vector<double> residual(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const double r = -at(x - 1, y - 1) + 2 * at(x, y - 1) - at(x + 1, y - 1) +
                             2 * at(x - 1, y) - 4 * at(x, y) + 2 * at(x + 1, y) - at(x - 1, y + 1) +
                             2 * at(x, y + 1) - at(x + 1, y + 1);
            residual[static_cast<size_t>(y * w + x)] = std::fabs(r) / 4;
        }
    std::vector<double> smoothed = box_mean(residual, w, h, 1);
    for (double& v : smoothed)
        v = 1.0 / (v + 1e-10);
    return box_mean(smoothed, w, h, 7);
}

double ternary_entropy(double p) {
    double h = 0;
    if (p > 0)
        h -= 2 * p * std::log2(p);
    if (1 - 2 * p > 0)
        h -= (1 - 2 * p) * std::log2(1 - 2 * p);
    return h;
}

void simulate_hill(Image& image, double rate, std::mt19937_64& rng) {
    const int64_t n = image.width() * image.height();
    std::vector<double> costs;
    costs.reserve(static_cast<size_t>(3 * n));
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> channel = hill_costs(image, c);
        costs.insert(costs.end(), channel.begin(), channel.end());
    }
    const double message = rate * static_cast<double>(3 * n);
    auto probability = [](double lambda, double cost) {
        const double e = std::exp(-lambda * cost);
        return e / (1 + 2 * e);
    };
    // The payload of a lambda, estimated on every 31st value (lambda needs no more precision).
    constexpr size_t kStride = 31;
    auto payload = [&](double lambda) {
        double bits = 0;
        for (size_t i = 0; i < costs.size(); i += kStride)
            bits += ternary_entropy(probability(lambda, costs[i]));
        return bits * static_cast<double>(costs.size()) /
               static_cast<double>((costs.size() + kStride - 1) / kStride);
    };
    // The payload falls as lambda grows: find lambda by bisection on a log scale.
    double lo = 1e-4, hi = 1e5;
    for (int i = 0; i < 30; ++i) {
        const double mid = std::sqrt(lo * hi);
        (payload(mid) > message ? lo : hi) = mid;
    }
    const double lambda = std::sqrt(lo * hi);
    std::uniform_real_distribution<double> uniform(0, 1);
    const int bpp = image.bytes_per_pixel();
    for (int c = 0; c < 3; ++c)
        for (int64_t y = 0; y < image.height(); ++y) {
            uint8_t* row = image.row(y);
            for (int64_t x = 0; x < image.width(); ++x) {
                const double p =
                    probability(lambda, costs[static_cast<size_t>(c * n + y * image.width() + x)]);
                const double u = uniform(rng);
                if (u < 2 * p)
                    change_by_one(row[x * bpp + c], u < p);
            }
        }
}

ImagePtr sequential(const Image& cover, double rate, std::mt19937_64& rng) {
    StegoContextPtr context = stego_create(1, false);
    if (!context || !stego_attach_image(*context, &cover) || stego_measure(*context) == 0)
        return nullptr;
    const auto values = 3 * cover.width() * cover.height();
    const auto stream = std::min<int64_t>(
        static_cast<int64_t>(rate * static_cast<double>(values) / 8), context->capacity);
    if (stream <= kPayloadHeaderSize)
        return copy_image(cover);
    std::vector<uint8_t> data(static_cast<size_t>(stream - kPayloadHeaderSize));
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    if (!stego_set_payload(*context, data.data(), static_cast<int64_t>(data.size())) ||
        !stego_embed(*context)) {
        return nullptr;
    }
    return std::move(context->image);
}

}  // namespace

ImagePtr simulate_embedding(const Image& cover, Embedding embedding, double rate, uint64_t seed) {
    std::mt19937_64 rng(seed);
    if (embedding == Embedding::Sequential)
        return sequential(cover, rate, rng);
    ImagePtr image = copy_image(cover);
    if (!image)
        return nullptr;
    std::uniform_real_distribution<double> uniform(0, 1);
    switch (embedding) {
        case Embedding::ScatteredPm1:
            for_each_colour_value(*image, [&](uint8_t& v) {
                const double u = uniform(rng);
                if (u < rate / 2)
                    change_by_one(v, u < rate / 4);
            });
            break;
        case Embedding::ScatteredLsb:
            for_each_colour_value(*image, [&](uint8_t& v) {
                if (uniform(rng) < rate / 2)
                    v ^= 1;
            });
            break;
        case Embedding::Hill:
            simulate_hill(*image, rate, rng);
            break;
        case Embedding::Sequential:
            break;
    }
    return image;
}

}  // namespace corvane::detector
