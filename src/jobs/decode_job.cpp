// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/decode_job.h"

#include <algorithm>

#include "engine/embedding.h"
#include "engine/stego_context.h"
#include "jobs/byte_buffer.h"
#include "jobs/job_steps.h"
#include "jobs/messages.h"
#include "jobs/progress.h"
#include "jobs/room.h"
#include "jobs/strong_step.h"
#include "runtime/file_io.h"
#include "transforms/compression/compressed_layer.h"

namespace corvane {

namespace {

// The job's current buffer: the extracted payload first, then each stage's result. A stage's
// input is released as soon as its output replaces it.
class StageBuffer {
  public:
    explicit StageBuffer(std::vector<uint8_t> extracted) : extracted_(std::move(extracted)) {}

    const uint8_t* data() const { return owned_.ok() ? owned_.data() : extracted_.data(); }
    size_t size() const { return owned_.ok() ? owned_.size() : extracted_.size(); }

    void replace(ByteBuffer next) {
        owned_ = std::move(next);
        std::vector<uint8_t>().swap(extracted_);
    }

  private:
    std::vector<uint8_t> extracted_;
    ByteBuffer owned_;
};

void say(JobHost& host, const std::string& message) {
    host.show_message(kTitleError, message, MessageIcon::Error);
}

enum class DecryptResult { Done, Skipped, TooShort, WrongSettings, Stopped };

// Undoes the encrypted layer. TooShort when the payload cannot hold one (4 bytes or fewer): the
// caller then takes the malformed-data path. Skipped when a buffer or cipher cannot be made
// (no memory), Stopped when the abort flag was raised. WrongSettings when re-encrypting the result
// does not give back the layer.
DecryptResult decrypt_stage(AppState& state, JobHost& host, const JobSettings& settings,
                            StageBuffer& current) {
    if (current.size() <= kEncryptedLayerExtra)
        return DecryptResult::TooShort;
    ByteBuffer decrypted = run_cipher_step(host, settings, current.data(), current.size(),
                                           TaviDirection::Decrypt, &state.abort_requested);
    if (state.abort_requested.load() != 0)
        return DecryptResult::Stopped;
    if (!decrypted.ok())
        return DecryptResult::Skipped;
    if (!cipher_settings_match(settings, decrypted.data(), decrypted.size(), current.data(),
                               &state.abort_requested)) {
        return DecryptResult::WrongSettings;
    }
    if (state.abort_requested.load() != 0)
        return DecryptResult::Stopped;
    current.replace(std::move(decrypted));
    return DecryptResult::Done;
}

// Undoes the compressed layer; on failure says which and keeps the buffer as it is. True when
// the stage succeeded.
bool uncompress_stage(JobHost& host, StageBuffer& current) {
    host.set_status_text(kStatusUncompressing);
    if (current.size() < 4) {
        say(host, kMessageMalformedData);
        return false;
    }
    const int32_t length = uncompressed_size(current.data());
    if (length < 1) {
        say(host, kMessageMalformedData);
        return false;
    }
    // No encode ever records more than a data file can hold; a larger word is a damaged or
    // foreign stream, not a reason to reserve gigabytes.
    if (length > kMaxDataFileSize) {
        say(host, kMessageDecompressionError);
        return false;
    }
    ByteBuffer unpacked =
        ByteBuffer::zeroed(static_cast<size_t>(length) + kCompressedLayerSlack, true);
    if (!unpacked.ok()) {
        say(host, kMessageAllocationError);
        return false;
    }
    const int32_t produced =
        unpack_compressed_layer(current.data(), current.size(), unpacked.data(), unpacked.size());
    if (produced < 1 || produced > length + kUnpackSlack) {
        say(host, kMessageDecompressionError);
        return false;
    }
    unpacked.shrink(static_cast<size_t>(produced));
    current.replace(std::move(unpacked));
    return true;
}

// Writes the decoded bytes to the sink or the output file; `stage_failed` makes a complete
// write a partial one.
JobOutcome deliver(const AppState& state, JobHost& host, const JobSettings& settings,
                   const StageBuffer& current, bool stage_failed) {
    // A stop during uncompression is honoured before anything is written.
    if (state.abort_requested.load() != 0)
        return JobOutcome::Aborted;
    host.set_status_text(kStatusWritingOutput);
    if (DecodedDataSink* sink = host.decoded_data_sink()) {
        if (!sink->deliver(current.data(), current.size()))
            return JobOutcome::Failed;
        host.data_written(static_cast<int64_t>(current.size()));
        return stage_failed ? JobOutcome::PartialWrite : JobOutcome::Success;
    }
    AtomicFile output;
    if (const FileStatus opened = output.open(settings.output_path); !opened) {
        say(host, with_system_reason(kMessageCannotOpenOutput, opened.error()));
        return JobOutcome::Failed;
    }
    // In pieces, so that closing the window or Ctrl-C stops a large write; the file is then
    // discarded unnamed.
    constexpr size_t kPiece = size_t{4} << 20;
    for (size_t done = 0; done < current.size();) {
        if (state.abort_requested.load() != 0)
            return JobOutcome::Aborted;
        const size_t piece = std::min(kPiece, current.size() - done);
        if (const FileStatus written = output.write(current.data() + done, piece); !written) {
            say(host, with_system_reason(kMessageWriteFailed, written.error()));
            return JobOutcome::Failed;
        }
        done += piece;
    }
    if (state.abort_requested.load() != 0)
        return JobOutcome::Aborted;
    if (const FileStatus committed = output.commit(); !committed) {
        say(host, with_system_reason(kMessageWriteFailed, committed.error()));
        return JobOutcome::Failed;
    }
    host.data_written(static_cast<int64_t>(current.size()));
    return stage_failed ? JobOutcome::PartialWrite : JobOutcome::Success;
}

// The strong mode: the opened payload is authentic, so only the compressed layer remains.
// The compression choice comes from inside the sealed data, never from the settings.
JobOutcome decode_strong(AppState& state, JobHost& host, const JobSettings& settings) {
    StrongContents opened;
    const JobOutcome outcome = strong_extract_step(state, host, settings, opened);
    if (outcome != JobOutcome::Success)
        return outcome;
    StageBuffer current(std::move(opened.data));
    const bool stage_failed = opened.compressed && !uncompress_stage(host, current);
    return deliver(state, host, settings, current, stage_failed);
}

JobOutcome decode_steps(AppState& state, JobHost& host, const JobSettings& settings) {
    // Writing over the carrier would destroy it, for good when the settings are wrong.
    if (host.decoded_data_sink() == nullptr && !settings.image_path.empty() &&
        same_file(settings.image_path, settings.output_path)) {
        say(host, kMessageOutputIsImage);
        return JobOutcome::Failed;
    }
    if (conversion_missing(state, settings)) {
        say(host, kMessageNoMemory);
        return JobOutcome::Failed;
    }
    // An image that houses nothing in this mode holds nothing to find.
    if (state.current_image && !state.current_image->is_icon() &&
        room_for(settings, state).capacity == 0) {
        say(host, kMessageImageTooSmall);
        return JobOutcome::Failed;
    }
    if (settings.strong)
        return decode_strong(state, host, settings);
    std::vector<uint8_t> extracted;
    int found = 0;
    bool out_of_memory = true;
    {
        StegoContextPtr context = stego_create(settings.bits_per_color, settings.use_alpha);
        if (context) {
            // An image too small to hold a payload has none; no copy for want of memory says so.
            if (attach_current_image(*context, state)) {
                stego_set_progress_callback(*context, progress_callback_for(state));
                found = stego_extract(*context, extracted);
            }
            out_of_memory = context->out_of_memory;
            // The image copy is not needed past the extraction.
            stego_free(context);
        }
    }
    if (state.abort_requested.load() != 0)
        return JobOutcome::Aborted;
    // Running out of memory is not the absence of a payload.
    if (!found && out_of_memory) {
        say(host, kMessageNoMemory);
        return JobOutcome::Failed;
    }
    if (!found || extracted.empty()) {
        say(host, kMessageNoSteganography);
        return JobOutcome::Failed;
    }

    StageBuffer current(std::move(extracted));
    bool stage_failed = false;
    if (settings.encrypt) {
        switch (decrypt_stage(state, host, settings, current)) {
            case DecryptResult::Done:
                break;
            case DecryptResult::Skipped:
                // Writing the still encrypted bytes would look like success.
                say(host, kMessageNoMemory);
                return JobOutcome::Failed;
            case DecryptResult::TooShort:
                say(host, kMessageMalformedData);
                stage_failed = true;
                break;
            case DecryptResult::WrongSettings:
                say(host, kMessageWrongCipherSettings);
                return JobOutcome::Failed;
            case DecryptResult::Stopped:
                return JobOutcome::Aborted;
        }
    }
    if (settings.compress && !stage_failed && !uncompress_stage(host, current)) {
        stage_failed = true;
    }
    return deliver(state, host, settings, current, stage_failed);
}

}  // namespace

JobOutcome DecodeJob(AppState& state, JobHost& host) {
    return run_job_frame(state, host, kStatusDesteganographing, decode_steps);
}

}  // namespace corvane
