// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_host.h"

#include <algorithm>
#include <cstdio>

#include "jobs/byte_buffer.h"
#include "jobs/messages.h"

namespace corvane {

std::string terminal_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

void ErrorLog::add(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
}

std::vector<std::string> ErrorLog::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void print_error(const std::string& text, ErrorLog& errors) {
    errors.add(text);
    std::fprintf(stderr, "%s: %s\n", kTitleError, text.c_str());
}

CliHost::CliHost(JobSettings settings, bool interactive, bool quiet, ErrorLog& errors)
    : settings_(std::move(settings)),
      errors_(errors),
      draw_(interactive && !quiet),
      quiet_(quiet) {}

CliHost::~CliHost() = default;

void CliHost::set_status_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    status_ = text;
    if (text == kStatusReady) {
        clear_locked();
    } else {
        draw_locked();
    }
}

void CliHost::set_progress_bar(int64_t percent) {
    draw_progress(percent);
}

void CliHost::draw_progress(int64_t percent) {
    std::lock_guard lock(mutex_);
    percent_ = std::clamp<int64_t>(percent, 0, 100);
    if (status_ != kStatusReady && !status_.empty())
        draw_locked();
}

void CliHost::finish() {
    std::lock_guard lock(mutex_);
    clear_locked();
}

void CliHost::show_message(const std::string& title, const std::string& text, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    if (quiet_ && icon != MessageIcon::Error)
        return;
    clear_locked();
    const std::string shown = terminal_text(text);
    if (icon == MessageIcon::Error)
        errors_.add(shown);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), shown.c_str());
    std::fflush(stderr);
}

void CliHost::draw_locked() {
    if (!draw_)
        return;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(percent_ * kWidth / 100);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r\033[K%-22s [%s] %3lld%%", status_.c_str(), bar.c_str(),
                 static_cast<long long>(percent_));
    std::fflush(stderr);
    line_drawn_ = true;
}

void CliHost::clear_locked() {
    if (!line_drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    line_drawn_ = false;
}

}  // namespace corvane
