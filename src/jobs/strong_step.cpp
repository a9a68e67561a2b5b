// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/strong_step.h"

#include <filesystem>

#include "jobs/messages.h"
#include "jobs/output_format.h"
#include "jobs/passphrase.h"
#include "jobs/progress.h"
#include "jobs/status_messages.h"

namespace corvane {

namespace {

JobOutcome fail(JobHost& host, const char* message) {
    host.show_message(kTitleError, message, MessageIcon::Error);
    return JobOutcome::Failed;
}

bool all_gray(const Image& image) {
    const int bytes = image.bytes_per_pixel();
    for (int64_t row = 0; row < image.height(); ++row) {
        const uint8_t* p = image.row(row);
        for (int64_t x = 0; x < image.width(); ++x, p += bytes) {
            if (p[0] != p[1] || p[0] != p[2])
                return false;
        }
    }
    return true;
}

// A 24-bit copy of a 32-bit image whose alpha carries nothing of the picture (a converted
// 24-bit or gray carrier), so that it is saved as it was loaded.
ImagePtr without_alpha(const Image& image) {
    ImagePtr copy = Image::allocate(image.width(), image.height(), 24);
    if (!copy)
        return nullptr;
    for (int64_t row = 0; row < image.height(); ++row) {
        const uint8_t* in = image.row(row);
        uint8_t* out = copy->row(row);
        for (int64_t x = 0; x < image.width(); ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return copy;
}

StrongSettings strong_settings(StrongKind kind) {
    StrongSettings strong;
    strong.kind = kind;
    return strong;
}

}  // namespace

StrongCarrierRule strong_carrier_rule(const StoredPicture& stored, const Image& image,
                                      std::optional<SaveFormat> output) {
    StrongCarrierRule rule;
    if (stored.palette) {
        rule.refusal = kMessageStrongPalette;
    } else if (stored.sample_bits > 8) {
        rule.refusal = kMessageStrongDeepSamples;
    } else if (stored.sample_bits < 8) {
        rule.refusal = kMessageStrongShallowSamples;
    } else if (stored.colour_key) {
        rule.refusal = kMessageStrongColourKey;
    } else if (stored.format == StoredFormat::Ico || image.is_icon()) {
        // Also when "Convert to 32-bit" made a pixel image of it before Strong was chosen.
        rule.refusal = kMessageStrongIcon;
    } else if (stored.format == StoredFormat::Bmp && stored.bmp_bits != 24) {
        rule.refusal = kMessageStrongBmpDepth;
    } else if (image.depth() != 24 && image.depth() != 32) {
        rule.refusal = kMessageStrongUnusable;
    }
    if (rule.refusal != nullptr)
        return rule;
    // Alpha of the picture's own, as the description says (a 32-bit copy made by "Convert to
    // 32-bit" is a conversion, not alpha). Without a description, the pixels are all there is.
    const bool alpha =
        image.depth() == 32 && (stored.alpha || stored.format == StoredFormat::Other);
    // A picture whose every pixel is gray stays so, however it is stored: one value per pixel,
    // written to all three channels.
    StrongKind kind = alpha ? StrongKind::Rgba : StrongKind::Rgb;
    if (stored.gray || all_gray(image))
        kind = alpha ? StrongKind::GrayAlpha : StrongKind::Gray;
    if (strong_capacity_for(kind, image.width(), image.height()) == 0) {
        rule.refusal = kMessageStrongUnusable;
        return rule;
    }
    if (output == SaveFormat::Bmp && stored.gray) {
        rule.refusal = kMessageStrongGrayNeedsPng;
        return rule;
    }
    if (output == SaveFormat::Bmp && alpha) {
        rule.refusal = kMessageBmpLosesAlpha;
        return rule;
    }
    rule.kind = kind;
    if (stored.lossy)
        rule.warning = kWarningStrongLossyCarrier;
    else if (stored.jpeg_pixels)
        rule.warning = kWarningStrongJpegPixels;
    return rule;
}

ImagePtr strong_carrier_copy(const Image& carrier, StrongKind kind) {
    const bool keeps_alpha = kind == StrongKind::Rgba || kind == StrongKind::GrayAlpha;
    return carrier.depth() == 32 && !keeps_alpha ? without_alpha(carrier) : copy_image(carrier);
}

std::string strong_stored_name(const JobSettings& settings) {
    if (!settings.strong_keep_name || settings.data_path.empty())
        return {};
    std::string name = std::filesystem::path(settings.data_path).filename().string();
    if (name.size() > kStrongMaxNameSize)
        name.clear();
    return name;
}

int64_t strong_safe_room(const AppState& state) {
    const Image* image = state.current_image.get();
    if (image == nullptr || image->is_icon())
        return 0;
    const StrongCarrierRule rule = strong_carrier_rule(state.current_stored, *image);
    if (!rule.kind)
        return 0;
    return strong_safe_capacity_for(*rule.kind, image->width(), image->height());
}

JobOutcome strong_embed_step(AppState& state, JobHost& host, const JobSettings& settings,
                             SaveFormat format, const uint8_t* payload, size_t length,
                             bool compressed, ProgressCallback progress, ImagePtr& stego,
                             SaveLook& look) {
    const Image* carrier = state.current_image.get();
    if (carrier == nullptr)
        return fail(host, kMessageNothingToEncode);
    const StrongCarrierRule rule = strong_carrier_rule(state.current_stored, *carrier, format);
    if (!rule.kind)
        return fail(host, rule.refusal);
    const StrongKind kind = *rule.kind;
    ImagePtr copy = strong_carrier_copy(*carrier, kind);
    if (!copy)
        return fail(host, kMessageNoMemory);
    host.set_status_text(kStatusEncrypting);
    const std::string name = strong_stored_name(settings);
    StrongPayload sealed;
    sealed.data = payload;
    sealed.length = length;
    sealed.compressed = compressed;
    sealed.name = name;
    SystemRandom random;
    const StrongPreparedKeys* early =
        state.early_strong_keys ? state.early_strong_keys->take() : nullptr;
    const StrongStatus status =
        early != nullptr
            ? strong_embed(*copy, strong_settings(kind), *early, sealed, random, progress)
            : strong_embed(*copy, strong_settings(kind),
                           normalized_passphrase(settings.key_text).view(), sealed, random,
                           progress);
    if (state.abort_requested.load() != 0 || status == StrongStatus::Stopped)
        return JobOutcome::Aborted;
    if (status == StrongStatus::Ok) {
        stego = std::move(copy);
        look.gray = state.current_stored.gray;
        look.png_chunks = state.current_stored.png_chunks;
        return JobOutcome::Success;
    }
    return fail(host, strong_embed_message(status));
}

JobOutcome strong_extract_step(AppState& state, JobHost& host, const JobSettings& settings,
                               StrongContents& contents) {
    const Image* image = state.current_image.get();
    if (image == nullptr)
        return fail(host, kMessageStrongNotOpened);
    const StrongCarrierRule rule = strong_carrier_rule(state.current_stored, *image);
    if (!rule.kind)
        return fail(host, kMessageStrongNotOpened);
    const SecretString passphrase = normalized_passphrase(settings.key_text);
    const StrongStatus status =
        strong_extract(*image, strong_settings(*rule.kind), passphrase.view(), contents,
                       progress_callback_for(state));
    if (state.abort_requested.load() != 0 || status == StrongStatus::Stopped)
        return JobOutcome::Aborted;
    if (status == StrongStatus::Ok)
        return JobOutcome::Success;
    return fail(host, strong_extract_message(status));
}

}  // namespace corvane
