#include "jobs/job_steps.h"

#include "jobs/messages.h"
#include "transforms/cipher/sha512.h"

namespace corvane {

namespace {

bool digest_text(const std::string& text, Digest& digest) {
    if (text.size() > kSha512MaxInput)
        return false;
    return sha512_digest(reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<uint32_t>(text.size()),
                         digest.bytes.data()) == kSha512DigestSize;
}

}  // namespace

bool make_digests(const JobSettings& settings, Digest& key, Digest& iv) {
    if (!digest_text(settings.key_text, key))
        return false;
    return !settings.cbc || digest_text(settings.iv_text, iv);
}

TaviCipherPtr create_job_cipher(const JobSettings& settings, const Digest& key, const Digest& iv,
                                uint32_t direction) {
    return tavi_create(settings.strength, key.bytes.data(), kSha512DigestSize,
                       settings.cbc ? iv.bytes.data() : nullptr,
                       settings.cbc ? kSha512DigestSize : 0,
                       settings.cbc ? kTaviModeCbc : kTaviModeEcb, direction);
}

JobOutcome run_job_frame(AppState& state, JobHost& host, const char* opening_status,
                         JobSteps steps) {
    state.abort_requested.store(0);
    state.progress.store(0);
    if (opening_status != nullptr)
        host.set_status_text(opening_status);
    host.set_controls_enabled(false);

    JobSettings settings = host.read_settings();
    JobOutcome outcome;
    {
        SettingsWiper wiper(settings);
        outcome = steps(state, host, settings);
    }

    host.set_controls_enabled(true);
    state.progress.store(0);
    host.set_status_text(kStatusReady);
    host.set_progress_bar(0);
    return outcome;
}

}  // namespace corvane
