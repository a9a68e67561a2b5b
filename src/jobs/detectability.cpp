// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/detectability.h"

#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "engine/embedding.h"
#include "engine/stego_context.h"
#include "jobs/job_steps.h"
#include "jobs/strong_step.h"
#include "runtime/image_io.h"
#include "runtime/jpeg_tables.h"
#include "strong/strong_codec.h"

namespace corvane {

namespace {

// The analysis takes memory for its tables; running out of it is a reason (in *error when
// given), not a crash.
std::optional<analysis::AnalysisReport> analyze_or_nothing(const Image& image,
                                                           const analysis::AnalysisOptions& options,
                                                           LoadError* error = nullptr) {
    try {
        return analysis::analyze_image(image, options);
    } catch (const std::bad_alloc&) {
        set_load_error(error, LoadError::NoMemory);
        return std::nullopt;
    }
}

}  // namespace

std::optional<analysis::AnalysisReport> analyze_image_file(const std::string& path,
                                                           const analysis::AnalysisOptions& options,
                                                           LoadError* error) {
    ImagePtr image = load_image(path, error);
    if (!image)
        return std::nullopt;
    if (image->is_icon()) {
        ImagePtr pixels = create_image(image->width(), image->height(), 32);
        if (!pixels) {
            set_load_error(error, LoadError::NoMemory);
            return std::nullopt;
        }
        draw_image(*pixels, *image, 0, 0);
        image = std::move(pixels);
    }
    // A JPEG file's own table, for the check that its pixels still decode from it.
    if (std::optional<JpegTable> table = jpeg_luminance_table(path)) {
        analysis::AnalysisOptions with_table = options;
        with_table.jpeg_table = *table;
        return analyze_or_nothing(*image, with_table, error);
    }
    return analyze_or_nothing(*image, options, error);
}

namespace {

// The strong mode's key derivation at libsodium's least cost: the prediction's passphrase and
// data are random and thrown away with the copy, and what the analysis sees (the keyed places
// and the +1/-1 changes) does not depend on the cost.
constexpr StrongCost kPredictionCost{1, 8192};

// The advised embedding, the same an Encode runs, of `data` into `image` (a private copy, which
// may be replaced). False when it could not run (the data does not fit, memory).
bool embed_as_advised(ImagePtr& image, const AdviceResult& advice, const std::vector<uint8_t>& data,
                      uint64_t seed) {
    if (advice.strong != 0) {
        // Without the advice's kind, the picture in memory says what it is.
        const std::optional<StrongKind> kind =
            advice.strong_kind ? advice.strong_kind : strong_carrier_rule({}, *image).kind;
        if (!kind)
            return false;
        ImagePtr copy = strong_carrier_copy(*image, *kind);
        if (!copy)
            return false;
        StrongSettings settings;
        settings.kind = *kind;
        settings.cost = kPredictionCost;
        StrongPayload payload;
        payload.data = data.data();
        payload.length = data.size();
        SeededRandom random(seed ^ 0x5bd1e995u);
        const std::string passphrase = std::to_string(seed);
        if (strong_embed(*copy, settings, passphrase, payload, random) != StrongStatus::Ok)
            return false;
        image = std::move(copy);
        return true;
    }
    StegoContextPtr context = stego_create(advice.bits_per_color, advice.use_alpha != 0);
    if (!context || !stego_adopt_image(*context, image) || stego_measure(*context) == 0)
        return false;
    const auto size = static_cast<int64_t>(data.size());
    if (size + kPayloadHeaderSize > context->capacity)
        return false;
    if (!stego_set_payload(*context, data.data(), size) || !stego_embed(*context))
        return false;
    image = std::move(context->image);
    return true;
}

}  // namespace

std::optional<analysis::AnalysisReport> predict_advised_verdict(
    const Image& carrier, const AdviceResult& advice, uint64_t seed,
    const analysis::AnalysisOptions& options) {
    if (advice.found == 0)
        return std::nullopt;
    // The carrier as Encode would see it after the advice is applied, in a copy of its own.
    ImagePtr image;
    if (carrier.is_icon() || (advice.convert32 != 0 && carrier.depth() != 32)) {
        image = create_image(carrier.width(), carrier.height(), 32);
        if (image)
            draw_image(*image, carrier, 0, 0);
    } else {
        image = copy_image(carrier);
    }
    if (!image)
        return std::nullopt;
    const int64_t size = advice.compress != 0 ? advice.compressed_size : advice.data_size;
    if (size <= 0 || size > kMaxLayeredPayload)
        return std::nullopt;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    std::mt19937_64 rng(seed);
    for (uint8_t& byte : data)
        byte = static_cast<uint8_t>(rng());
    if (!embed_as_advised(image, advice, data, seed))
        return std::nullopt;
    // Then what the window does with the written file.
    return analyze_or_nothing(*image, options);
}

std::string noticed_chance_text(const analysis::AnalysisReport& report) {
    if (report.verdict == analysis::Verdict::Unknown)
        return "Chance of being noticed: not measured (picture too small)";
    const char* chance = "low";
    if (report.verdict == analysis::Verdict::Suspicious)
        chance = "moderate";
    else if (report.verdict == analysis::Verdict::Stego)
        chance = "high";
    return std::string("Chance of being noticed: ") + chance;
}

std::string noticed_chance_tooltip(const analysis::AnalysisReport& report,
                                   const std::string& subject) {
    if (report.verdict == analysis::Verdict::Unknown || std::isnan(report.estimated_rate))
        return "Not measured on " + subject +
               ": the picture is too small for the chi-square, RS and sample pair attacks to "
               "judge. That is no promise that nobody can tell.";
    const long percent = std::lround(report.estimated_rate * 100);
    return "Measured on " + subject +
           ": the chi-square, RS and sample pair attacks, which look for changed lowest bits, "
           "estimate that " +
           std::to_string(percent) +
           "% of them carry data.\nThese classic attacks cannot see everything a trained "
           "detector sees, so a low chance is no promise that nobody can tell.";
}

}  // namespace corvane
