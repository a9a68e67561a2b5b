// SPDX-License-Identifier: GPL-3.0-or-later
// What a steganalyst would see, for the window: the analysis of the image an Encode just wrote,
// and the predicted verdict for the advised setting.
//
// Both run off the GUI thread (they take up to a second on large images) and report progress
// through the analysis options; a progress callback that returns false stops them and they
// return nothing. Nothing here touches AppState or any file but the one read.
#pragma once

#include <optional>
#include <string>

#include "analysis/image_analysis.h"
#include "engine/image.h"
#include "jobs/app_state.h"
#include "runtime/load_error.h"

namespace corvane {

// The analysis of the image file at `path` as stored (an icon drawn into 32 bits); nothing when
// it cannot be loaded (the reason in *error when given), memory runs out (LoadError::NoMemory,
// also when the icon cannot be drawn) or it was stopped (*error None).
[[nodiscard]] std::optional<analysis::AnalysisReport> analyze_image_file(
    const std::string& path, const analysis::AnalysisOptions& options, LoadError* error = nullptr);

// The verdict the advised setting would earn: the carrier (converted to 32 bits when the advice
// says so) carries, in memory, random data of the payload's size (the compressed size when
// compression is advised) under the advised bits per colour and alpha use, and is analyzed.
// Nothing when the advice found no setting, the payload does not fit, memory runs out, or the
// analysis was stopped. `seed` picks the random data.
[[nodiscard]] std::optional<analysis::AnalysisReport> predict_advised_verdict(
    const Image& carrier, const AdviceResult& advice, uint64_t seed,
    const analysis::AnalysisOptions& options);

// The verdict in plain words for the window: "Chance of being noticed: low" (clean), "moderate"
// (suspicious), "high" (stego), or "not measured (picture too small)" (unknown).
std::string noticed_chance_text(const analysis::AnalysisReport& report);
// Its tooltip: what was measured, on what (`subject`, "the image just written" or "the advised
// setting, tried in memory"), and what the measurement cannot promise.
std::string noticed_chance_tooltip(const analysis::AnalysisReport& report,
                                   const std::string& subject);

}  // namespace corvane
