#include "jobs/job_steps.h"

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

}  // namespace corvane
