// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding 1 MiB hidden in a 24-megapixel 24-bit photo mosaic (bench/photo_mosaic.h): the default
// format (attaching the image, which copies it, and extracting, as the window's decode does; and
// taking the image over instead, as the command-line tool does) beside
// the strong mode (reading the salt, deriving the key, reading the codes' syndromes, opening), in
// the same run. Argon2id/... is the key derivation alone at the format's cost, and
// StrongDecodeWithoutArgon2id/... the strong decode with the cheapest key derivation libsodium
// allows, so that StrongDecode - Argon2id shows what the placement and the cipher cost.
// Encoding is measured the same way, the embedding alone and the embedding followed by the PNG
// save that every encode ends with, and the save alone (SavesInTurn). Times are wall-clock
// milliseconds, CPU times those of the whole process (both modes use a few threads); on a shared
// machine compare the rows of one run with each other rather than with other runs.
// The goals on two cores: EncodesWithSaveInTurn's strong_per_default at most 3, and
// DecodesInTurn's strong_minus_argon2id_ms at most the default decode's time plus 300.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "common/check.h"
#include "engine/embedding.h"
#include "engine/image.h"
#include "engine/stego_context.h"
#include "photo_mosaic.h"
#include "runtime/image_io.h"
#include "strong/strong_codec.h"

namespace corvane {
namespace {

constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr size_t kDataSize = size_t{1} << 20;
constexpr char kPassphrase[] = "a passphrase for the benchmark";
constexpr StrongCost kCheapestCost = {1, 8192};

ImagePtr noise_image() {
    static const ImagePtr mosaic = bench::photo_mosaic(kWidth, kHeight, 1);
    return copy_image(*mosaic);
}

const char* kSavedPath = "/tmp/corvane_strong_bench.png";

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
    settings.kind = StrongKind::Rgb;
    settings.cost = cost;
    return settings;
}

StrongPayload strong_payload() {
    return {payload().data(), kDataSize, false, {}};
}

const Image& default_stego() {
    static const ImagePtr image = [] {
        ImagePtr carrier = noise_image();
        StegoContextPtr context = stego_create(1, false);
        CORVANE_CHECK(stego_attach_image(*context, carrier.get()));
        CORVANE_CHECK(
            stego_set_payload(*context, payload().data(), static_cast<int64_t>(kDataSize)));
        CORVANE_CHECK(stego_embed(*context));
        return copy_image(*context->image);
    }();
    return *image;
}

const Image& strong_stego(bool cheap) {
    static const ImagePtr real = [] {
        ImagePtr image = noise_image();
        SystemRandom random;
        CORVANE_CHECK(strong_embed(*image, strong_settings(kStrongFormatCost), kPassphrase,
                                   strong_payload(), random) == StrongStatus::Ok);
        return image;
    }();
    static const ImagePtr cheapest = [] {
        ImagePtr image = noise_image();
        SystemRandom random;
        CORVANE_CHECK(strong_embed(*image, strong_settings(kCheapestCost), kPassphrase,
                                   strong_payload(), random) == StrongStatus::Ok);
        return image;
    }();
    return cheap ? *cheapest : *real;
}

// One decode each, true when it gives the hidden data back.

// The window's default decode: attaching copies the image.
bool decode_default_copying() {
    StegoContextPtr context = stego_create(1, false);
    CORVANE_CHECK(stego_attach_image(*context, &default_stego()));
    std::vector<uint8_t> data;
    const bool found = stego_extract(*context, data) != 0;
    benchmark::DoNotOptimize(data.data());
    return found && data.size() == kDataSize;
}

// The command-line tool's default decode takes over the image it loaded.
bool decode_default_taking(ImagePtr& image) {
    StegoContextPtr context = stego_create(1, false);
    CORVANE_CHECK(stego_adopt_image(*context, image));
    std::vector<uint8_t> data;
    const bool found = stego_extract(*context, data) != 0;
    benchmark::DoNotOptimize(data.data());
    return found && data.size() == kDataSize;
}

bool decode_strong(bool cheap) {
    StrongContents contents;
    const StrongStatus status = strong_extract(
        strong_stego(cheap), strong_settings(cheap ? kCheapestCost : kStrongFormatCost),
        kPassphrase, contents);
    benchmark::DoNotOptimize(contents.data.data());
    return status == StrongStatus::Ok && contents.data.size() == kDataSize;
}

bool derive_argon2id() {
    const StrongSalt salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    StrongKeys keys;
    const bool derived = derive_strong_keys(kPassphrase, salt, kStrongFormatCost, keys);
    benchmark::DoNotOptimize(keys.cipher.data());
    return derived;
}

void DefaultDecode(benchmark::State& state) {
    default_stego();
    for (auto _ : state) {
        if (!decode_default_copying())
            state.SkipWithError("default decode failed");
    }
}

void DefaultDecodeTakingTheImage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ImagePtr image = copy_image(default_stego());
        state.ResumeTiming();
        if (!decode_default_taking(image))
            state.SkipWithError("default decode failed");
    }
}

void StrongDecode(benchmark::State& state) {
    strong_stego(false);
    for (auto _ : state) {
        if (!decode_strong(false))
            state.SkipWithError("strong decode failed");
    }
}

void StrongDecodeWithoutArgon2id(benchmark::State& state) {
    strong_stego(true);
    for (auto _ : state) {
        if (!decode_strong(true))
            state.SkipWithError("strong decode failed");
    }
}

void Argon2id(benchmark::State& state) {
    for (auto _ : state) {
        if (!derive_argon2id())
            state.SkipWithError("no memory for Argon2id");
    }
}

// Runs `work` and adds its milliseconds to `total`; a failure ends the row with an error.
template <typename Work>
void add_timed(benchmark::State& state, const Work& work, double& total) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok)
        state.SkipWithError("a run failed");
}

// The mean milliseconds per iteration of a total that add_timed summed.
benchmark::Counter per_iteration(const benchmark::State& state, double total) {
    return benchmark::Counter(total / static_cast<double>(state.iterations()));
}

// The two default decodes, Argon2id alone and the strong decode in turn within each iteration,
// so that the machine's drift between rows does not decide the comparison: the counters are the
// mean milliseconds of each, and strong - Argon2id what the strong mode costs beyond its key
// derivation.
void DecodesInTurn(benchmark::State& state) {
    // The carriers are made before the first timing.
    default_stego();
    strong_stego(false);
    double window = 0;
    double command_line = 0;
    double argon2id = 0;
    double strong = 0;
    int turn = 0;
    const auto timed = [&state](const auto& decode, double& total) {
        add_timed(state, decode, total);
    };
    for (auto _ : state) {
        timed(decode_default_copying, window);
        ImagePtr copy = copy_image(default_stego());
        timed([&copy] { return decode_default_taking(copy); }, command_line);
        // Strong decode and Argon2id alone take turns going first: whichever runs second finds
        // the memory the first one left.
        const auto strong_decode = [] { return decode_strong(false); };
        if (++turn % 2 == 0) {
            timed(strong_decode, strong);
            timed(derive_argon2id, argon2id);
        } else {
            timed(derive_argon2id, argon2id);
            timed(strong_decode, strong);
        }
    }
    state.counters["default_window_ms"] = per_iteration(state, window);
    state.counters["default_cli_ms"] = per_iteration(state, command_line);
    state.counters["argon2id_ms"] = per_iteration(state, argon2id);
    state.counters["strong_ms"] = per_iteration(state, strong);
    state.counters["strong_minus_argon2id_ms"] = per_iteration(state, strong - argon2id);
}

void DefaultEncode(benchmark::State& state) {
    const ImagePtr carrier = noise_image();
    for (auto _ : state) {
        StegoContextPtr context = stego_create(1, false);
        CORVANE_CHECK(stego_attach_image(*context, carrier.get()));
        CORVANE_CHECK(
            stego_set_payload(*context, payload().data(), static_cast<int64_t>(kDataSize)));
        CORVANE_CHECK(stego_embed(*context));
        benchmark::DoNotOptimize(context->image->data());
    }
}

bool encode_strong(const Image& carrier, bool save) {
    // A private copy, as the encode job makes.
    ImagePtr copy = copy_image(carrier);
    SystemRandom random;
    if (strong_embed(*copy, strong_settings(kStrongFormatCost), kPassphrase, strong_payload(),
                     random) != StrongStatus::Ok) {
        return false;
    }
    return !save || save_image(*copy, kSavedPath, SaveFormat::Png);
}

bool encode_default(const Image& carrier, bool save) {
    StegoContextPtr context = stego_create(1, false);
    if (!stego_attach_image(*context, &carrier) ||
        !stego_set_payload(*context, payload().data(), static_cast<int64_t>(kDataSize)) ||
        stego_embed(*context) == 0)
        return false;
    return !save || save_image(*context->image, kSavedPath, SaveFormat::Png);
}

void StrongEncode(benchmark::State& state) {
    const ImagePtr carrier = noise_image();
    for (auto _ : state) {
        if (!encode_strong(*carrier, false))
            state.SkipWithError("strong encode failed");
    }
}

// The PNG save alone of each mode's stego image (the default one at the depth its encode gives,
// the strong one at the carrier's), the two in turn within each iteration.
void SavesInTurn(benchmark::State& state) {
    const Image& plain_image = default_stego();
    const Image& strong_image = strong_stego(false);
    double strong = 0;
    double plain = 0;
    for (auto _ : state) {
        add_timed(
            state, [&] { return save_image(plain_image, kSavedPath, SaveFormat::Png); }, plain);
        add_timed(
            state, [&] { return save_image(strong_image, kSavedPath, SaveFormat::Png); }, strong);
    }
    state.counters["default_ms"] = per_iteration(state, plain);
    state.counters["strong_ms"] = per_iteration(state, strong);
}

// Whole encodes, each ending with its PNG save, the two modes in turn within each iteration:
// what a user waits for. The counters are the mean milliseconds and their ratio (the goal: at
// most 3), and Argon2id alone, timed in the same turns, which the strong encode includes.
void EncodesWithSaveInTurn(benchmark::State& state) {
    const ImagePtr carrier = noise_image();
    double strong = 0;
    double plain = 0;
    double argon2id = 0;
    const auto timed = [&state](const auto& encode, double& total) {
        add_timed(state, encode, total);
    };
    for (auto _ : state) {
        timed([&] { return encode_default(*carrier, true); }, plain);
        timed([&] { return encode_strong(*carrier, true); }, strong);
        timed(derive_argon2id, argon2id);
    }
    state.counters["default_ms"] = per_iteration(state, plain);
    state.counters["strong_ms"] = per_iteration(state, strong);
    state.counters["argon2id_ms"] = per_iteration(state, argon2id);
    state.counters["strong_per_default"] = benchmark::Counter(plain > 0 ? strong / plain : 0);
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
    ->Iterations(3);
BENCHMARK(SavesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EncodesWithSaveInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
