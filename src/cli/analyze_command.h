// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-cli analyze: one picture in detail, or many at once.
//
// One picture (--image IMG or a single FILE that is no folder) gets the full report: every
// channel's figures as a text block, or with --json the report (analysis_report in
// cli_reports.h) that the caller prints; a picture that does not load is an error, said on
// standard error and added to `errors`. Several pictures, or folders searched with --recursive
// (pictures recognised by their extension; symbolic links to folders are not followed), are
// analyzed side by side on every processor, each on one thread, and reported here in the order
// given: a table, or with --json one JSON object per line, each the report of one picture
// with its name as "file" (report_head's "exit" being that picture's status), or "error" for a
// file that does not load. A progress bar goes to standard error when that is a terminal and
// --quiet is not given. A folder named without --recursive is reported as a failure of its
// own.
//
// Exit status: 0 when every picture is clean or too small to judge, 1 when any is flagged
// (suspicious or stego), fails to load or the run was interrupted (`abort` set; the pictures
// not yet analyzed are reported as stopped).
#pragma once

#include <atomic>
#include <cstdint>

#include "cli/cli_host.h"
#include "cli/cli_json.h"
#include "cli/cli_options.h"

namespace corvane {

// Whether analyze prints a line for each picture itself (many pictures, or a folder), so the
// caller prints no report of its own.
bool analyze_prints_lines(const CliOptions& options);

// Fills `json` with the report of a single picture; leaves it null for many.
[[nodiscard]] int run_analyze_command(const CliOptions& options, const std::atomic<int64_t>& abort,
                                      ErrorLog& errors, Json& json);

}  // namespace corvane
