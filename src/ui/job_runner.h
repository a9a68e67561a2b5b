// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hand-off of work to other threads: the encode and decode jobs (with the
// measurement of the written image as the last step of an encode), and smaller background
// tasks (loading a large image, predicting the advice's detectability).
//
// Every thread started here is joined, never detached: a runner or task that goes away first
// stops its work and waits for it. Results come back to the GUI thread as queued calls on a
// context object, which Qt drops when that object is gone. The runner's own methods are called
// on the GUI thread.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "analysis/image_analysis.h"
#include "jobs/app_state.h"
#include "jobs/job_host.h"
#include "jobs/job_outcome.h"

namespace corvane {

enum class JobKind { Encode, Decode };

// How one run ended.
struct JobRun {
    JobKind kind = JobKind::Encode;
    JobOutcome outcome = JobOutcome::Failed;
    // After an encode that wrote its image: the measurement of that image, unless it failed or
    // was cancelled.
    std::optional<analysis::AnalysisReport> report;
};

class JobRunner {
  public:
    using Finished = std::function<void(const JobRun& run)>;

    // `context` lives on the GUI thread and receives the finished call; `host` serves the job.
    JobRunner(QObject& context, AppState& state, JobHost& host);
    // Asks a running job to stop and waits for it (see wait()).
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    bool alive() const { return alive_.load(); }
    // Starts `kind` on its own thread; an encode that succeeds then measures `output_path`.
    // `finished` runs on the GUI thread once the thread is done with AppState. Only when no run
    // is alive.
    void start(JobKind kind, const std::string& output_path, Finished finished);
    // Asks the run to stop at its next step.
    void cancel();
    // The progress bar's value: an encode's own progress fills the first 85%, the measurement
    // the rest; a decode fills it alone. It never goes back within a run.
    int progress_percent();
    // Waits up to `timeout_ms` for the run to end, serving the job's calls to the GUI thread
    // meanwhile; true when none is left (its thread joined).
    bool wait(int timeout_ms);

  private:
    QObject& context_;
    AppState& state_;
    JobHost& host_;
    std::thread thread_;
    std::atomic<bool> alive_{false};
    std::atomic<bool> measuring_{false};
    bool encode_ = false;
    int high_water_ = 0;
};

// One piece of work on a thread of its own, with a flag that asks it to stop.
class BackgroundTask {
  public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    BackgroundTask() = default;
    ~BackgroundTask() { stop(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Stops any work still running, then starts `work`.
    void start(Work work);
    // Raises the stop flag and waits for the work to end.
    void stop();
    bool running() const { return running_.load(); }

  private:
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::atomic<bool> running_{false};
};

}  // namespace corvane
