// SPDX-License-Identifier: GPL-3.0-or-later
#include "strong/strong_codec.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <thread>
#include <utility>

#include "common/byte_order.h"
#include "common/huge_pages.h"
#include "common/secret_string.h"
#include "common/secure_wipe.h"
#include "common/worker_threads.h"
#include "strong/hill_cost.h"
#include "strong/slot_order.h"
#include "strong/stc.h"

namespace corvane {

namespace {

constexpr int64_t kSaltBits = 8 * int64_t{kStrongSaltSize};
constexpr int64_t kSealedLengthSize = kStrongLengthSize + kStrongTagSize;
constexpr int64_t kLengthBits = 8 * kSealedLengthSize;
// The salt and the length go in at 1/64 of a bit per value, in at most a sixteenth of the
// picture.
constexpr int64_t kMostSaltValues = 64 * kSaltBits;
constexpr int64_t kMostLengthValues = 64 * kLengthBits;
constexpr int64_t kPlaceShare = 16;
// A change whose sign agrees with the changes already made around it (and in its pixel's other
// channels) costs this much less.
constexpr float kAgreement = 9.0f;
constexpr float kLeastCost = 1.0e-6f;
// Per pass: 8 bytes for the multiplier, 8 for the offset, 255 words of the shuffle, 64 bytes of
// code columns.
constexpr size_t kShuffleWords = 255;
constexpr size_t kPassStreamBytes = 16 + 4 * kShuffleWords + kStcColumns;
constexpr uint8_t kFlagCompressed = 1;

static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kStrongTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kStrongKeySize);

using Key = std::array<uint8_t, kStrongKeySize>;
using Nonce = std::array<uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES>;

// Each key seals exactly two messages (the salt is new for every image), so fixed nonces that
// differ between the two are enough.
constexpr Nonce kLengthNonce = {};
constexpr Nonce kDataNonce = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The salt's places and code are public: the stream of the all-zero key.
constexpr Key kPublicKey = {};

enum StreamPurpose : uint8_t { kPlaceOrder = 0, kCodeColumns = 1, kPassWalk = 2 };

StreamNonce stream_nonce(StreamPurpose purpose, int pass) {
    StreamNonce nonce{};
    nonce[0] = purpose;
    nonce[1] = static_cast<uint8_t>(pass);
    return nonce;
}

// A pass: the values of one channel at the pixels of one of the four interleaved quarters,
// (x0 + 2a, row0 + 2b), in picture order.
struct Pass {
    int channel = 0;
    int64_t x0 = 0;
    int64_t row0 = 0;
    int64_t columns = 0;
    int64_t rows = 0;
    int64_t salt = 0;    // salt places in the pass
    int64_t length = 0;  // length places in the pass

    int64_t size() const { return columns * rows; }
    int64_t data() const { return size() - salt - length; }
    int64_t x_of(int64_t element) const { return x0 + 2 * (element % columns); }
    int64_t row_of(int64_t element) const { return row0 + 2 * (element / columns); }
};

constexpr int kGrayOrder[] = {0};
constexpr int kColourOrder[] = {1, 2, 0};  // green, red, blue
constexpr int64_t kQuarters[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};

struct Geometry {
    int64_t width = 0;
    int64_t height = 0;
    int values = 0;
    std::vector<Pass> passes;
    int64_t salt_values = 0;
    int64_t length_values = 0;
    int64_t data_values = 0;
    bool ok = false;

    int pass_count() const { return static_cast<int>(passes.size()); }

    // Data bits before pass p and in it, for D data bits in all.
    int64_t first_bit(int p, int64_t bits) const {
        int64_t before = 0;
        for (int q = 0; q < p; ++q)
            before += passes[static_cast<size_t>(q)].data();
        return bits * before / data_values;
    }
    int64_t bits_of(int p, int64_t bits) const {
        return first_bit(p + 1, bits) - first_bit(p, bits);
    }

    bool fits(int64_t bits) const {
        for (int p = 0; p < pass_count(); ++p) {
            if (2 * bits_of(p, bits) > passes[static_cast<size_t>(p)].data())
                return false;
        }
        return true;
    }

    // Most data bits: no pass above half a bit per value.
    int64_t most_bits() const {
        int64_t bits = data_values / 2;
        while (bits > 0 && !fits(bits))
            --bits;
        return bits;
    }
};

Geometry geometry_of(int64_t width, int64_t height, int values) {
    Geometry g;
    if (width < kStrongMinSide || height < kStrongMinSide || width > kMaxImageSide ||
        height > kMaxImageSide || width * height > kMaxImagePixels ||
        width * height * values < kStrongMinValues) {
        return g;
    }
    g.width = width;
    g.height = height;
    g.values = values;
    const int64_t all = width * height * values;
    g.salt_values = std::min(kMostSaltValues, all / kPlaceShare);
    g.length_values = std::min(kMostLengthValues, all / kPlaceShare);
    const int* order = values == 1 ? kGrayOrder : kColourOrder;
    for (int c = 0; c < values; ++c) {
        for (const auto& quarter : kQuarters) {
            Pass pass;
            pass.channel = order[c];
            pass.x0 = quarter[0];
            pass.row0 = quarter[1];
            pass.columns = (width - pass.x0 + 1) / 2;
            pass.rows = (height - pass.row0 + 1) / 2;
            g.passes.push_back(pass);
        }
    }
    const int64_t count = g.pass_count();
    for (int64_t p = 0; p < count; ++p) {
        Pass& pass = g.passes[static_cast<size_t>(p)];
        pass.salt = g.salt_values / count + (p < g.salt_values % count ? 1 : 0);
        pass.length = g.length_values / count + (p < g.length_values % count ? 1 : 0);
        if (pass.data() < 2)
            return g;
        g.data_values += pass.data();
    }
    g.ok = true;
    return g;
}

// Zero-filled bytes that are wiped when released: a SecretString of the size.
class SecretBytes {
  public:
    bool allocate(size_t size) {
        static const char kZeros[4096] = {};
        try {
            text_.reserve(size);
            while (text_.size() < size)
                text_.append(kZeros, std::min(sizeof kZeros, size - text_.size()));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(text_.data()); }
    const uint8_t* data() const { return text_.bytes(); }
    size_t size() const { return text_.size(); }

  private:
    SecretString text_;
};

bool bit_at(const uint8_t* bytes, int64_t k) {
    return (bytes[k >> 3] >> (k & 7)) & 1;
}

// Bits first .. first + count - 1 of `from` into bits 0 .. count - 1 of `to` (zeroed by the
// caller), or the other way round.
void take_bits(const uint8_t* from, int64_t first, int64_t count, uint8_t* to) {
    for (int64_t k = 0; k < count; ++k) {
        if (bit_at(from, first + k))
            to[k >> 3] = static_cast<uint8_t>(to[k >> 3] | (1u << (k & 7)));
    }
}
void put_bits(const uint8_t* from, int64_t count, uint8_t* to, int64_t first) {
    for (int64_t k = 0; k < count; ++k) {
        if (bit_at(from, k)) {
            const int64_t at = first + k;
            to[at >> 3] = static_cast<uint8_t>(to[at >> 3] | (1u << (at & 7)));
        }
    }
}

// The places of the salt and the length in each pass, as element numbers of the pass.
struct PassPlaces {
    std::vector<int64_t> salt;      // salt place t of the pass, t = 0 .. pass.salt - 1
    std::vector<int64_t> length;    // length place t
    std::vector<int64_t> excluded;  // both, sorted
    PassPlaces() = default;
    PassPlaces(const PassPlaces&) = default;
    PassPlaces& operator=(const PassPlaces&) = default;
    // The length's places come from the key.
    ~PassPlaces() {
        secure_wipe(length.data(), length.size() * sizeof(int64_t));
        secure_wipe(excluded.data(), excluded.size() * sizeof(int64_t));
    }
};

// The salt's places (public) and, with a key, the length's (keyed; they skip the salt's).
bool find_places(const Geometry& g, const Key* placement, std::vector<PassPlaces>& places) {
    try {
        places.assign(g.passes.size(), {});
        for (int p = 0; p < g.pass_count(); ++p) {
            const Pass& pass = g.passes[static_cast<size_t>(p)];
            PassPlaces& at = places[static_cast<size_t>(p)];
            const SlotOrder salt_order(kPublicKey, stream_nonce(kPlaceOrder, p), pass.size());
            if (!salt_order.ok())
                return false;
            for (int64_t t = 0; t < pass.salt; ++t)
                at.salt.push_back(
                    static_cast<int64_t>(salt_order.permute(static_cast<uint64_t>(t))));
            at.excluded = at.salt;
            std::sort(at.excluded.begin(), at.excluded.end());
            if (placement == nullptr)
                continue;
            const SlotOrder length_order(*placement, stream_nonce(kPlaceOrder, p), pass.size());
            if (!length_order.ok())
                return false;
            std::vector<int64_t> salt_sorted = at.excluded;
            for (uint64_t t = 0; static_cast<int64_t>(at.length.size()) < pass.length; ++t) {
                const auto element = static_cast<int64_t>(length_order.permute(t));
                if (!std::binary_search(salt_sorted.begin(), salt_sorted.end(), element))
                    at.length.push_back(element);
            }
            at.excluded.insert(at.excluded.end(), at.length.begin(), at.length.end());
            std::sort(at.excluded.begin(), at.excluded.end());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The keyed order of a pass's data values: value i (counted in picture order, the salt's and
// the length's places left out) goes to code position
//   j = (a * s(i) + b) mod n,
// where s shuffles each whole run of 256 values by a keyed table and leaves the last, shorter
// run as it is, and a (coprime to n, between n / 4 and 3n / 4) and b are keyed. Worked out one
// value after the other with additions only.
class PassWalk {
  public:
    PassWalk(const uint8_t* stream, int64_t n) : n_(n) {
        const uint64_t half = static_cast<uint64_t>(std::max<int64_t>(1, n / 2));
        int64_t a = n / 4 + static_cast<int64_t>(load_le64(stream) % half);
        while (std::gcd(a, n) != 1)
            a = a + 1 >= n ? 1 : a + 1;
        a_ = a;
        b_ = static_cast<int64_t>(load_le64(stream + 8) % static_cast<uint64_t>(n));
        std::array<uint32_t, 256> table;
        struct Wipe {
            std::array<uint32_t, 256>& table;
            ~Wipe() { secure_wipe(table.data(), sizeof table); }
        } wipe{table};
        for (uint32_t u = 0; u < 256; ++u)
            table[u] = u;
        // Fisher-Yates from the top: word w picks the partner of place 255 - w.
        for (size_t w = 0; w < kShuffleWords; ++w) {
            const uint32_t top = static_cast<uint32_t>(255 - w);
            const uint32_t pick = load_le32(stream + 16 + 4 * w) % (top + 1);
            std::swap(table[top], table[pick]);
        }
        for (uint32_t u = 0; u < 256; ++u) {
            unshuffled_[table[u]] = static_cast<uint8_t>(u);
            shuffled_[u] = static_cast<int64_t>(static_cast<uint64_t>(a_) * table[u] %
                                                static_cast<uint64_t>(n_));
            straight_[u] =
                static_cast<int64_t>(static_cast<uint64_t>(a_) * u % static_cast<uint64_t>(n_));
        }
        run_step_ =
            static_cast<int64_t>(static_cast<uint64_t>(a_) * 256 % static_cast<uint64_t>(n_));
        a_inverse_ = inverse_mod(a_, n_);
        whole_runs_ = n_ / 256;
        seek(0);
    }

    void seek(int64_t i) {
        run_ = i / 256;
        place_ = i % 256;
        base_ = static_cast<int64_t>(
            (static_cast<uint64_t>(a_) * static_cast<uint64_t>(256 * run_ % n_) +
             static_cast<uint64_t>(b_)) %
            static_cast<uint64_t>(n_));
    }

    PassWalk(const PassWalk&) = delete;
    PassWalk& operator=(const PassWalk&) = delete;
    ~PassWalk() {
        secure_wipe(shuffled_, sizeof shuffled_);
        secure_wipe(straight_, sizeof straight_);
        secure_wipe(&a_, sizeof a_);
        secure_wipe(&b_, sizeof b_);
        secure_wipe(unshuffled_, sizeof unshuffled_);
        secure_wipe(&a_inverse_, sizeof a_inverse_);
    }

    // The data value that goes to code position j (below n): the walk run backwards,
    // s(i) = (j - b) / a mod n, then the run's shuffle undone.
    int64_t value_at(int64_t j) const {
        const uint64_t n = static_cast<uint64_t>(n_);
        const uint64_t shifted = static_cast<uint64_t>(j >= b_ ? j - b_ : j - b_ + n_);
        const auto s = static_cast<int64_t>(shifted * static_cast<uint64_t>(a_inverse_) % n);
        const int64_t run = s / 256;
        return run < whole_runs_ ? 256 * run + unshuffled_[s % 256] : s;
    }

    int64_t next() {
        const int64_t* offsets = run_ < whole_runs_ ? shuffled_ : straight_;
        int64_t j = base_ + offsets[place_];
        if (j >= n_)
            j -= n_;
        if (++place_ == 256) {
            place_ = 0;
            ++run_;
            base_ += run_step_;
            if (base_ >= n_)
                base_ -= n_;
        }
        return j;
    }

  private:
    // The x with a x = 1 mod n, for a coprime to n.
    static int64_t inverse_mod(int64_t a, int64_t n) {
        int64_t r0 = n, r1 = a % n, t0 = 0, t1 = 1;
        while (r1 != 0) {
            const int64_t q = r0 / r1;
            r0 = std::exchange(r1, r0 - q * r1);
            t0 = std::exchange(t1, t0 - q * t1);
        }
        return t0 < 0 ? t0 + n : t0 % n;
    }

    int64_t n_;
    int64_t a_ = 1;
    int64_t a_inverse_ = 1;
    uint8_t unshuffled_[256] = {};
    int64_t b_ = 0;
    int64_t shuffled_[256];
    int64_t straight_[256];
    int64_t run_step_ = 0;
    int64_t whole_runs_ = 0;
    int64_t run_ = 0;
    int64_t place_ = 0;
    int64_t base_ = 0;
};

// A pass's key stream, wiped when released.
struct PassStream {
    std::array<uint8_t, kPassStreamBytes> bytes;
    PassStream(const Key& placement, int pass) {
        const StreamNonce nonce = stream_nonce(kPassWalk, pass);
        crypto_stream_xchacha20(bytes.data(), bytes.size(), nonce.data(), placement.data());
    }
    ~PassStream() { secure_wipe(bytes.data(), bytes.size()); }
    PassStream(const PassStream&) = delete;
    PassStream& operator=(const PassStream&) = delete;
    const uint8_t* data() const { return bytes.data(); }
};

StcCode code_of(const Key& key) {
    uint8_t bytes[kStcColumns];
    const StreamNonce nonce = stream_nonce(kCodeColumns, 0);
    crypto_stream_xchacha20(bytes, sizeof bytes, nonce.data(), key.data());
    StcCode code = stc_code_from(bytes);
    secure_wipe(bytes, sizeof bytes);
    return code;
}

int thread_count() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// The places' values in code order: salt or length place k is place k / P of pass k mod P.
template <typename Visit>
void visit_places(const Geometry& g, const std::vector<PassPlaces>& places, bool salt,
                  int64_t count, const Visit& visit) {
    const int64_t passes = g.pass_count();
    for (int64_t k = 0; k < count; ++k) {
        const size_t p = static_cast<size_t>(k % passes);
        const Pass& pass = g.passes[p];
        const std::vector<int64_t>& list = salt ? places[p].salt : places[p].length;
        const int64_t element = list[static_cast<size_t>(k / passes)];
        visit(k, pass, pass.x_of(element), pass.row_of(element));
    }
}

// The parities of the first `used` places of the given kind, into `syndrome`.
void add_place_parities(const StrongCarrier& carrier, const Geometry& g,
                        const std::vector<PassPlaces>& places, bool salt, int64_t used,
                        StcSyndrome& syndrome) {
    visit_places(g, places, salt, used, [&](int64_t k, const Pass& pass, int64_t x, int64_t row) {
        syndrome.add_bit(k, carrier.value(x, row, pass.channel) & 1u);
    });
}

// XORs `bits` message bits into a code's target, which then holds what the changes must flip.
void add_message(const uint8_t* message, int64_t bits, uint8_t* target) {
    for (int64_t k = 0; k < bits; ++k) {
        if (bit_at(message, k))
            target[k >> 3] = static_cast<uint8_t>(target[k >> 3] ^ (1u << (k & 7)));
    }
}

// Reads `bits` bits coded over places of the given kind.
bool read_places(const StrongCarrier& carrier, const Geometry& g,
                 const std::vector<PassPlaces>& places, bool salt, const StcCode& code,
                 int64_t bits, uint8_t* out) {
    const int64_t count = salt ? g.salt_values : g.length_values;
    const StcLayout layout(count, bits);
    StcSyndrome syndrome(layout, code);
    if (!syndrome.ok())
        return false;
    add_place_parities(carrier, g, places, salt, layout.used(), syndrome);
    const std::vector<uint8_t> message = syndrome.message();
    std::copy(message.begin(), message.end(), out);
    return true;
}

// The two costs of one value: of +1 and of -1, from its texture cost, with the sign that
// agrees with the changes around it made cheaper.
struct ValueCosts {
    float up;
    float down;
    float least() const { return std::min(up, down); }
};

ValueCosts value_costs(float texture, uint8_t value, int agreement) {
    const float base = std::clamp(texture, kLeastCost, kStcMaxCost);
    ValueCosts costs{base, base};
    if (agreement > 0)
        costs.up /= kAgreement;
    else if (agreement < 0)
        costs.down /= kAgreement;
    // A change out of 0 .. 255 is impossible; the other sign then always remains.
    if (value == 255)
        costs.up = kStcMaxCost * 2;
    if (value == 0)
        costs.down = kStcMaxCost * 2;
    return costs;
}

// Picks the sign of a change: the cheaper, or a random bit where both cost the same.
int change_sign(const ValueCosts& costs, RandomBits& random) {
    if (costs.up < costs.down)
        return 1;
    if (costs.down < costs.up)
        return -1;
    return random.next() ? 1 : -1;
}

// Writes `bits` bits of `message` into places of the given kind with the recorded costs.
bool write_places(const StrongCarrier& carrier, const Geometry& g,
                  const std::vector<PassPlaces>& places, bool salt, const StcCode& code,
                  int64_t bits, const uint8_t* message, const std::vector<float>& costs,
                  RandomBits& random) {
    const int64_t count = salt ? g.salt_values : g.length_values;
    const StcLayout layout(count, bits);
    StcSyndrome syndrome(layout, code);
    std::vector<uint8_t> flips;
    try {
        flips.resize(static_cast<size_t>(layout.used()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!syndrome.ok())
        return false;
    add_place_parities(carrier, g, places, salt, layout.used(), syndrome);
    uint8_t* target = syndrome.data();
    add_message(message, bits, target);
    if (!stc_find_changes(layout, code, target, costs.data(), flips.data(), 1))
        return false;
    visit_places(
        g, places, salt, layout.used(), [&](int64_t k, const Pass& pass, int64_t x, int64_t row) {
            if (!flips[static_cast<size_t>(k)])
                return;
            const uint8_t value = carrier.value(x, row, pass.channel);
            carrier.step(x, row, pass.channel,
                         change_sign(value_costs(costs[static_cast<size_t>(k)], value, 0), random));
        });
    return true;
}

// Goes through a pass's data values from element `first` to `end`, calling visit(i, x, row)
// with i the data value's number; `excluded` sorted.
template <typename Visit>
void visit_data(const Pass& pass, const std::vector<int64_t>& excluded, int64_t first, int64_t end,
                const Visit& visit) {
    auto skip = std::lower_bound(excluded.begin(), excluded.end(), first);
    int64_t i = first - (skip - excluded.begin());
    // Row by row: the next excluded element, or past the end, is where a row's run stops.
    int64_t e = first;
    while (e < end) {
        const int64_t row_end = std::min(end, (e / pass.columns + 1) * pass.columns);
        const int64_t row = pass.row_of(e);
        int64_t x = pass.x_of(e);
        while (e < row_end) {
            const int64_t stop = skip != excluded.end() ? std::min(row_end, *skip) : row_end;
            for (; e < stop; ++e, x += 2)
                visit(i++, x, row);
            if (e < row_end) {  // an excluded element
                ++skip;
                ++e;
                x += 2;
            }
        }
    }
}

// What the encoder keeps of the channel in hand.
struct ChannelState {
    std::vector<float> texture;  // the HILL costs of the channel, width x height
    std::vector<int8_t> own;     // signs of the changes made in this channel so far
    std::vector<int8_t> others;  // sum of the signs in the channels before, per pixel
    std::vector<float> scratch;
    // A pass's costs and changes by code position, kept from pass to pass: the largest pass's
    // worth.
    std::vector<float> costs;
    std::vector<uint8_t> flips;
};

// `own` and `others` as in ChannelState.
int agreement_at(const int8_t* own, const int8_t* others, int64_t width, int64_t height, int64_t x,
                 int64_t row) {
    const int64_t at = row * width + x;
    int sum = 2 * others[at];
    if (x > 0)
        sum += own[at - 1];
    if (x + 1 < width)
        sum += own[at + 1];
    if (row > 0)
        sum += own[at - width];
    if (row + 1 < height)
        sum += own[at + width];
    return sum;
}

// Goes through a pass's data values in `parts` stretches of rows, each taken by whichever thread
// comes first: visit(syndrome, j, x, row) with j the value's code position and `syndrome` the
// adder of the part's own syndrome (syndromes[part]). With `written`, the visit writes
// written[j]: the place of the position a few values ahead is fetched into the cache meanwhile,
// as the positions jump about a buffer far larger than the cache.
template <typename Visit>
void walk_pass_in_parts(const Pass& pass, const PassPlaces& places, const PassStream& stream,
                        std::vector<StcSyndrome>& syndromes, const Visit& visit,
                        const float* written = nullptr) {
    constexpr int64_t kAhead = 24;
    const int parts = static_cast<int>(syndromes.size());
    std::atomic<int> next_part{0};
    run_on_threads(std::min(parts, thread_count()), [&](int) {
        for (int t = next_part++; t < parts; t = next_part++) {
            const int64_t first = pass.rows * t / parts * pass.columns;
            const int64_t end = pass.rows * (t + 1) / parts * pass.columns;
            PassWalk walk(stream.data(), pass.data());
            const auto skip =
                std::lower_bound(places.excluded.begin(), places.excluded.end(), first);
            walk.seek(first - (skip - places.excluded.begin()));
            const StcSyndrome::Adder syndrome = syndromes[static_cast<size_t>(t)].adder();
            if (written == nullptr) {
                visit_data(pass, places.excluded, first, end, [&](int64_t, int64_t x, int64_t row) {
                    visit(syndrome, walk.next(), x, row);
                });
                continue;
            }
            PassWalk ahead(stream.data(), pass.data());
            ahead.seek(first - (skip - places.excluded.begin()) + kAhead);
            visit_data(pass, places.excluded, first, end, [&](int64_t, int64_t x, int64_t row) {
                __builtin_prefetch(written + ahead.next(), 1);
                visit(syndrome, walk.next(), x, row);
            });
        }
    });
}

// Stretches of rows a pass is cut into for the threads: a few per thread, so that a thread the
// system holds back does not hold up the pass.
int pass_parts(const Pass& pass) {
    return static_cast<int>(std::min<int64_t>(4 * int64_t{thread_count()}, pass.rows));
}

// One syndrome per part, to be merged: the syndrome is linear. False when memory runs out.
bool part_syndromes(const StcLayout& layout, const StcCode& code, int parts,
                    std::vector<StcSyndrome>& syndromes) {
    try {
        syndromes.reserve(static_cast<size_t>(parts));
        for (int t = 0; t < parts; ++t) {
            syndromes.emplace_back(layout, code);
            if (!syndromes.back().ok())
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void merge_parts(std::vector<StcSyndrome>& syndromes) {
    for (size_t t = 1; t < syndromes.size(); ++t)
        syndromes[0].merge(syndromes[t]);
}

// Calls visit(x, row) for the data values whose code position has a flip, in picture order,
// without walking the whole pass: each flipped position is mapped back to its value. False when
// memory runs out.
template <typename Visit>
bool visit_changes(const Pass& pass, const PassPlaces& places, const PassStream& stream,
                   const uint8_t* flips, int64_t used, const Visit& visit) {
    std::vector<uint64_t> chosen;  // bit i set when data value i changes
    try {
        chosen.assign(static_cast<size_t>((pass.data() + 63) / 64), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const PassWalk walk(stream.data(), pass.data());
    const uint8_t* flip = flips;
    const auto choose = [&](int64_t j) {
        const int64_t i = walk.value_at(j);
        chosen[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (i & 63);
    };
    // Most positions keep their bit: eight at a time are passed over when none flips.
    int64_t j = 0;
    for (; j + 8 <= used; j += 8) {
        uint64_t any;
        std::memcpy(&any, flip + j, sizeof any);
        if (any == 0)
            continue;
        for (int64_t k = j; k < j + 8; ++k) {
            if (flip[k])
                choose(k);
        }
    }
    for (; j < used; ++j) {
        if (flip[j])
            choose(j);
    }
    // Data value i is element i + (excluded elements before it) of the pass.
    auto skip = places.excluded.begin();
    int64_t skipped = 0;
    for (size_t w = 0; w < chosen.size(); ++w) {
        for (uint64_t word = chosen[w]; word != 0; word &= word - 1) {
            const int64_t i = static_cast<int64_t>(64 * w) + __builtin_ctzll(word);
            while (skip != places.excluded.end() && *skip <= i + skipped) {
                ++skip;
                ++skipped;
            }
            const int64_t element = i + skipped;
            visit(pass.x_of(element), pass.row_of(element));
        }
    }
    secure_wipe(chosen.data(), chosen.size() * sizeof(uint64_t));
    return true;
}

bool embed_pass(const StrongCarrier& carrier, const Pass& pass, const PassPlaces& places,
                int pass_index, const Key& placement, int64_t bits, const uint8_t* message,
                ChannelState& state, RandomBits& random) {
    if (bits == 0)
        return true;
    const int64_t width = carrier.width();
    const int64_t height = carrier.height();
    const PassStream stream(placement, pass_index);
    const StcCode code = stc_code_from(stream.data() + 16 + 4 * kShuffleWords);
    const StcLayout layout(pass.data(), bits);
    const int parts = pass_parts(pass);
    std::vector<StcSyndrome> syndromes;
    float* costs = state.costs.data();
    uint8_t* flips = state.flips.data();
    const float* texture = state.texture.data();
    const int8_t* own = state.own.data();
    const int8_t* others = state.others.data();
    if (!part_syndromes(layout, code, parts, syndromes))
        return false;
    const int c = pass.channel;
    const int64_t used = layout.used();
    // The value's costs of +1 and -1, with the signs of the changes made so far around it.
    const auto costs_at = [&](int64_t x, int64_t row, uint8_t value) {
        return value_costs(texture[row * width + x], value,
                           agreement_at(own, others, width, height, x, row));
    };
    walk_pass_in_parts(
        pass, places, stream, syndromes,
        [&](const StcSyndrome::Adder& syndrome, int64_t j, int64_t x, int64_t row) {
            if (j >= used)
                return;
            const uint8_t value = carrier.value(x, row, c);
            costs[j] = costs_at(x, row, value).least();
            syndrome.add_bit(j, value & 1u);
        },
        costs);
    merge_parts(syndromes);
    uint8_t* target = syndromes[0].data();
    add_message(message, bits, target);
    if (!stc_find_changes(layout, code, target, costs, flips, thread_count()))
        return false;
    if (!visit_changes(pass, places, stream, flips, used, [&](int64_t x, int64_t row) {
            const int sign = change_sign(costs_at(x, row, carrier.value(x, row, c)), random);
            carrier.step(x, row, c, sign);
            state.own[static_cast<size_t>(row * width + x)] = static_cast<int8_t>(sign);
        }))
        return false;
    return true;
}

bool read_pass(const StrongCarrier& carrier, const Pass& pass, const PassPlaces& places,
               int pass_index, const Key& placement, int64_t bits, uint8_t* message) {
    if (bits == 0)
        return true;
    const PassStream stream(placement, pass_index);
    const StcCode code = stc_code_from(stream.data() + 16 + 4 * kShuffleWords);
    const StcLayout layout(pass.data(), bits);
    const int parts = pass_parts(pass);
    std::vector<StcSyndrome> syndromes;
    if (!part_syndromes(layout, code, parts, syndromes))
        return false;
    const int c = pass.channel;
    const int64_t used = layout.used();
    walk_pass_in_parts(pass, places, stream, syndromes,
                       [&](const StcSyndrome::Adder& syndrome, int64_t j, int64_t x, int64_t row) {
                           if (j < used)
                               syndrome.add_bit(j, carrier.value(x, row, c) & 1u);
                       });
    merge_parts(syndromes);
    const std::vector<uint8_t> bytes = syndromes[0].message();
    std::copy(bytes.begin(), bytes.end(), message);
    return true;
}

}  // namespace

int64_t strong_capacity_for(StrongKind kind, int64_t width, int64_t height) {
    const Geometry g = geometry_of(width, height, strong_kind_values(kind));
    if (!g.ok)
        return 0;
    const int64_t bytes = g.most_bits() / 8;
    if (bytes <= kStrongTagSize + kStrongInnerHeaderSize)
        return 0;
    return int64_t{kStrongSaltSize} + kSealedLengthSize + bytes;
}

int64_t strong_safe_capacity_for(StrongKind kind, int64_t width, int64_t height) {
    const int64_t most = strong_capacity_for(kind, width, height);
    const auto safe_bits = static_cast<int64_t>(
        static_cast<double>(width * height * strong_kind_values(kind)) * kStrongSafeRate);
    return std::min(most, int64_t{kStrongSaltSize} + kSealedLengthSize + safe_bits / 8);
}

namespace {

// strong_embed with the salt drawn. With `given` keys the first channel's texture is worked out
// on every core; without, the keys are derived from the passphrase on one core while the other
// works out that texture, which does not depend on the key.
StrongStatus embed_salted(Image& image, const StrongSettings& settings, const StrongSalt& salt,
                          const StrongKeys* given, std::string_view passphrase,
                          const StrongPayload& payload, StrongRandom& random,
                          ProgressCallback progress);

// The checks of strong_embed before any work: the carrier's kind and the payload's size.
StrongStatus check_embed(Image& image, const StrongSettings& settings,
                         const StrongPayload& payload) {
    const StrongCarrier carrier(image, settings.kind);
    if (!carrier.usable())
        return StrongStatus::UnusableImage;
    const Geometry g = geometry_of(carrier.width(), carrier.height(), carrier.values_per_pixel());
    if (!g.ok)
        return StrongStatus::UnusableImage;
    const int64_t capacity = strong_capacity_for(settings.kind, g.width, g.height);
    if (payload.length == 0 || payload.data == nullptr ||
        payload.name.size() > kStrongMaxNameSize ||
        static_cast<int64_t>(payload.length + payload.name.size()) + kStrongOverhead > capacity) {
        return StrongStatus::DataTooBig;
    }
    return StrongStatus::Ok;
}

}  // namespace

bool strong_prepare_keys(std::string_view passphrase, const StrongCost& cost, StrongRandom& random,
                         StrongPreparedKeys& prepared) {
    random.fill(prepared.salt.data(), prepared.salt.size());
    prepared.cost = cost;
    prepared.derived = derive_strong_keys(passphrase, prepared.salt, cost, prepared.keys);
    return prepared.derived;
}

StrongStatus strong_embed(Image& image, const StrongSettings& settings, std::string_view passphrase,
                          const StrongPayload& payload, StrongRandom& random,
                          ProgressCallback progress) {
    if (const StrongStatus checked = check_embed(image, settings, payload);
        checked != StrongStatus::Ok) {
        return checked;
    }
    StrongSalt salt;
    random.fill(salt.data(), salt.size());
    return embed_salted(image, settings, salt, nullptr, passphrase, payload, random, progress);
}

StrongStatus strong_embed(Image& image, const StrongSettings& settings,
                          const StrongPreparedKeys& prepared, const StrongPayload& payload,
                          StrongRandom& random, ProgressCallback progress) {
    if (const StrongStatus checked = check_embed(image, settings, payload);
        checked != StrongStatus::Ok) {
        return checked;
    }
    if (!prepared.derived || prepared.cost.opslimit != settings.cost.opslimit ||
        prepared.cost.memlimit != settings.cost.memlimit) {
        return StrongStatus::KeyFailed;
    }
    return embed_salted(image, settings, prepared.salt, &prepared.keys, {}, payload, random,
                        progress);
}

namespace {

StrongStatus embed_salted(Image& image, const StrongSettings& settings, const StrongSalt& salt,
                          const StrongKeys* given, std::string_view passphrase,
                          const StrongPayload& payload, StrongRandom& random,
                          ProgressCallback progress) {
    const StrongCarrier carrier(image, settings.kind);
    const Geometry g = geometry_of(carrier.width(), carrier.height(), carrier.values_per_pixel());
    ChannelState state;
    try {
        state.texture.resize(static_cast<size_t>(g.width * g.height));
        state.scratch.resize(static_cast<size_t>(hill_scratch_floats(g.width, thread_count())));
    } catch (const std::bad_alloc&) {
        return StrongStatus::OutOfMemory;
    }
    StrongKeys derived_keys;
    if (given != nullptr) {
        hill_costs(carrier.plane(g.passes[0].channel), state.texture.data(), state.scratch.data(),
                   thread_count());
    } else {
        bool derived = false;
        bool derivation_ran = false;
        run_on_threads(2, [&](int task) {
            if (task == 1) {
                derived = derive_strong_keys(passphrase, salt, settings.cost, derived_keys);
                derivation_ran = true;
            } else {
                hill_costs(carrier.plane(g.passes[0].channel), state.texture.data(),
                           state.scratch.data(), 1);
            }
        });
        if (!derivation_ran)  // no second thread to be had
            derived = derive_strong_keys(passphrase, salt, settings.cost, derived_keys);
        if (!derived)
            return StrongStatus::KeyFailed;
    }
    const StrongKeys& keys = given != nullptr ? *given : derived_keys;

    // The inner bytes: version, flags, the name's length, the name, the data.
    const size_t inner_size =
        static_cast<size_t>(kStrongInnerHeaderSize) + payload.name.size() + payload.length;
    SecretBytes inner;
    SecretBytes sealed;
    if (!inner.allocate(inner_size) ||
        !sealed.allocate(static_cast<size_t>(kSealedLengthSize) + inner_size + kStrongTagSize)) {
        return StrongStatus::OutOfMemory;
    }
    inner.data()[0] = static_cast<uint8_t>(kStrongFormatVersion);
    inner.data()[1] = payload.compressed ? kFlagCompressed : 0;
    inner.data()[2] = static_cast<uint8_t>(payload.name.size());
    std::copy(payload.name.begin(), payload.name.end(), inner.data() + kStrongInnerHeaderSize);
    std::copy(payload.data, payload.data + payload.length,
              inner.data() + kStrongInnerHeaderSize + payload.name.size());
    uint8_t length_bytes[kStrongLengthSize];
    store_le32(length_bytes, static_cast<uint32_t>(inner_size));
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, length_bytes,
                                               sizeof length_bytes, nullptr, 0, nullptr,
                                               kLengthNonce.data(), keys.cipher.data());
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + kSealedLengthSize, nullptr, inner.data(), inner_size, sealed.data(),
        kSealedLengthSize, nullptr, kDataNonce.data(), keys.cipher.data());
    const uint8_t* data_bits = sealed.data() + kSealedLengthSize;
    const int64_t bits = 8 * static_cast<int64_t>(inner_size + kStrongTagSize);

    std::vector<PassPlaces> places;
    if (!find_places(g, &keys.placement, places))
        return StrongStatus::OutOfMemory;

    // The image is changed from here on: keep a copy to put back on failure.
    ImagePtr original = copy_image(image);
    std::vector<float> salt_costs;
    std::vector<float> length_costs;
    std::vector<uint8_t> pass_bits;
    try {
        const size_t pixels = static_cast<size_t>(g.width * g.height);
        state.own.assign(pixels, 0);
        state.others.assign(pixels, 0);
        int64_t largest = 0;
        for (const Pass& pass : g.passes)
            largest = std::max(largest, pass.data());
        // Written at scattered places: huge pages spare most misses of the address cache.
        state.costs.reserve(static_cast<size_t>(largest));
        advise_huge_pages(state.costs.data(), static_cast<size_t>(largest) * sizeof(float));
        state.costs.resize(static_cast<size_t>(largest));
        state.flips.resize(static_cast<size_t>(largest));
        salt_costs.resize(static_cast<size_t>(g.salt_values));
        length_costs.resize(static_cast<size_t>(g.length_values));
        pass_bits.resize(static_cast<size_t>(g.data_values / 8 + 2));
    } catch (const std::bad_alloc&) {
        return StrongStatus::OutOfMemory;
    }
    if (!original)
        return StrongStatus::OutOfMemory;
    const auto restore = [&] {
        std::copy(original->data(), original->data() + original->size_bytes(), image.data());
    };

    RandomBits choices(random);
    const int steps = g.pass_count() + 2;
    const int per_channel = 4;
    for (int first = 0; first < g.pass_count(); first += per_channel) {
        const int channel = g.passes[static_cast<size_t>(first)].channel;
        if (first > 0) {
            hill_costs(carrier.plane(channel), state.texture.data(), state.scratch.data(),
                       thread_count());
        }
        // The places of the salt and the length keep the costs of the untouched picture.
        const auto record = [&](std::vector<float>& costs) {
            return [&](int64_t k, const Pass& pass, int64_t x, int64_t row) {
                if (pass.channel == channel)
                    costs[static_cast<size_t>(k)] =
                        value_costs(state.texture[static_cast<size_t>(row * g.width + x)],
                                    carrier.value(x, row, channel), 0)
                            .least();
            };
        };
        visit_places(g, places, true, g.salt_values, record(salt_costs));
        visit_places(g, places, false, g.length_values, record(length_costs));
        for (int p = first; p < first + per_channel; ++p) {
            const int64_t pass_first = g.first_bit(p, bits);
            const int64_t pass_count = g.bits_of(p, bits);
            std::fill(pass_bits.begin(), pass_bits.end(), 0);
            take_bits(data_bits, pass_first, pass_count, pass_bits.data());
            if (!embed_pass(carrier, g.passes[static_cast<size_t>(p)],
                            places[static_cast<size_t>(p)], p, keys.placement, pass_count,
                            pass_bits.data(), state, choices)) {
                restore();
                return StrongStatus::OutOfMemory;
            }
            if (progress && progress(p + 1, steps) == 0)
                return StrongStatus::Stopped;
        }
        for (size_t i = 0; i < state.own.size(); ++i) {
            state.others[i] =
                static_cast<int8_t>(std::clamp(state.others[i] + state.own[i], -3, 3));
            state.own[i] = 0;
        }
    }
    sodium_memzero(pass_bits.data(), pass_bits.size());
    if (!write_places(carrier, g, places, false, code_of(keys.placement), kLengthBits,
                      sealed.data(), length_costs, choices) ||
        !write_places(carrier, g, places, true, code_of(kPublicKey), kSaltBits, salt.data(),
                      salt_costs, choices)) {
        restore();
        return StrongStatus::OutOfMemory;
    }
    if (progress && progress(steps, steps) == 0)
        return StrongStatus::Stopped;
    return StrongStatus::Ok;
}

}  // namespace

StrongStatus strong_extract(const Image& image, const StrongSettings& settings,
                            std::string_view passphrase, StrongContents& contents,
                            ProgressCallback progress) {
    // Reading only: the carrier's step operation is never called here.
    const StrongCarrier carrier(const_cast<Image&>(image), settings.kind);
    if (!carrier.usable())
        return StrongStatus::UnusableImage;
    const Geometry g = geometry_of(carrier.width(), carrier.height(), carrier.values_per_pixel());
    if (!g.ok)
        return StrongStatus::UnusableImage;

    std::vector<PassPlaces> places;
    if (!find_places(g, nullptr, places))
        return StrongStatus::OutOfMemory;
    StrongSalt salt;
    if (!read_places(carrier, g, places, true, code_of(kPublicKey), kSaltBits, salt.data()))
        return StrongStatus::OutOfMemory;
    StrongKeys keys;
    if (!derive_strong_keys(passphrase, salt, settings.cost, keys))
        return StrongStatus::KeyFailed;
    if (!find_places(g, &keys.placement, places))
        return StrongStatus::OutOfMemory;

    uint8_t sealed_length[kSealedLengthSize];
    if (!read_places(carrier, g, places, false, code_of(keys.placement), kLengthBits,
                     sealed_length)) {
        return StrongStatus::OutOfMemory;
    }
    uint8_t length_bytes[kStrongLengthSize];
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(length_bytes, nullptr, nullptr, sealed_length,
                                                   sizeof sealed_length, nullptr, 0,
                                                   kLengthNonce.data(), keys.cipher.data()) != 0) {
        return StrongStatus::NotOpened;
    }
    // An authentic length was written by an encoder that checked it against a picture of this
    // size; one that does not fit means the picture was cropped or otherwise changed.
    const int64_t inner_size = load_le32(length_bytes);
    const int64_t bits = 8 * (inner_size + kStrongTagSize);
    if (inner_size < kStrongInnerHeaderSize + 1 || bits > g.most_bits())
        return StrongStatus::Damaged;

    std::vector<uint8_t> sealed;
    std::vector<uint8_t> pass_bits;
    SecretBytes inner;
    try {
        sealed.assign(static_cast<size_t>(inner_size + kStrongTagSize) + 2, 0);
        pass_bits.resize(static_cast<size_t>(g.data_values / 8 + 2));
    } catch (const std::bad_alloc&) {
        return StrongStatus::OutOfMemory;
    }
    if (!inner.allocate(static_cast<size_t>(inner_size)))
        return StrongStatus::OutOfMemory;
    const int steps = g.pass_count() + 2;
    for (int p = 0; p < g.pass_count(); ++p) {
        const int64_t pass_first = g.first_bit(p, bits);
        const int64_t pass_count = g.bits_of(p, bits);
        std::fill(pass_bits.begin(), pass_bits.end(), 0);
        if (!read_pass(carrier, g.passes[static_cast<size_t>(p)], places[static_cast<size_t>(p)], p,
                       keys.placement, pass_count, pass_bits.data())) {
            return StrongStatus::OutOfMemory;
        }
        put_bits(pass_bits.data(), pass_count, sealed.data(), pass_first);
        if (progress && progress(p + 1, steps) == 0)
            return StrongStatus::Stopped;
    }
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            inner.data(), nullptr, nullptr, sealed.data(),
            static_cast<unsigned long long>(inner_size + kStrongTagSize), sealed_length,
            sizeof sealed_length, kDataNonce.data(), keys.cipher.data()) != 0) {
        return StrongStatus::Damaged;
    }
    // Authentic bytes of an encoder of this version: anything else is another version.
    const uint8_t* bytes = inner.data();
    const int64_t name_size = bytes[2];
    if (bytes[0] != kStrongFormatVersion || (bytes[1] & ~kFlagCompressed) != 0 ||
        kStrongInnerHeaderSize + name_size >= inner_size) {
        return StrongStatus::NotOpened;
    }
    StrongContents opened;
    try {
        opened.compressed = (bytes[1] & kFlagCompressed) != 0;
        opened.name.assign(reinterpret_cast<const char*>(bytes + kStrongInnerHeaderSize),
                           static_cast<size_t>(name_size));
        opened.data.assign(bytes + kStrongInnerHeaderSize + name_size, bytes + inner_size);
    } catch (const std::bad_alloc&) {
        return StrongStatus::OutOfMemory;
    }
    if (progress && progress(steps, steps) == 0)
        return StrongStatus::Stopped;
    contents = std::move(opened);
    return StrongStatus::Ok;
}

}  // namespace corvane
