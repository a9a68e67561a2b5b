// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/passphrase.h"

#include <utf8proc.h>

#include <cstdlib>
#include <new>

#include "common/secure_wipe.h"

namespace corvane {

SecretString normalized_passphrase(std::string_view passphrase) {
    if (passphrase.empty())
        return SecretString();
    utf8proc_uint8_t* normalized = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(passphrase.data()),
                     static_cast<utf8proc_ssize_t>(passphrase.size()), &normalized,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0 || normalized == nullptr) {
        std::free(normalized);
        return SecretString(passphrase);
    }
    SecretString text;
    try {
        text.assign(std::string_view(reinterpret_cast<const char*>(normalized),
                                     static_cast<size_t>(length)));
    } catch (const std::bad_alloc&) {
        text = SecretString();
    }
    secure_wipe(normalized, static_cast<size_t>(length));
    std::free(normalized);
    return text.empty() ? SecretString(passphrase) : text;
}

}  // namespace corvane
