#include "strong/slot_sample.h"

#include <sodium.h>

#include <algorithm>
#include <new>

namespace corvane {

namespace {

// Picks worked out at once: their key stream takes 8 KiB on the stack.
constexpr int64_t kPiece = 4096;
constexpr int64_t kBlockBytes = 64;

}  // namespace

SlotSample::SlotSample(const std::array<uint8_t, kStrongKeySize>& placement_key, int64_t slot_count,
                       const std::vector<int64_t>& excluded, int64_t picks)
    : key_(placement_key), picks_(picks) {
    try {
        thresholds_ = excluded;
    } catch (const std::bad_alloc&) {
        return;
    }
    std::sort(thresholds_.begin(), thresholds_.end());
    for (size_t rank = 0; rank < thresholds_.size(); ++rank)
        thresholds_[rank] -= static_cast<int64_t>(rank);
    available_ = slot_count - static_cast<int64_t>(thresholds_.size());
    groups_ = (available_ + kSampleGroupSlots - 1) / kSampleGroupSlots;
    ok_ = picks_ >= 1 && picks_ <= available_ && sodium_init() >= 0;
}

int64_t SlotSample::group_start(int64_t group) const {
    return static_cast<int64_t>(static_cast<uint64_t>(group) * static_cast<uint64_t>(available_) /
                                static_cast<uint64_t>(groups_));
}

int64_t SlotSample::first_pick(int64_t group) const {
    return static_cast<int64_t>(static_cast<uint64_t>(group_start(group)) *
                                static_cast<uint64_t>(picks_) / static_cast<uint64_t>(available_));
}

SlotSample::Group SlotSample::group(int64_t index) const {
    Group group;
    group.index = index;
    group.first = group_start(index);
    group.size = group_start(index + 1) - group.first;
    group.first_pick = first_pick(index);
    group.combs = first_pick(index + 1) - group.first_pick;
    if (group.combs > 0) {
        group.whole = group.size / group.combs;
        group.rest = group.size % group.combs;
    }
    const auto begin = std::upper_bound(thresholds_.begin(), thresholds_.end(), group.first);
    const auto end = std::upper_bound(begin, thresholds_.end(), group.first + group.size - 1);
    group.offset = begin - thresholds_.begin();
    group.inside = thresholds_.data() + group.offset;
    group.inside_end = thresholds_.data() + (end - thresholds_.begin());
    return group;
}

void SlotSample::slots_of(int64_t first, int64_t count, int64_t* slots) const {
    // The group of the first pick: the last group whose first pick is not after it.
    int64_t low = 0;
    int64_t high = groups_ - 1;
    while (low < high) {
        const int64_t middle = (low + high + 1) / 2;
        if (first_pick(middle) <= first)
            low = middle;
        else
            high = middle - 1;
    }
    Group current = group(low);

    const unsigned char nonce[crypto_stream_xchacha20_NONCEBYTES] = {1};
    alignas(64) unsigned char stream[kPiece * 2 + kBlockBytes];
    for (int64_t done = 0; done < count;) {
        const int64_t piece = std::min(kPiece, count - done);
        // From the block that holds the piece's first word to the one that holds its last.
        const int64_t position = (first + done) * 2;
        const int64_t skip = position % kBlockBytes;
        const auto bytes =
            static_cast<size_t>((skip + piece * 2 + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
        std::fill(stream, stream + bytes, 0);
        crypto_stream_xchacha20_xor_ic(stream, stream, bytes, nonce,
                                       static_cast<uint64_t>(position / kBlockBytes), key_.data());
        const unsigned char* words = stream + skip;
        int64_t* out = slots + done;
        for (int64_t i = 0; i < piece;) {
            const int64_t pick = first + done + i;
            while (pick >= current.first_pick + current.combs)
                current = group(current.index + 1);
            // The picks of this piece in this group, with the group's figures in locals.
            const int64_t run = std::min(piece - i, current.first_pick + current.combs - pick);
            const int64_t first_comb = pick - current.first_pick;
            const int64_t combs = current.combs;
            const auto whole = static_cast<uint64_t>(current.whole);
            const int64_t rest = current.rest;
            const int64_t base = current.first;
            const unsigned char* word = words + 2 * i;
            for (int64_t r = 0; r < run; ++r, word += 2) {
                const int64_t comb = first_comb + r;
                const uint64_t random = uint64_t{word[0]} | uint64_t{word[1]} << 8;
                const uint64_t size = whole + (comb < rest ? 1 : 0);
                out[i + r] = base + comb + combs * static_cast<int64_t>((random * size) >> 16);
            }
            // Numbers to slots: past the excluded slots below the group, and inside it.
            for (int64_t r = 0; r < run; ++r) {
                int64_t& slot = out[i + r];
                const int64_t number = slot;
                slot += current.offset;
                for (const int64_t* t = current.inside; t != current.inside_end && *t <= number;
                     ++t) {
                    ++slot;
                }
            }
            i += run;
        }
        done += piece;
    }
    sodium_memzero(stream, sizeof stream);
}

}  // namespace corvane
