// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/early_strong_keys.h"

#include <system_error>

#include "jobs/passphrase.h"
#include "strong/strong_carrier.h"

namespace corvane {

EarlyStrongKeys::EarlyStrongKeys(std::string_view passphrase)
    : passphrase_(normalized_passphrase(passphrase)) {
    try {
        thread_ = std::thread([this] {
            SystemRandom random;
            (void)strong_prepare_keys(passphrase_.view(), kStrongFormatCost, random, prepared_);
            passphrase_.clear();
        });
    } catch (const std::system_error&) {
        passphrase_.clear();  // no thread: take() gives nothing and the job derives the keys
    }
}

EarlyStrongKeys::~EarlyStrongKeys() {
    wait();
}

void EarlyStrongKeys::wait() {
    if (thread_.joinable())
        thread_.join();
}

const StrongPreparedKeys* EarlyStrongKeys::take() {
    wait();
    if (taken_ || !prepared_.derived)
        return nullptr;
    taken_ = true;
    return &prepared_;
}

}  // namespace corvane
