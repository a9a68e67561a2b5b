// SPDX-License-Identifier: GPL-3.0-or-later
// The window's detectability helpers: the prediction for an advised setting and the analysis of
// a written file, on a hand-built smooth carrier.
#include "jobs/detectability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/stego_context.h"
#include "runtime/image_io.h"
#include "support/test_support.h"

namespace corvane {
namespace {

// A 24-bit diagonal colour ramp, 160 x 128 (large enough to judge), each channel shifted
// along it, with a sparse pattern of single-level bumps.
ImagePtr ramp_carrier() {
    ImagePtr image = create_image(160, 128, 24);
    for (int64_t y = 0; y < 128; ++y) {
        for (int64_t x = 0; x < 160; ++x) {
            for (int c = 0; c < 3; ++c) {
                image->row(y)[x * 3 + c] = static_cast<uint8_t>(30 + (x / 2 + y + 40 * c) % 150 +
                                                                ((x * x + y + c) % 7 == 0));
            }
        }
    }
    return image;
}

AdviceResult advice_for(int64_t data_size, int64_t bits, bool alpha, bool convert32) {
    AdviceResult advice;
    advice.found = 1;
    advice.bits_per_color = bits;
    advice.use_alpha = alpha;
    advice.convert32 = convert32;
    advice.data_size = data_size;
    return advice;
}

TEST(Detectability, PredictionFollowsTheAdvisedPayload) {
    const ImagePtr carrier = ramp_carrier();
    // The most data 1 bit without alpha houses: the capacity less the stream's header.
    const int64_t most = stego_capacity_for(160, 128, 24, false, 1) - kPayloadHeaderSize;
    const auto small = predict_advised_verdict(*carrier, advice_for(40, 1, false, false), 1, {});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->verdict, analysis::Verdict::Clean);
    EXPECT_EQ(small->channels.size(), 3u);

    const auto full = predict_advised_verdict(*carrier, advice_for(most, 1, false, false), 1, {});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->verdict, analysis::Verdict::Stego);
    EXPECT_FALSE(std::isnan(full->estimated_rate));

    // Converted to 32 bits, the alpha channel is analyzed too.
    const auto alpha = predict_advised_verdict(*carrier, advice_for(100, 1, true, true), 1, {});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->channels.size(), 4u);

    // No setting found, or a payload that does not fit: no prediction.
    AdviceResult none = advice_for(40, 1, false, false);
    none.found = 0;
    EXPECT_FALSE(predict_advised_verdict(*carrier, none, 1, {}));
    EXPECT_FALSE(predict_advised_verdict(*carrier, advice_for(most + 1, 1, false, false), 1, {}));
    analysis::AnalysisOptions stop;
    stop.progress = [](int64_t, int64_t) { return false; };
    EXPECT_FALSE(predict_advised_verdict(*carrier, advice_for(40, 1, false, false), 1, stop));
}

// The prediction runs the advised mode's own embedding: on a gray carrier the default mode
// writes from the first pixel (both gray tells), while the strong mode keeps the picture gray
// and scatters its changes (neither tell).
TEST(Detectability, PredictionEmbedsInTheAdvisedMode) {
    ImagePtr gray = create_image(160, 128, 24);
    for (int64_t y = 0; y < 128; ++y) {
        for (int64_t x = 0; x < 160; ++x) {
            for (int c = 0; c < 3; ++c)
                gray->row(y)[x * 3 + c] = static_cast<uint8_t>(40 + (x + 2 * y) % 170);
        }
    }
    auto has = [](const analysis::AnalysisReport& report, analysis::TellKind kind) {
        for (const analysis::Tell& tell : report.tells) {
            if (tell.kind == kind)
                return true;
        }
        return false;
    };
    AdviceResult advice = advice_for(600, 1, false, false);
    const auto plain = predict_advised_verdict(*gray, advice, 3, {});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(has(*plain, analysis::TellKind::GrayLowBits));
    EXPECT_TRUE(has(*plain, analysis::TellKind::SequentialStart));

    advice.strong = 1;
    const auto strong = predict_advised_verdict(*gray, advice, 3, {});
    ASSERT_TRUE(strong);
    // The strong mode keeps a gray picture gray and scatters its changes.
    EXPECT_FALSE(has(*strong, analysis::TellKind::GrayLowBits));
    EXPECT_FALSE(has(*strong, analysis::TellKind::SequentialStart));
}

TEST(Detectability, WrittenFileIsAnalyzedAsStored) {
    test::TempDir dir;
    ASSERT_TRUE(save_image(*ramp_carrier(), dir.file("ramp.png"), SaveFormat::Png));
    const auto report = analyze_image_file(dir.file("ramp.png"), {});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->verdict, analysis::Verdict::Clean);
    EXPECT_FALSE(std::isnan(report->estimated_rate));
    EXPECT_FALSE(analyze_image_file(dir.file("missing.png"), {}));

    // A picture too small to judge says so.
    ASSERT_TRUE(save_image(*create_image(40, 30, 24), dir.file("small.png"), SaveFormat::Png));
    const auto small = analyze_image_file(dir.file("small.png"), {});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->verdict, analysis::Verdict::Unknown);
}

// The readout in plain words: the verdict as a chance, the measurement in the tooltip, no
// jargon in the line itself.
TEST(Detectability, ChanceOfBeingNoticedInWords) {
    const struct {
        analysis::Verdict verdict;
        const char* text;
    } cases[] = {{analysis::Verdict::Clean, "Chance of being noticed: low"},
                 {analysis::Verdict::Suspicious, "Chance of being noticed: moderate"},
                 {analysis::Verdict::Stego, "Chance of being noticed: high"}};
    for (const auto& c : cases) {
        analysis::AnalysisReport report;
        report.verdict = c.verdict;
        report.estimated_rate = 0.08;
        EXPECT_EQ(noticed_chance_text(report), c.text);
        const std::string tip = noticed_chance_tooltip(report, "the image just written");
        EXPECT_EQ(tip.rfind("Measured on the image just written: ", 0), 0u) << tip;
        EXPECT_NE(tip.find("estimate that 8% of them carry data"), std::string::npos) << tip;
        EXPECT_NE(tip.find("no promise"), std::string::npos) << tip;
    }
    // Too small to judge: said so, never "low".
    analysis::AnalysisReport small;
    small.verdict = analysis::Verdict::Unknown;
    small.estimated_rate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(noticed_chance_text(small),
              "Chance of being noticed: not measured (picture too small)");
    EXPECT_EQ(noticed_chance_tooltip(small, "x").rfind("Not measured on x: ", 0), 0u);
}

}  // namespace
}  // namespace corvane
