// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_reports.h"

#include <cmath>

#include "analysis/verdict.h"
#include "jobs/advice.h"
#include "jobs/format_size.h"

namespace corvane {

namespace {

Json settings_json(const JobSettings& settings) {
    Json json;
    json["bits_per_color"] = settings.bits_per_color;
    json["use_alpha"] = settings.use_alpha;
    json["convert32"] = settings.convert32;
    json["compress"] = settings.compress;
    json["encrypt"] = settings.encrypt;
    if (settings.strong)
        json["strong"] = true;
    if (settings.encrypt) {
        json["cbc"] = settings.cbc;
        json["strength"] = settings.strength;
    }
    return json;
}

// A figure: NaN (a method that could not judge) becomes null, a negative zero zero.
Json figure(double value) {
    if (!std::isfinite(value))
        return nullptr;
    return value + 0.0;
}

// The summary's lines without their "\r\n".
Json summary_lines(const std::string& text) {
    Json lines = Json::array();
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(valid_utf8(text.substr(start, end - start)));
    return lines;
}

Json channel_json(const analysis::ChannelReport& channel) {
    Json json;
    json["chi_square_p"] = figure(channel.chi_square_p);
    Json prefix = Json::array();
    for (const double p : channel.prefix_p)
        prefix.push_back(figure(p));
    json["chi_square_prefix_p"] = std::move(prefix);
    json["rs_rate"] = figure(channel.rs_rate);
    json["spa_rate"] = figure(channel.spa_rate);
    json["rate"] = figure(channel.rate);
    Json low_bits = Json::object();
    for (size_t k = 0; k < channel.low_bits_p.size(); ++k)
        low_bits[std::to_string(k + 2)] = figure(channel.low_bits_p[k]);
    json["low_bits_p"] = std::move(low_bits);
    return json;
}

}  // namespace

Json encode_report(const JobReport& report) {
    Json json;
    put_name(json, "output", report.output_path);
    if (report.format)
        json["format"] = *report.format == SaveFormat::Bmp ? "bmp" : "png";
    json["capacity"] = report.capacity;
    json["data_size"] = report.data_size;
    json["bytes_hidden"] = report.bytes_hidden;
    if (report.verified)
        json["verified"] = *report.verified;
    json["settings"] = settings_json(report.settings);
    return json;
}

Json decode_report(const JobReport& report) {
    Json json;
    put_name(json, "output", report.output_path);
    json["capacity"] = report.capacity;
    json["bytes_written"] = report.data_size;
    json["complete"] = report.complete;
    json["settings"] = settings_json(report.settings);
    return json;
}

Json capacity_report(const Summary& summary, const JobSettings& settings, int image_depth) {
    Json json;
    json["houseable"] = summary.capacity;
    json["houseable_text"] = format_size(summary.capacity, 2);
    json["bits_per_color"] = settings.bits_per_color;
    json["use_alpha"] = settings.use_alpha;
    json["image_depth"] = image_depth;
    json["strong"] = settings.strong;
    json["overhead"] = summary.overhead;
    if (summary.has_data_line) {
        json["data_size"] = summary.data_size;
        json["data_size_text"] = format_size(summary.data_size, 2);
        json["compressed"] = summary.compressed;
        json["too_big"] = summary.too_big;
    }
    json["lines"] = summary_lines(summary.text);
    return json;
}

Json advise_report(const AdviceResult& advice) {
    Json json;
    json["found"] = advice.found != 0;
    json["bits_per_color"] = advice.bits_per_color;
    json["use_alpha"] = advice.use_alpha != 0;
    json["convert32"] = advice.convert32 != 0;
    json["compress"] = advice.compress != 0;
    json["data_size"] = advice.data_size;
    if (advice.compress != 0)
        json["compressed_size"] = advice.compressed_size;
    json["space"] = advice.space;
    Json rows = Json::array();
    for (const AdviceRow& row : advice_rows(advice))
        rows.push_back({{"option", valid_utf8(row.option)}, {"setting", valid_utf8(row.setting)}});
    json["rows"] = std::move(rows);
    return json;
}

namespace {

// The learned detector's part of the analysis: its probability (null when it did not judge),
// whether the picture was too unlike its training pictures to be judged (and the learners'
// spread that says so), the
// picture sides it was trained on and what that means for other pictures.
Json learned_report(const analysis::LearnedResult& learned) {
    Json json;
    json["probability"] = learned.judged ? figure(learned.probability) : Json(nullptr);
    json["score"] = learned.judged ? figure(learned.score) : Json(nullptr);
    json["unlike_training"] = learned.unlike_training;
    json["spread"] = figure(learned.spread);
    json["trained_sides"] = {learned.trained_smallest_side, learned.trained_largest_side};
    json["note"] = analysis::kLearnedNote;
    return json;
}

}  // namespace

Json analysis_report(const analysis::AnalysisReport& report) {
    Json json;
    json["estimated_rate"] = figure(report.estimated_rate);
    json["sequential_end"] = report.sequential_end ? Json(*report.sequential_end) : Json(nullptr);
    json["verdict"] = analysis::verdict_name(report.verdict);
    json["between_channels_rate"] = figure(report.between_channels_rate);
    json["likely_bits"] = report.likely_bits;
    Json reasons = Json::array();
    for (const analysis::Tell& tell : report.tells)
        reasons.push_back({{"tell", analysis::tell_code(tell.kind)}, {"text", tell.sentence}});
    json["reasons"] = std::move(reasons);
    if (report.verdict == analysis::Verdict::Unknown) {
        json["minimum_pixels"] = analysis::kMinimumJudgedPixels;
        json["minimum_side"] = analysis::kMinimumJudgedSide;
    }
    json["width"] = report.width;
    json["height"] = report.height;
    Json channels = Json::object();
    for (const analysis::ChannelReport& channel : report.channels)
        channels[channel.name] = channel_json(channel);
    json["channels"] = std::move(channels);
    json["learned"] = learned_report(report.learned);
    return json;
}

}  // namespace corvane
