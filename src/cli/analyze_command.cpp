// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/analyze_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/image_analysis.h"
#include "cli/cli_app.h"
#include "cli/cli_reports.h"
#include "common/worker_threads.h"
#include "jobs/data_file.h"
#include "jobs/detectability.h"
#include "jobs/messages.h"
#include "runtime/image_io.h"

namespace corvane {

namespace {

std::string text_figure(double value) {
    if (std::isnan(value))
        return "-";
    char text[32];
    // Magnitudes below 5e-5 are snapped to zero because "%.4f" would print a value like -0.00003
    // as "-0.0000". NaN reads "-", so a figure that was not measured still fills its table cell.
    std::snprintf(text, sizeof(text), "%.4f", std::fabs(value) < 5e-5 ? 0.0 : value);
    return text;
}

// Writes the single-picture text report. The sequential-end percentage is pixel over width ×
// height; for example, pixel 6554 of a 256 × 256 picture prints as 10.0%.
void print_analysis(const analysis::AnalysisReport& report) {
    const int64_t pixels = report.width * report.height;
    std::printf("verdict:           %s\n", analysis::verdict_words(report.verdict));
    for (const analysis::Tell& tell : report.tells)
        std::printf("reason:            %s\n", tell.sentence.c_str());
    // The minimum size is printed only with the Unknown verdict, to explain why the picture was
    // not judged.
    if (report.verdict == analysis::Verdict::Unknown) {
        std::printf("minimum size:      %lld pixels, %lld in each direction\n",
                    static_cast<long long>(analysis::kMinimumJudgedPixels),
                    static_cast<long long>(analysis::kMinimumJudgedSide));
    }
    std::printf("estimated rate:    %s\n", text_figure(report.estimated_rate).c_str());
    if (report.sequential_end) {
        std::printf(
            "sequential end:    pixel %lld of %lld (%.1f%%)\n",
            static_cast<long long>(*report.sequential_end), static_cast<long long>(pixels),
            100.0 * static_cast<double>(*report.sequential_end) / static_cast<double>(pixels));
    } else {
        std::printf("sequential end:    none\n");
    }
    // The between-channels figure is shown only when it is not NaN.
    if (!std::isnan(report.between_channels_rate))
        std::printf("between channels:  %.4f (a gray picture)\n", report.between_channels_rate);
    std::printf("likely bits/color: %d\n", report.likely_bits);
    // Three cases: a probability with its training range, a refusal because the picture is unlike
    // the training set, or a plain "not judged".
    if (report.learned.judged) {
        std::printf("learned detector:  %.4f (trained on %u to %u pixel sides)\n",
                    report.learned.probability, report.learned.trained_smallest_side,
                    report.learned.trained_largest_side);
    } else if (report.learned.unlike_training) {
        std::printf("learned detector:  not judged (unlike the photographs it was trained on)\n");
    } else {
        std::printf("learned detector:  not judged\n");
    }
    // The header and the rows use the same field widths, so the columns line up. low_bits_p[0],
    // [1] and [2] fill the 2-, 3- and 4-bit columns.
    std::printf("%-7s %12s %8s %8s %8s %9s %9s %9s\n", "channel", "chi-square p", "RS", "SPA",
                "rate", "2-bit p", "3-bit p", "4-bit p");
    for (const analysis::ChannelReport& c : report.channels) {
        std::printf("%-7s %12s %8s %8s %8s %9s %9s %9s\n", c.name.c_str(),
                    text_figure(c.chi_square_p).c_str(), text_figure(c.rs_rate).c_str(),
                    text_figure(c.spa_rate).c_str(), text_figure(c.rate).c_str(),
                    text_figure(c.low_bits_p[0]).c_str(), text_figure(c.low_bits_p[1]).c_str(),
                    text_figure(c.low_bits_p[2]).c_str());
    }
}

// Stego and Suspicious are the two verdicts that make a picture's exit status 1; every other
// verdict counts as clean.
bool flagged(analysis::Verdict verdict) {
    return verdict == analysis::Verdict::Stego || verdict == analysis::Verdict::Suspicious;
}

// One entry of the run: a picture to analyze, or a name already known to fail.
struct Entry {
    std::string path;
    std::string failure;  // set: reported as it is, never loaded
};

// Expands the command's names into entries in the order given. is_directory with an error code
// does not throw and yields false, so a missing or unreadable name passes through as a file and
// fails later when it is loaded.
std::vector<Entry> entries_of(const CliOptions& options) {
    namespace fs = std::filesystem;
    std::vector<Entry> entries;
    for (const std::string& name : options.pictures) {
        std::error_code error;
        if (!fs::is_directory(name, error)) {
            entries.push_back({name, {}});
            continue;
        }
        if (!options.recursive) {
            entries.push_back({name, "This is a folder: give --recursive to search it."});
            continue;
        }
        // Each folder's pictures are sorted before they are appended, so the output order is the
        // same from run to run.
        std::vector<std::string> found;
        fs::recursive_directory_iterator walk(name, fs::directory_options::skip_permission_denied,
                                              error);
        // The walk stops at the first error. Pictures already found are still kept, and a failure
        // entry for the folder follows them.
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code kind_error;
            // An entry whose type cannot be read counts as not a regular file, so it is skipped
            // without a message.
            if (walk->is_regular_file(kind_error) && is_picture_name(walk->path()))
                found.push_back(walk->path().string());
        }
        std::sort(found.begin(), found.end());
        for (std::string& path : found)
            entries.push_back({std::move(path), {}});
        if (error) {
            entries.push_back(
                {name, "The folder could not be searched completely.\n" + error.message()});
        }
    }
    return entries;
}

// done tells Results that this slot has been filled. When failed is set, failure holds the
// message; otherwise report holds the analysis.
struct Outcome {
    bool done = false;
    bool failed = false;
    std::string failure;
    std::optional<analysis::AnalysisReport> report;
};

// Every return path sets done, so the printer never waits forever on an entry that ends early. An
// entry that already carries a failure is never loaded.
Outcome analyze_entry(const Entry& entry, int threads, const std::atomic<int64_t>& abort) {
    Outcome outcome;
    outcome.done = true;
    if (!entry.failure.empty()) {
        outcome.failed = true;
        outcome.failure = entry.failure;
        return outcome;
    }
    if (abort.load() != 0) {
        outcome.failed = true;
        outcome.failure = "Interrupted before it was analyzed.";
        return outcome;
    }
    analysis::AnalysisOptions options;
    options.threads = threads;
    // Once abort is set, the progress callback returns false on its next call.
    options.progress = [&abort](int64_t, int64_t) { return abort.load() == 0; };
    LoadError reason = LoadError::None;
    outcome.report = analyze_image_file(entry.path, options, &reason);
    // An empty report with no load error is treated as a stopped analysis, not a load failure.
    if (!outcome.report) {
        outcome.failed = true;
        outcome.failure = reason == LoadError::None ? std::string("The analysis was stopped.")
                                                    : image_load_message(reason);
    }
    return outcome;
}

// The message's first line, for a table cell.
std::string first_line(const std::string& text) {
    // With no newline, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

// A table row has a fixed-width verdict and rate, then the path, then the tell codes joined by
// commas in parentheses. A failed entry shows "failed", "-" for the rate, and the first line of
// its message.
std::string table_row(const Entry& entry, const Outcome& outcome) {
    char cells[96];
    std::string note;
    if (outcome.failed) {
        std::snprintf(cells, sizeof cells, "%-18s %7s  ", "failed", "-");
        note = first_line(outcome.failure);
    } else {
        const analysis::AnalysisReport& report = *outcome.report;
        for (const analysis::Tell& tell : report.tells) {
            note.append(note.empty() ? "" : ",");
            note.append(analysis::tell_code(tell.kind));
        }
        std::snprintf(cells, sizeof cells, "%-18s %7s  ", analysis::verdict_words(report.verdict),
                      text_figure(report.estimated_rate).c_str());
    }
    std::string row(cells);
    row.append(entry.path);
    if (!note.empty())
        row.append("  (").append(note).append(")");
    row.push_back('\n');
    return row;
}

// One picture's JSON line: its report, or its error.
std::string picture_line(const Entry& entry, const Outcome& outcome) {
    // Each JSON line carries that picture's own exit status: a failure or a flagged verdict gives
    // kExitFailure.
    const bool picture_flagged = !outcome.failed && flagged(outcome.report->verdict);
    Json line =
        report_head("analyze", outcome.failed || picture_flagged ? kExitFailure : kExitSuccess);
    put_name(line, "file", entry.path);
    if (outcome.failed)
        put_errors(line, {outcome.failure});
    else
        line.update(analysis_report(*outcome.report));
    return json_line(line);
}

// The bar on standard error: "[#####.....]  512/1000 pictures".
void draw_progress(int64_t done, int64_t total) {
    constexpr int kWidth = 30;
    // For example, 512 of 1000 fills 512 × 30 / 1000 = 15 marks. A total of 0 draws a full bar.
    const auto filled = static_cast<int>(total > 0 ? done * kWidth / total : kWidth);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %lld/%lld pictures", bar.c_str(), static_cast<long long>(done),
                 static_cast<long long>(total));
    std::fflush(stderr);
}

void clear_progress() {
    // Returns to the start of the line and erases it, so the next line of output does not mix with
    // the bar.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

int run_one(const Entry& entry, const CliOptions& options, const std::atomic<int64_t>& abort,
            ErrorLog& errors, Json& json) {
    // A single picture is analyzed with a thread count of 0, while each picture of a multi-picture
    // run gets 1.
    const Outcome outcome = analyze_entry(entry, 0, abort);
    if (outcome.failed) {
        print_error(outcome.failure, errors);
        return kExitFailure;
    }
    // With --json the report goes back to the caller to print; --quiet prints nothing, but the
    // exit status still reflects the verdict.
    if (options.json)
        json = analysis_report(*outcome.report);
    else if (!options.quiet)
        print_analysis(*outcome.report);
    return flagged(outcome.report->verdict) ? kExitFailure : kExitSuccess;
}

// The outcomes of a run over many pictures: the workers put them in, the printer takes them in
// the order given.
class Results {
  public:
    // outcomes_ has one slot per entry and is never resized. Each slot is written by exactly one
    // put, because every index is handed out once.
    explicit Results(size_t count) : outcomes_(count) {}

    void put(int64_t index, Outcome outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_[static_cast<size_t>(index)] = std::move(outcome);
        // finished_ counts every put, including ones that cannot be printed yet because an earlier
        // slot is still empty.
        ++finished_;
        ready_.notify_one();
    }

    // Waits up to `timeout` for another outcome; calls `take(i, outcome)` for each outcome from
    // `first` on that is done, in order, with nothing locked, and returns the index past the last
    // one taken and, in `finished`, how many are done in all.
    template <typename Take>
    int64_t take_ready(int64_t first, std::chrono::milliseconds timeout, int64_t& finished,
                       const Take& take) {
        std::vector<Outcome> taken;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait may end on a notification, on the timeout or spuriously; the scan runs in
            // every case. The timeout lets the bar be redrawn while no new outcome arrives.
            ready_.wait_for(lock, timeout);
            finished = finished_;
            // The scan stops at the first slot not yet done, so a later picture that finishes
            // early waits until every earlier one has been taken.
            for (auto i = static_cast<size_t>(first); i < outcomes_.size() && outcomes_[i].done;
                 ++i) {
                // Taken out, so that no report's memory is kept for the whole run.
                taken.push_back(std::move(outcomes_[i]));
                // A moved-from optional can still be engaged, so reset releases whatever the move
                // left behind.
                outcomes_[i].report.reset();
            }
        }
        // take runs after the lock is released, so workers can keep calling put while lines are
        // formatted.
        for (Outcome& outcome : taken)
            take(first++, outcome);
        return first;
    }

  private:
    std::vector<Outcome> outcomes_;
    std::mutex mutex_;
    std::condition_variable ready_;
    int64_t finished_ = 0;
};

// Prints each picture's line (a table row, or JSON with --json) in the order given as soon as
// all before it are, with the progress bar on a terminal; 1 when any picture is flagged or
// failed, else 0.
int print_in_order(const std::vector<Entry>& entries, Results& results, const CliOptions& options) {
    const auto total = static_cast<int64_t>(entries.size());
    // The bar is drawn only when standard error is a terminal and --quiet is not given; the text
    // goes to standard output in every case.
    const bool bar = isatty(STDERR_FILENO) != 0 && !options.quiet;
    if (!options.json && !options.quiet)
        std::printf("%-18s %7s  %s\n", "verdict", "rate", "file");
    int status = kExitSuccess;
    // Starting a second in the past makes the first pass draw the bar at once.
    auto last_draw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The loop ends only after every entry has been taken. This depends on analyze_entry marking
    // every outcome done.
    for (int64_t printed = 0; printed < total;) {
        int64_t done = 0;
        std::string text;
        printed = results.take_ready(printed, std::chrono::milliseconds(100), done,
                                     [&](int64_t i, const Outcome& outcome) {
                                         const Entry& entry = entries[static_cast<size_t>(i)];
                                         if (outcome.failed || flagged(outcome.report->verdict))
                                             status = kExitFailure;
                                         if (options.json)
                                             text += picture_line(entry, outcome);
                                         else if (!options.quiet)
                                             text += table_row(entry, outcome);
                                     });
        const auto now = std::chrono::steady_clock::now();
        // The bar is erased before new lines are printed, so each line starts at column 0.
        if (bar && !text.empty())
            clear_progress();
        std::fputs(text.c_str(), stdout);
        // The bar is redrawn at most every 100 ms, and always when all entries are done so the
        // final count shows. Standard output is flushed first so the lines appear above the bar.
        if (bar && (now - last_draw > std::chrono::milliseconds(100) || done == total)) {
            std::fflush(stdout);
            draw_progress(done, total);
            last_draw = now;
        }
    }
    if (bar)
        clear_progress();
    return status;
}

// The one picture named, when the command names exactly one that is not a folder.
std::optional<std::string> single_picture(const CliOptions& options) {
    std::error_code error;
    // is_directory gives false on error, so a single missing name goes to run_one and is reported
    // as a load failure there.
    if (options.pictures.size() != 1 || std::filesystem::is_directory(options.pictures[0], error))
        return std::nullopt;
    return options.pictures[0];
}

}  // namespace

bool analyze_prints_lines(const CliOptions& options) {
    return options.command == CliCommand::Analyze && !single_picture(options);
}

int run_analyze_command(const CliOptions& options, const std::atomic<int64_t>& abort,
                        ErrorLog& errors, Json& json) {
    if (const std::optional<std::string> picture = single_picture(options))
        return run_one(Entry{*picture, {}}, options, abort, errors, json);
    const std::vector<Entry> entries = entries_of(options);

    // Many pictures: each analyzed on one thread, as many side by side as there are processors,
    // and printed in the order given as soon as all before it are.
    const auto total = static_cast<int64_t>(entries.size());
    Results results(entries.size());
    std::atomic<int64_t> next{0};
    // The int argument is ignored. fetch_add hands out each index once across all threads, and
    // past total each thread stops.
    const auto analyze_next = [&](int) {
        for (int64_t i = next.fetch_add(1); i < total; i = next.fetch_add(1))
            results.put(i, analyze_entry(entries[static_cast<size_t>(i)], 1, abort));
    };
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // There are never more workers than pictures. With no pictures the count is 0, analyze_next
    // returns at once, and only the table header (without --json or --quiet) is printed.
    const int count = static_cast<int>(std::min<int64_t>(processors, total));
    // The workers take the pictures in turn; this thread prints. Should the system refuse every
    // worker, this thread analyzes them all before it prints.
    WorkerThreads workers(count, analyze_next);
    // Without workers, every outcome is already in place before printing starts.
    if (workers.started() == 0)
        analyze_next(0);
    int status = print_in_order(entries, results, options);
    // Joining after printing is enough: print_in_order returns only after every outcome has been
    // put.
    workers.join();
    // An interrupted run exits with 1 even when every picture analyzed before the interruption was
    // clean.
    if (abort.load() != 0) {
        std::fprintf(stderr, "%s: Interrupted.\n", kTitleError);
        status = kExitFailure;
    }
    return status;
}

}  // namespace corvane
