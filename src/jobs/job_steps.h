// Pieces that the encode and decode jobs share: the frame around a job, settings hygiene and
// the cipher run.
// Internal to the jobs library; runs on the job's worker thread.
#pragma once

#include <array>
#include <cstdint>

#include "jobs/app_state.h"
#include "jobs/byte_buffer.h"
#include "jobs/job_host.h"
#include "jobs/job_outcome.h"
#include "jobs/job_settings.h"
#include "transforms/cipher/tavi.h"

namespace corvane {

// Wipes the key and IV texts of a settings copy when the job is done with it.
class SettingsWiper {
  public:
    explicit SettingsWiper(JobSettings& settings) : settings_(settings) {}
    ~SettingsWiper() {
        secure_wipe(settings_.key_text);
        secure_wipe(settings_.iv_text);
    }
    SettingsWiper(const SettingsWiper&) = delete;
    SettingsWiper& operator=(const SettingsWiper&) = delete;

  private:
    JobSettings& settings_;
};

// A 64-byte key or IV digest that is wiped when it goes out of scope.
struct Digest {
    std::array<uint8_t, 64> bytes{};
    Digest() = default;
    ~Digest() { secure_wipe(bytes.data(), bytes.size()); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
};

// Fills `key` (and, with CBC, `iv`) with the SHA-512 digests of the settings' texts; false when
// a text is too long to digest.
bool make_digests(const JobSettings& settings, Digest& key, Digest& iv);

// The Tavi cipher of the settings' strength and mode keyed by the digests, for `direction`
// (kTaviEncrypt or kTaviDecrypt); none when it cannot be made.
TaviCipherPtr create_job_cipher(const JobSettings& settings, const Digest& key, const Digest& iv,
                                uint32_t direction);

using JobSteps = JobOutcome (*)(AppState& state, JobHost& host, const JobSettings& settings);

// The frame of either job: resets the abort flag and the progress, shows `opening_status` (when
// not null) and disables the controls, runs `steps` on the settings read from the host (whose
// key and IV texts are wiped afterwards), then enables the controls again, resets the progress
// and shows "Ready...".
JobOutcome run_job_frame(AppState& state, JobHost& host, const char* opening_status,
                         JobSteps steps);

}  // namespace corvane
