// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces that the encode and decode jobs share: the frame around a job, settings hygiene and
// the cipher run.
// Internal to the jobs library; runs on the job's worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/stego_context.h"
#include "jobs/app_state.h"
#include "jobs/byte_buffer.h"
#include "jobs/job_host.h"
#include "jobs/job_outcome.h"
#include "jobs/job_settings.h"
#include "runtime/file_io.h"
#include "transforms/cipher/tavi.h"

namespace corvane {

// Data files are read up to kMaxDataFileSize, and the layers add less than this slack to them:
// a longer payload was never made by an encode, so no job runs the cipher over one.
inline constexpr int64_t kMaxLayeredPayload = kMaxDataFileSize + kTaviOutputSlack;

// The cipher stage of either job: digests the settings' key text (and, with CBC, the IV text)
// with SHA-512, shows "Encrypting data..." or "Decrypting data..." and runs the Tavi cipher of
// the settings' strength and mode in `direction` over `length` bytes of `input`, in chunks
// between which a raised `abort` flag (when given) stops it. Returns a sensitive buffer (wiped
// when released) holding the encrypted layer, length + 4 bytes, when encrypting, or the data
// under the layer, length - 4 bytes, when decrypting. Returns an empty buffer (ok() false),
// having shown no status, when `length` is 0, above kMaxLayeredPayload or (decrypting) 4 or
// less, or when the output memory, a digest or the cipher cannot be had; an empty buffer too
// when stopped.
[[nodiscard]] ByteBuffer run_cipher_step(JobHost& host, const JobSettings& settings,
                                         const uint8_t* input, size_t length,
                                         TaviDirection direction,
                                         const std::atomic<int64_t>* abort = nullptr);

// Whether `data` (`length` bytes, decrypted from `layer`, an encrypted layer of length + 4
// bytes) came out under the cipher settings of its encode: re-encrypting it with the settings
// gives back the layer exactly when the key, IV, strength and mode are right, because the cipher
// pads the last block with zeros and transforms each 32-bit word on its own. Words that hold only
// data come back whatever the settings; what tells is the last data word, whose padding bytes
// must decrypt to zero, and the layer's last 4 bytes, the cipher of the padding. Never false
// with the right settings. Wrong settings go unnoticed where these carry no information: always
// when `length` is a multiple of the block size (the last 4 bytes then lie past the last block
// and are zero whatever the key), about 1 in 256 times when it is one less; a wrong IV changes
// only the first block, so it shows only in data of one block. Runs in constant memory, in
// chunks whose size keeps the cipher's offset term in step. True as well when the check cannot
// run (no memory for its scratch block) or a raised `abort` flag stopped it.
[[nodiscard]] bool cipher_settings_match(const JobSettings& settings, const uint8_t* data,
                                         size_t length, const uint8_t* layer,
                                         const std::atomic<int64_t>* abort = nullptr);

// True when "Convert to 32-bit" is ticked but the image is not a 32-bit pixel image: the
// conversion ran out of memory, and a job on the unconverted image would hide data that the
// same settings cannot find again.
[[nodiscard]] bool conversion_missing(const AppState& state, const JobSettings& settings);

// Gives state.current_image to `context` (stego_adopt_image when state.job_takes_image, which
// leaves current_image null, else stego_attach_image's copy). False in the cases those refuse:
// no image, fewer than 256 pixels, or no memory for the copy (context.out_of_memory).
[[nodiscard]] bool attach_current_image(StegoContext& context, AppState& state);

using JobSteps = JobOutcome (*)(AppState& state, JobHost& host, const JobSettings& settings);

// The frame of either job: resets the abort flag and the progress, shows `opening_status` (when
// not null) and disables the controls, runs `steps` on the settings read from the host (whose
// key and IV texts wipe themselves afterwards), then enables the controls again, resets the
// progress and shows "Ready...".
[[nodiscard]] JobOutcome run_job_frame(AppState& state, JobHost& host, const char* opening_status,
                                       JobSteps steps);

}  // namespace corvane
