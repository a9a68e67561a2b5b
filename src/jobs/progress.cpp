#include "jobs/progress.h"

namespace corvane {

int64_t progress_percent(int64_t current, int64_t last) {
    if (last <= 0)
        return 100;
    // The ceiling by hand: std::ceil is a library call in the baseline x86-64 build, and this
    // runs once per group of pixels. Truncation toward zero is already the ceiling below zero.
    const double quotient = static_cast<double>(current) / static_cast<double>(last) * 100.0;
    auto percent = static_cast<int64_t>(quotient);
    if (static_cast<double>(percent) < quotient)
        ++percent;
    return percent;
}

bool report_progress(AppState& state, int64_t current, int64_t last) {
    state.progress.store(progress_percent(current, last), std::memory_order_relaxed);
    return state.abort_requested.load(std::memory_order_relaxed) == 0;
}

namespace {

int progress_trampoline(void* user, int64_t current, int64_t last) {
    return report_progress(*static_cast<AppState*>(user), current, last) ? 1 : 0;
}

}  // namespace

ProgressCallback progress_callback_for(AppState& state) {
    ProgressCallback callback;
    callback.function = progress_trampoline;
    callback.user = &state;
    return callback;
}

}  // namespace corvane
