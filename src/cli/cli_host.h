// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-cli's side of the jobs: settings from the command line, messages on standard error, and
// a status line with a progress bar on standard error when it is a terminal.
//
// The job calls it from the thread that runs the job; draw_progress is called by the CLI's
// progress thread; a mutex keeps their output apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/job_host.h"

namespace corvane {

// The error messages corvane-cli printed on standard error, in order and as the terminal shows
// them, for the --json failure report. Safe to add to from any thread.
class ErrorLog {
  public:
    void add(const std::string& text);
    std::vector<std::string> messages() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Prints "Error: `text`" on standard error and adds `text` to `errors`: how corvane-cli reports
// a failure of its own, outside a job.
void print_error(const std::string& text, ErrorLog& errors);

class CliHost : public JobHost {
  public:
    // `interactive`: standard error is a terminal, so status and progress are drawn; `quiet`
    // silences everything but error messages. Error messages are also added to `errors`, which
    // must outlive the host.
    CliHost(JobSettings settings, bool interactive, bool quiet, ErrorLog& errors);
    ~CliHost() override;

    JobSettings read_settings() override { return settings_; }
    void set_status_text(const std::string& text) override;
    void set_progress_bar(int64_t percent) override;
    void set_controls_enabled(bool) override {}
    void show_message(const std::string& title, const std::string& text, MessageIcon icon) override;
    DecodedDataSink* decoded_data_sink() override { return sink_; }
    void data_written(int64_t bytes) override { written_ = bytes; }

    // Where the next job writes its image or data; set before the job starts.
    void set_output_path(const std::string& path) { settings_.output_path = path; }

    // Decode hands its result to `sink` (which must outlive the job) instead of writing a file.
    void set_decoded_data_sink(DecodedDataSink* sink) { sink_ = sink; }

    // What the last decode wrote, in bytes; -1 before one has written anything.
    int64_t bytes_written() const { return written_; }

    // Redraws the status line with `percent` (clamped to 0..100).
    void draw_progress(int64_t percent);
    // Clears the status line.
    void finish();

  private:
    void draw_locked();
    void clear_locked();

    JobSettings settings_;
    ErrorLog& errors_;
    bool draw_;
    bool quiet_;
    std::mutex mutex_;
    std::string status_;
    int64_t percent_ = 0;
    bool line_drawn_ = false;
    DecodedDataSink* sink_ = nullptr;
    std::atomic<int64_t> written_{-1};
};

// The text as it appears on a terminal: "\r\n" becomes "\n".
std::string terminal_text(const std::string& text);

}  // namespace corvane
