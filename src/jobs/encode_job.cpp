// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/encode_job.h"

#include "engine/embedding.h"
#include "engine/stego_context.h"
#include "jobs/byte_buffer.h"
#include "jobs/job_steps.h"
#include "jobs/messages.h"
#include "jobs/output_format.h"
#include "jobs/progress.h"
#include "jobs/room.h"
#include "jobs/status_messages.h"
#include "jobs/strong_step.h"
#include "runtime/file_io.h"
#include "runtime/image_io.h"

namespace corvane {

namespace {

// The bar runs once through the whole job: the embedding fills its first part, the save the
// rest. Compressing the image file costs more than the embedding, so the save gets more.
constexpr ProgressPhase embed_phase(AppState& state) {
    return {&state, 0, 40};
}
constexpr ProgressPhase save_phase(AppState& state) {
    return {&state, 40, 60};
}

JobOutcome fail(JobHost& host, const char* message) {
    host.show_message(kTitleError, message, MessageIcon::Error);
    return JobOutcome::Failed;
}

// Why the payload cannot go into the loaded image, before any work is done; null when it fits.
const char* room_refusal(const AppState& state, const JobSettings& settings, SaveFormat format,
                         size_t payload_length) {
    if (settings.strong) {
        // A carrier the strong mode refuses says why, before any talk of its size (an icon
        // included: the strong mode converts nothing).
        const StrongCarrierRule rule =
            strong_carrier_rule(state.current_stored, *state.current_image, format);
        if (!rule.kind)
            return rule.refusal;
    }
    if (state.current_image->is_icon())
        return kMessageIconNotConverted;
    const Room room = room_for(settings, state);
    if (room.capacity == 0)
        return kMessageImageTooSmall;
    return room.fits(static_cast<int64_t>(payload_length)) ? nullptr : kMessagePayloadTooBig;
}

// The payload the settings choose: the compressed layer when compression is ticked and the
// layer was made, else the data file itself.
const std::vector<uint8_t>& chosen_source(const AppState& state, const JobSettings& settings) {
    return settings.compress && state.compressed_buffer ? *state.compressed_buffer
                                                        : *state.data_buffer;
}

// Hands the payload to the engine and hides it in the context's image copy. `encrypted` (the
// payload's owner when it was encrypted) is released as soon as the engine holds its own copy.
JobOutcome embed_payload(AppState& state, JobHost& host, const JobSettings& settings,
                         StegoContext& context, SaveFormat format, const uint8_t* payload,
                         size_t payload_length, ByteBuffer& encrypted) {
    if (bmp_drops_hidden_alpha(format, settings, *context.image))
        return fail(host, kMessageBmpLosesAlpha);
    if (!stego_set_payload(context, payload, static_cast<int64_t>(payload_length))) {
        // Saving the unchanged copy would look like success: refuse instead.
        return fail(host, context.out_of_memory ? kMessageNoMemory : kMessagePayloadTooBig);
    }
    encrypted.release();
    const ProgressPhase phase = embed_phase(state);
    stego_set_progress_callback(context, progress_callback_for(phase));
    const int embedded = stego_embed(context);
    stego_set_progress_callback(context, {});
    if (state.abort_requested.load() != 0)
        return JobOutcome::Aborted;
    if (!embedded)
        return fail(host, kMessageEmbedFailed);
    return JobOutcome::Success;
}

// Saves the stego image, moving the bar on after each batch of rows. Closing the window or
// Ctrl-C stops the save between two batches.
JobOutcome save_stego_image(AppState& state, JobHost& host, const Image& image,
                            const std::string& path, SaveFormat format, const SaveLook& look = {}) {
    host.set_status_text(kStatusEncodingImage);
    const SaveProgress until_aborted = [phase = save_phase(state)](int64_t done, int64_t total) {
        return report_phase_progress(phase, done, total);
    };
    SaveError error = SaveError::None;
    int system_error = 0;
    if (save_image(image, path, format, until_aborted, &error, &system_error, look))
        return JobOutcome::Success;
    if (error == SaveError::Stopped)
        return JobOutcome::Aborted;
    host.show_message(kTitleError, save_error_message(error, system_error), MessageIcon::Error);
    return JobOutcome::Failed;
}

JobOutcome encode_steps(AppState& state, JobHost& host, const JobSettings& settings) {
    // Saving over the carrier would replace the only copy of the picture.
    if (!settings.image_path.empty() && same_file(settings.image_path, settings.output_path))
        return fail(host, kMessageOutputIsCarrier);
    if (!state.current_image || !state.data_buffer || state.data_buffer->empty()) {
        return fail(host, kMessageNothingToEncode);
    }
    if (conversion_missing(state, settings))
        return fail(host, kMessageNoMemory);
    const std::vector<uint8_t>& source = chosen_source(state, settings);
    const uint8_t* payload = source.data();
    size_t payload_length = source.size();
    // The header records the length in 32 bits and the data files are far smaller; a larger
    // source cannot fit any image.
    if (static_cast<int64_t>(payload_length) > kMaxLayeredPayload) {
        return fail(host, kMessagePayloadTooBig);
    }
    const SaveFormat format = state.output_format;
    if (const char* refusal = room_refusal(state, settings, format, payload_length))
        return fail(host, refusal);
    if (settings.strong) {
        ImagePtr stego;
        SaveLook look;
        const ProgressPhase phase = embed_phase(state);
        const bool compressed = settings.compress && state.compressed_buffer.has_value();
        const JobOutcome sealed =
            strong_embed_step(state, host, settings, format, payload, payload_length, compressed,
                              progress_callback_for(phase), stego, look);
        if (sealed != JobOutcome::Success)
            return sealed;
        return save_stego_image(state, host, *stego, settings.output_path, format, look);
    }

    // Encryption that cannot run is an error: embedding the data unencrypted when encryption
    // was asked for would expose it.
    ByteBuffer encrypted;
    if (settings.encrypt) {
        encrypted = run_cipher_step(host, settings, payload, payload_length, TaviDirection::Encrypt,
                                    &state.abort_requested);
        if (state.abort_requested.load() != 0)
            return JobOutcome::Aborted;
        if (!encrypted.ok())
            return fail(host, kMessageEncryptionFailed);
        payload = encrypted.data();
        payload_length = encrypted.size();
    }

    host.set_status_text(kStatusSteganographing);
    StegoContextPtr context = stego_create(settings.bits_per_color, settings.use_alpha);
    if (!context)
        return fail(host, kMessageNoMemory);
    // The room was checked before: an image that did not attach ran out of memory.
    if (!attach_current_image(*context, state))
        return fail(host, kMessageNoMemory);
    JobOutcome outcome =
        embed_payload(state, host, settings, *context, format, payload, payload_length, encrypted);
    if (outcome == JobOutcome::Success)
        outcome = save_stego_image(state, host, *context->image, settings.output_path, format);
    stego_free(context);
    return outcome;
}

}  // namespace

JobOutcome EncodeJob(AppState& state, JobHost& host) {
    return run_job_frame(state, host, nullptr, encode_steps);
}

}  // namespace corvane
