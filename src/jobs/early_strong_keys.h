// SPDX-License-Identifier: GPL-3.0-or-later
// The strong mode's key derivation started before the carrier is read.
//
// The command line knows the passphrase before it reads the picture. Argon2id takes about half a
// second on one core at the format's cost, and decoding a large PNG about as long on the other,
// so the two can overlap: the encode job then takes the keys ready (strong_embed_step) instead
// of deriving them itself. The window reads its carrier long before an encode and has no use
// for this.
//
// Keys are handed out once. A salt and its keys seal one picture: a second encode under the
// same ones would reuse the cipher's key and nonce, so take() gives nothing the second time, and
// the job then derives fresh keys as usual.
#pragma once

#include <memory>
#include <thread>

#include "common/secret_string.h"
#include "strong/strong_codec.h"

namespace corvane {

class EarlyStrongKeys {
  public:
    // Starts the derivation on a thread of its own: the salt from the system's random source,
    // the passphrase brought to NFC as the encode job does, the format's cost.
    explicit EarlyStrongKeys(std::string_view passphrase);
    // Waits for the derivation; the keys are wiped with the object.
    ~EarlyStrongKeys();
    EarlyStrongKeys(const EarlyStrongKeys&) = delete;
    EarlyStrongKeys& operator=(const EarlyStrongKeys&) = delete;

    // Waits for the derivation and hands the keys out, the first time only: null after that,
    // and null when the derivation could not run (memory) or the thread could not start.
    [[nodiscard]] const StrongPreparedKeys* take();

  private:
    void wait();

    SecretString passphrase_;
    StrongPreparedKeys prepared_;
    std::thread thread_;
    bool taken_ = false;
};

}  // namespace corvane
