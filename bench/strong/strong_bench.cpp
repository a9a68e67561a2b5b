// Decoding 1 MiB hidden at 1 bit per colour in a 24-megapixel 24-bit noise image: the default
// format (attaching the image, which copies it, and extracting, as the window's decode does; and
// taking the image over instead, as the command-line tool does) beside
// the strong mode (reading the salt, deriving the key, reading the keyed slots and opening), in
// the same run. Argon2id/... is the key derivation alone at the format's cost, and
// StrongDecodeWithoutArgon2id/... the strong decode with the cheapest key derivation libsodium
// allows, so that StrongDecode - Argon2id shows what the placement and the cipher cost.
// Encoding is measured the same way. Times are wall-clock milliseconds, CPU times those of the
// whole process (the strong mode works out its slots on a few threads); on a shared machine
// compare the rows of one run with each other rather than with other runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "engine/embedding.h"
#include "engine/image.h"
#include "engine/stego_context.h"
#include "strong/strong_codec.h"

namespace corvane {
namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr size_t kDataSize = size_t{1} << 20;
constexpr char kPassphrase[] = "a passphrase for the benchmark";
constexpr StrongCost kCheapestCost = {1, 8192};

ImagePtr noise_image() {
    ImagePtr image = create_image(kWidth, kHeight, 24);
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < image->size_bytes(); ++i)
        image->data()[i] = static_cast<uint8_t>(rng());
    return image;
}

const std::vector<uint8_t>& payload() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(kDataSize);
        std::mt19937 rng(2);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        return bytes;
    }();
    return data;
}

StrongSettings strong_settings(const StrongCost& cost) {
    StrongSettings settings;
    settings.bits_per_color = 1;
    settings.use_alpha = false;
    settings.cost = cost;
    return settings;
}

const Image& default_stego() {
    static const ImagePtr image = [] {
        ImagePtr carrier = noise_image();
        StegoContextPtr context = stego_create(1, false);
        stego_attach_image(*context, carrier.get());
        stego_set_payload(*context, payload().data(), static_cast<int64_t>(kDataSize));
        stego_embed(*context);
        return copy_image(*context->image);
    }();
    return *image;
}

const Image& strong_stego(bool cheap) {
    static const ImagePtr real = [] {
        ImagePtr image = noise_image();
        SystemRandom random;
        strong_embed(*image, strong_settings(kStrongFormatCost), kPassphrase, payload().data(),
                     kDataSize, random);
        return image;
    }();
    static const ImagePtr cheapest = [] {
        ImagePtr image = noise_image();
        SystemRandom random;
        strong_embed(*image, strong_settings(kCheapestCost), kPassphrase, payload().data(),
                     kDataSize, random);
        return image;
    }();
    return cheap ? *cheapest : *real;
}

void DefaultDecode(benchmark::State& state) {
    const Image& image = default_stego();
    for (auto _ : state) {
        StegoContextPtr context = stego_create(1, false);
        stego_attach_image(*context, &image);
        std::vector<uint8_t> data;
        if (!stego_extract(*context, data) || data.size() != kDataSize)
            state.SkipWithError("default decode failed");
        benchmark::DoNotOptimize(data.data());
    }
}

// The command-line tool's decode takes over the image it loaded instead of copying it.
void DefaultDecodeTakingTheImage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ImagePtr image = copy_image(default_stego());
        state.ResumeTiming();
        StegoContextPtr context = stego_create(1, false);
        stego_adopt_image(*context, image);
        std::vector<uint8_t> data;
        if (!stego_extract(*context, data) || data.size() != kDataSize)
            state.SkipWithError("default decode failed");
        benchmark::DoNotOptimize(data.data());
    }
}

void StrongDecode(benchmark::State& state) {
    const Image& image = strong_stego(false);
    for (auto _ : state) {
        std::vector<uint8_t> data;
        if (strong_extract(image, strong_settings(kStrongFormatCost), kPassphrase, data) !=
                StrongStatus::Ok ||
            data.size() != kDataSize) {
            state.SkipWithError("strong decode failed");
        }
        benchmark::DoNotOptimize(data.data());
    }
}

void StrongDecodeWithoutArgon2id(benchmark::State& state) {
    const Image& image = strong_stego(true);
    for (auto _ : state) {
        std::vector<uint8_t> data;
        if (strong_extract(image, strong_settings(kCheapestCost), kPassphrase, data) !=
            StrongStatus::Ok) {
            state.SkipWithError("strong decode failed");
        }
        benchmark::DoNotOptimize(data.data());
    }
}

void Argon2id(benchmark::State& state) {
    const StrongSalt salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        StrongKeys keys;
        if (!derive_strong_keys(kPassphrase, salt, kStrongFormatCost, keys))
            state.SkipWithError("no memory for Argon2id");
        benchmark::DoNotOptimize(keys.cipher.data());
    }
}

// The two default decodes, Argon2id alone and the strong decode in turn within each iteration,
// so that the machine's drift between rows does not decide the comparison: the counters are the
// mean milliseconds of each, and strong - Argon2id what the strong mode costs beyond its key
// derivation.
void DecodesInTurn(benchmark::State& state) {
    const Image& strong_image = strong_stego(false);
    const StrongSalt salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    double window = 0;
    double command_line = 0;
    double argon2id = 0;
    double strong = 0;
    int turn = 0;
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    for (auto _ : state) {
        std::vector<uint8_t> data;
        auto start = std::chrono::steady_clock::now();
        {
            StegoContextPtr context = stego_create(1, false);
            stego_attach_image(*context, &default_stego());
            stego_extract(*context, data);
        }
        window += since(start);

        ImagePtr copy = copy_image(default_stego());
        start = std::chrono::steady_clock::now();
        {
            StegoContextPtr context = stego_create(1, false);
            stego_adopt_image(*context, copy);
            stego_extract(*context, data);
        }
        command_line += since(start);

        // Strong decode and Argon2id alone take turns going first: whichever runs second finds
        // the memory the first one left.
        const auto run_strong = [&] {
            const auto began = std::chrono::steady_clock::now();
            if (strong_extract(strong_image, strong_settings(kStrongFormatCost), kPassphrase,
                               data) != StrongStatus::Ok) {
                state.SkipWithError("strong decode failed");
            }
            strong += since(began);
        };
        const auto run_argon2id = [&] {
            const auto began = std::chrono::steady_clock::now();
            StrongKeys keys;
            derive_strong_keys(kPassphrase, salt, kStrongFormatCost, keys);
            argon2id += since(began);
        };
        if (++turn % 2 == 0) {
            run_strong();
            run_argon2id();
        } else {
            run_argon2id();
            run_strong();
        }
    }
    const auto mean = [&state](double total) {
        return benchmark::Counter(total / static_cast<double>(state.iterations()));
    };
    state.counters["default_window_ms"] = mean(window);
    state.counters["default_cli_ms"] = mean(command_line);
    state.counters["argon2id_ms"] = mean(argon2id);
    state.counters["strong_ms"] = mean(strong);
    state.counters["strong_minus_argon2id_ms"] = mean(strong - argon2id);
}

void DefaultEncode(benchmark::State& state) {
    const ImagePtr carrier = noise_image();
    for (auto _ : state) {
        StegoContextPtr context = stego_create(1, false);
        stego_attach_image(*context, carrier.get());
        stego_set_payload(*context, payload().data(), static_cast<int64_t>(kDataSize));
        stego_embed(*context);
        benchmark::DoNotOptimize(context->image->data());
    }
}

void StrongEncode(benchmark::State& state) {
    const ImagePtr carrier = noise_image();
    SystemRandom random;
    for (auto _ : state) {
        // A private copy, as the encode job makes.
        ImagePtr copy = copy_image(*carrier);
        if (strong_embed(*copy, strong_settings(kStrongFormatCost), kPassphrase, payload().data(),
                         kDataSize, random) != StrongStatus::Ok) {
            state.SkipWithError("strong encode failed");
        }
        benchmark::DoNotOptimize(copy->data());
    }
}

BENCHMARK(DefaultDecode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(DefaultDecodeTakingTheImage)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(StrongDecode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(StrongDecodeWithoutArgon2id)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(Argon2id)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(DecodesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(DefaultEncode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(StrongEncode)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
