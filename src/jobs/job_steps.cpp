// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/job_steps.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "jobs/messages.h"
#include "transforms/cipher/sha512.h"

namespace corvane {

namespace {

// A 64-byte key or IV digest that is wiped when it goes out of scope.
struct Digest {
    std::array<uint8_t, kSha512DigestSize> bytes{};
    Digest() = default;
    ~Digest() { secure_wipe(bytes.data(), bytes.size()); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
};

bool digest_text(const SecretString& text, Digest& digest) {
    if (text.size() > kSha512MaxInput)
        return false;
    return sha512_digest(text.bytes(), static_cast<uint32_t>(text.size()), digest.bytes.data()) ==
           kSha512DigestSize;
}

// Fills `key` (and, with CBC, `iv`) with the SHA-512 digests of the settings' texts; false when
// a text is too long to digest.
bool make_digests(const JobSettings& settings, Digest& key, Digest& iv) {
    if (!digest_text(settings.key_text, key))
        return false;
    return !settings.cbc || digest_text(settings.iv_text, iv);
}

// Chunks the cipher runs in: a multiple of 256 bytes, since each call restarts the offset term,
// which only uses the offset's low 8 bits, and every block size divides 256. Small enough that
// a stop is seen within a millisecond or two.
constexpr size_t kCipherChunk = size_t{1} << 20;

bool stopped(const std::atomic<int64_t>* abort) {
    return abort != nullptr && abort->load(std::memory_order_relaxed) != 0;
}

TaviCipherPtr make_cipher(const JobSettings& settings, TaviDirection direction, Digest& key,
                          Digest& iv) {
    return tavi_create(settings.strength, key.bytes.data(), kSha512DigestSize,
                       settings.cbc ? iv.bytes.data() : nullptr,
                       settings.cbc ? kSha512DigestSize : 0,
                       settings.cbc ? TaviMode::Cbc : TaviMode::Ecb, direction);
}

}  // namespace

ByteBuffer run_cipher_step(JobHost& host, const JobSettings& settings, const uint8_t* input,
                           size_t length, TaviDirection direction,
                           const std::atomic<int64_t>* abort) {
    const bool encrypt = direction == TaviDirection::Encrypt;
    if (length == 0 || static_cast<int64_t>(length) > kMaxLayeredPayload ||
        (!encrypt && length <= kEncryptedLayerExtra)) {
        return {};
    }
    // The cipher writes whole blocks, hence the slack; the layer keeps every word that carries
    // an input byte.
    ByteBuffer output = ByteBuffer::zeroed(length + kTaviOutputSlack, true);
    if (!output.ok())
        return {};
    Digest key;
    Digest iv;
    if (!make_digests(settings, key, iv))
        return {};
    host.set_status_text(encrypt ? kStatusEncrypting : kStatusDecrypting);
    TaviCipherPtr cipher = make_cipher(settings, direction, key, iv);
    if (!cipher)
        return {};
    // Key evolution and chaining carry over from one call to the next.
    for (size_t done = 0; done < length;) {
        const size_t chunk = std::min(kCipherChunk, length - done);
        if (stopped(abort) || !tavi_process(*cipher, input + done, output.data() + done,
                                            static_cast<uint32_t>(chunk), output.size() - done)) {
            return {};
        }
        done += chunk;
    }
    output.shrink(encrypt ? length + kEncryptedLayerExtra : length - kEncryptedLayerExtra);
    return output;
}

bool cipher_settings_match(const JobSettings& settings, const uint8_t* data, size_t length,
                           const uint8_t* layer, const std::atomic<int64_t>* abort) {
    // Chunks of 64 KiB keep the scratch block small and in the cache.
    constexpr size_t kChunk = size_t{64} << 10;
    static_assert(kChunk % 256 == 0);
    if (length == 0 || static_cast<int64_t>(length) > kMaxLayeredPayload)
        return true;
    ByteBuffer scratch = ByteBuffer::zeroed(kChunk + kTaviOutputSlack, true);
    Digest key;
    Digest iv;
    if (!scratch.ok() || !make_digests(settings, key, iv))
        return true;
    TaviCipherPtr cipher = make_cipher(settings, TaviDirection::Encrypt, key, iv);
    if (!cipher)
        return true;
    size_t done = 0;
    size_t last = 0;
    while (done < length) {
        last = std::min(kChunk, length - done);
        if (stopped(abort) || !tavi_process(*cipher, data + done, scratch.data(),
                                            static_cast<uint32_t>(last), scratch.size())) {
            return true;
        }
        done += last;
    }
    // The last chunk's cipher, through the 4 bytes past the data.
    return std::memcmp(scratch.data(), layer + (length - last), last + kEncryptedLayerExtra) == 0;
}

bool conversion_missing(const AppState& state, const JobSettings& settings) {
    const Image* image = state.current_image.get();
    // The strong mode takes the picture as it is stored and converts nothing.
    return settings.convert32 && !settings.strong && image != nullptr &&
           (image->is_icon() || image->depth() != 32);
}

bool attach_current_image(StegoContext& context, AppState& state) {
    return state.job_takes_image ? stego_adopt_image(context, state.current_image) != 0
                                 : stego_attach_image(context, state.current_image.get()) != 0;
}

JobOutcome run_job_frame(AppState& state, JobHost& host, const char* opening_status,
                         JobSteps steps) {
    state.abort_requested.store(0);
    state.progress.store(0);
    if (opening_status != nullptr)
        host.set_status_text(opening_status);
    host.set_controls_enabled(false);

    JobOutcome outcome;
    {
        // The settings' secrets are wiped when this copy goes out of scope.
        const JobSettings settings = host.read_settings();
        outcome = steps(state, host, settings);
    }

    host.set_controls_enabled(true);
    state.progress.store(0);
    host.set_status_text(kStatusReady);
    host.set_progress_bar(0);
    return outcome;
}

}  // namespace corvane
