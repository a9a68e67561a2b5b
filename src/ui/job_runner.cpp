// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/job_runner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <memory>

#include "jobs/decode_job.h"
#include "jobs/detectability.h"
#include "jobs/encode_job.h"
#include "jobs/messages.h"

namespace corvane {

namespace {

// The share of the bar an encode's own steps take; its measurement takes the rest.
constexpr int kEncodeShare = 85;

}  // namespace

JobRunner::JobRunner(QObject& context, AppState& state, JobHost& host)
    : context_(context), state_(state), host_(host) {}

JobRunner::~JobRunner() {
    if (alive_)
        state_.abort_requested = 1;
    while (!wait(1000)) {
        state_.abort_requested = 1;
    }
}

void JobRunner::start(JobKind kind, const std::string& output_path, Finished finished) {
    if (thread_.joinable())
        thread_.join();
    encode_ = kind == JobKind::Encode;
    measuring_ = false;
    high_water_ = 0;
    alive_ = true;
    thread_ = std::thread([this, kind, output_path, finished = std::move(finished)] {
        auto run = std::make_shared<JobRun>();
        run->kind = kind;
        run->outcome =
            kind == JobKind::Encode ? EncodeJob(state_, host_) : DecodeJob(state_, host_);
        if (kind == JobKind::Encode && run->outcome == JobOutcome::Success &&
            state_.abort_requested.load() == 0) {
            // The same run: the bar goes on from where the encode left it.
            measuring_ = true;
            host_.set_status_text(kStatusMeasuring);
            analysis::AnalysisOptions options;
            options.progress = [this](int64_t done, int64_t total) {
                state_.progress = total > 0 ? done * 100 / total : 0;
                return state_.abort_requested.load() == 0;
            };
            run->report = analyze_image_file(output_path, options);
            state_.progress = 0;
        }
        // Dropped by Qt when the context is gone before the call is served.
        QMetaObject::invokeMethod(
            &context_, [finished, run] { finished(*run); }, Qt::QueuedConnection);
        alive_ = false;
    });
}

void JobRunner::cancel() {
    if (alive_)
        state_.abort_requested = 1;
}

int JobRunner::progress_percent() {
    const int64_t own = std::clamp<int64_t>(state_.progress.load(), 0, 100);
    int shown = static_cast<int>(own);
    if (encode_) {
        shown = measuring_ ? static_cast<int>(kEncodeShare + own * (100 - kEncodeShare) / 100)
                           : static_cast<int>(own * kEncodeShare / 100);
    }
    // The steps reset their own progress as they end; the run's bar never goes back.
    high_water_ = std::max(high_water_, shown);
    return high_water_;
}

bool JobRunner::wait(int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (alive_ && !deadline.hasExpired()) {
        // A job started just before the close resets the abort flag when it begins; raising it
        // again until the job ends makes sure the stop is not lost.
        if (state_.quit_requested)
            state_.abort_requested = 1;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (alive_)
        return false;
    if (thread_.joinable())
        thread_.join();
    return true;
}

void BackgroundTask::start(Work work) {
    stop();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    thread_ = std::thread([this, work = std::move(work), flag = stop_] {
        work(*flag);
        running_ = false;
    });
}

void BackgroundTask::stop() {
    if (stop_)
        stop_->store(true);
    if (thread_.joinable())
        thread_.join();
    stop_.reset();
    running_ = false;
}

}  // namespace corvane
