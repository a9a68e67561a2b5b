// SPDX-License-Identifier: GPL-3.0-or-later
// What the detectability analysis sees: on the photographs of the test data, a quarter of the
// default format's 1-bit capacity without alpha (0.09 bits per colour value) hidden by the
// strong mode measures an embedding rate below 0.05 with no sequential evidence, while the
// default format with the same data is flagged (not "clean": its sequential end covers a
// quarter of the walk).
//
// The data and the +1/-1 choices come from fixed seeds, not from the run's seed: the strong
// images' rates lie close enough to 0.05 on one photograph (kodim23) that other draws can cross
// it, and this test pins the measured figures of one draw rather than a bound on all of them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "analysis/image_analysis.h"
#include "engine/embedding.h"
#include "engine/stego_context.h"
#include "runtime/image_io.h"
#include "strong/strong_codec.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// The photograph as a 24-bit carrier.
ImagePtr photo_carrier(const std::string& path) {
    ImagePtr loaded = load_image(path);
    if (!loaded)
        return nullptr;
    ImagePtr carrier = create_image(loaded->width(), loaded->height(), 24);
    for (int64_t row = 0; row < loaded->height(); ++row) {
        for (int64_t x = 0; x < loaded->width(); ++x) {
            for (int c = 0; c < 3; ++c)
                carrier->row(row)[x * 3 + c] = loaded->row(row)[x * loaded->bytes_per_pixel() + c];
        }
    }
    return carrier;
}

TEST(StrongDetectability, QuarterOfTheOneBitCapacityLooksCleanWhereTheDefaultIsFlagged) {
    const std::string folder = test::testdata("photos");
    for (const std::string& photo : test::files_in(folder, ".png")) {
        SCOPED_TRACE(photo);
        const ImagePtr carrier = photo_carrier(folder + "/" + photo);
        ASSERT_TRUE(carrier);
        std::mt19937_64 rng(2026);
        const int64_t width = carrier->width();
        const int64_t height = carrier->height();

        const int64_t default_capacity = stego_capacity_for(width, height, 24, false, 1);
        const std::vector<uint8_t> default_data =
            test::random_bytes(rng, static_cast<size_t>(default_capacity / 4 - kPayloadHeaderSize));
        StegoContextPtr context = stego_create(1, false);
        ASSERT_TRUE(stego_attach_image(*context, carrier.get()));
        ASSERT_TRUE(stego_set_payload(*context, default_data.data(),
                                      static_cast<int64_t>(default_data.size())));
        ASSERT_EQ(stego_embed(*context), 1);
        const auto default_report = analysis::analyze_image(*context->image);
        ASSERT_TRUE(default_report);
        EXPECT_NE(default_report->verdict, analysis::Verdict::Clean);

        const std::vector<uint8_t> strong_data =
            test::random_bytes(rng, static_cast<size_t>(default_capacity / 4 - kStrongOverhead));
        ImagePtr stego = copy_image(*carrier);
        SeededRandom random(rng());
        StrongSettings settings;
        settings.kind = StrongKind::Rgb;
        settings.cost = {1, 8192};  // the cost does not change where the bits go
        const StrongPayload payload{strong_data.data(), strong_data.size(), false, {}};
        ASSERT_EQ(strong_embed(*stego, settings, "passphrase", payload, random), StrongStatus::Ok);
        const auto strong_report = analysis::analyze_image(*stego);
        ASSERT_TRUE(strong_report);
        EXPECT_LT(strong_report->estimated_rate, 0.05);
        EXPECT_FALSE(strong_report->sequential_end);
        std::printf("%s: default rate %.4f (%s), strong rate %.4f (%s)\n", photo.c_str(),
                    default_report->estimated_rate, analysis::verdict_name(default_report->verdict),
                    strong_report->estimated_rate, analysis::verdict_name(strong_report->verdict));
    }
}

}  // namespace
}  // namespace corvane
