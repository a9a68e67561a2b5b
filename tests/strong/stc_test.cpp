// SPDX-License-Identifier: GPL-3.0-or-later
// Syndrome-trellis codes: the changes found always give the message, at a cost near the bound,
// and the layout's blocks and segments cover every message bit.
#include "strong/stc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace corvane {
namespace {

StcCode random_code(std::mt19937_64& rng) {
    uint8_t bytes[kStcColumns];
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(rng());
    return stc_code_from(bytes);
}

struct Trial {
    std::vector<uint8_t> message;
    std::vector<uint8_t> changed;  // the positions' bits after the changes
    int64_t changes = 0;
    double cost = 0;
};

// Codes a random message into random bits with the given costs and checks the syndrome.
Trial code_once(int64_t positions, int64_t bits, const std::vector<float>& costs,
                std::mt19937_64& rng) {
    const StcCode code = random_code(rng);
    const StcLayout layout(positions, bits);
    Trial trial;
    trial.message.resize(static_cast<size_t>((bits + 7) / 8));
    for (uint8_t& byte : trial.message)
        byte = static_cast<uint8_t>(rng());
    if (bits % 8)
        trial.message.back() &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    std::vector<uint8_t> cover(static_cast<size_t>(layout.used()));
    for (uint8_t& bit : cover)
        bit = rng() & 1;
    StcSyndrome present(layout, code);
    for (int64_t j = 0; j < layout.used(); ++j) {
        if (cover[static_cast<size_t>(j)])
            present.add(j);
    }
    uint8_t* target = present.data();
    for (size_t i = 0; i < trial.message.size(); ++i)
        target[i] ^= trial.message[i];
    std::vector<uint8_t> flips(static_cast<size_t>(layout.used()), 7);
    EXPECT_TRUE(stc_find_changes(layout, code, target, costs.data(), flips.data(), 2));
    StcSyndrome after(layout, code);
    for (int64_t j = 0; j < layout.used(); ++j) {
        const uint8_t flip = flips[static_cast<size_t>(j)];
        EXPECT_LE(flip, 1);
        if (cover[static_cast<size_t>(j)] ^ flip)
            after.add(j);
        trial.changes += flip;
        trial.cost += flip * costs[static_cast<size_t>(j)];
    }
    EXPECT_EQ(after.message(), trial.message);
    return trial;
}

TEST(StcLayout, BlocksRunThroughEveryBitInOrder) {
    struct Case {
        int64_t positions;
        int64_t bits;
    };
    const Case cases[] = {
        {2, 1},      {1000, 500},     {1001, 3},       {100000, 128},
        {8192, 128}, {6000000, 9000}, {6000000, 3000}, {(int64_t{1} << 26) - 3, 1}};
    for (const Case& c : cases) {
        const StcLayout layout(c.positions, c.bits);
        SCOPED_TRACE(std::to_string(c.positions) + " positions, " + std::to_string(c.bits));
        EXPECT_EQ(layout.used(), std::min(c.positions, c.bits * kStcMaxWidth));
        EXPECT_EQ(layout.block_of(0), 0);
        EXPECT_EQ(layout.block_of(layout.used() - 1), c.bits - 1);
        for (int64_t k = 0; k <= c.bits && k < 5000; ++k) {
            const int64_t first = layout.first_of_block(k);
            if (k > 0) {
                EXPECT_EQ(layout.block_of(first - 1), k - 1);
            }
            if (k < c.bits) {
                EXPECT_EQ(layout.block_of(first), k);
            }
        }
        EXPECT_EQ(layout.first_of_block(c.bits), layout.used());
    }
}

TEST(Stc, ChangesAlwaysGiveTheMessage) {
    std::mt19937_64 rng = test::seeded_rng("Stc.ChangesAlwaysGiveTheMessage");
    struct Case {
        int64_t positions;
        int64_t bits;
    };
    // Rates from 1/2 to below 1/kStcMaxWidth, across segment ends, and costs with huge spread.
    const Case cases[] = {{2, 1},         {10, 5},         {8192, 128},   {10240, 160},
                          {50000, 25000}, {300000, 20000}, {700000, 500}, {3000000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.positions) + " positions, " + std::to_string(c.bits));
        std::vector<float> costs(static_cast<size_t>(c.positions));
        std::uniform_real_distribution<float> exponent(-4, 6);
        for (float& cost : costs)
            cost = std::pow(10.0f, exponent(rng));
        code_once(c.positions, c.bits, costs, rng);
    }
}

// The stego image must not depend on the machine: every kernel this processor runs finds the
// plain kernel's changes, bit for bit, costs of wide spread and ties included.
TEST(Stc, EveryKernelFindsTheSameChanges) {
    std::mt19937_64 rng = test::seeded_rng("Stc.EveryKernelFindsTheSameChanges");
    const struct {
        int64_t positions;
        int64_t bits;
        bool ties;
    } cases[] = {
        {10, 5, false}, {50000, 25000, false}, {300000, 20000, true}, {700000, 500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.positions) + " positions, " + std::to_string(c.bits));
        const StcCode code = random_code(rng);
        const StcLayout layout(c.positions, c.bits);
        std::vector<uint8_t> target(static_cast<size_t>((c.bits + 7) / 8) + 2);
        for (uint8_t& byte : target)
            byte = static_cast<uint8_t>(rng());
        std::vector<float> costs(static_cast<size_t>(layout.used()));
        std::uniform_real_distribution<float> exponent(-4, 6);
        for (float& cost : costs)
            cost = c.ties ? static_cast<float>(1 + rng() % 3) : std::pow(10.0f, exponent(rng));
        std::vector<uint8_t> plain(costs.size());
        ASSERT_TRUE(stc_find_changes(layout, code, target.data(), costs.data(), plain.data(), 2,
                                     StcKernel::Plain));
        for (const StcKernel kernel : {StcKernel::Avx2, StcKernel::Avx512}) {
            if (!stc_kernel_available(kernel))
                continue;
            std::vector<uint8_t> flips(costs.size());
            ASSERT_TRUE(stc_find_changes(layout, code, target.data(), costs.data(), flips.data(), 2,
                                         kernel));
            EXPECT_EQ(flips, plain) << "kernel " << static_cast<int>(kernel);
        }
    }
}

// With equal costs the changes per message bit can be compared with the bound of any code of
// the rate: at rate 1/2 a code changes at least 0.110 of the positions (the inverse binary
// entropy of 1/2), 0.220 changes per message bit. Constraint height 7 comes within about 15 per
// cent of it (0.254 here), where writing each bit into a position of its own would cost 0.5.
TEST(Stc, EqualCostsComeNearTheBound) {
    std::mt19937_64 rng = test::seeded_rng("Stc.EqualCostsComeNearTheBound");
    const int64_t bits = 20000;
    const std::vector<float> costs(static_cast<size_t>(2 * bits), 1.0f);
    const Trial trial = code_once(2 * bits, bits, costs, rng);
    const double per_bit = static_cast<double>(trial.changes) / static_cast<double>(bits);
    EXPECT_GT(per_bit, 0.220);
    EXPECT_LT(per_bit, 0.260);
}

}  // namespace
}  // namespace corvane
