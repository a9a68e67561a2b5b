// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>

#include "cli/analyze_command.h"
#include "cli/cli_host.h"
#include "cli/cli_json.h"
#include "cli/cli_options.h"
#include "cli/cli_reports.h"
#include "cli/cli_streams.h"
#include "cli/secret_input.h"
#include "common/worker_threads.h"
#include "engine/stego_context.h"
#include "jobs/advice.h"
#include "jobs/byte_buffer.h"
#include "jobs/compression_step.h"
#include "jobs/conversion.h"
#include "jobs/data_file.h"
#include "jobs/decode_job.h"
#include "jobs/early_strong_keys.h"
#include "jobs/encode_job.h"
#include "jobs/format_size.h"
#include "jobs/messages.h"
#include "jobs/room.h"
#include "jobs/strong_step.h"
#include "jobs/summary.h"
#include "jobs/validation.h"
#include "runtime/checked_file.h"
#include "strong/strong_codec.h"
#include "transforms/cipher/tavi.h"

namespace corvane {

namespace {

std::atomic<int64_t>* g_abort_flag = nullptr;

void request_abort(int) {
    if (g_abort_flag != nullptr)
        g_abort_flag->store(1);
}

// SIGINT and SIGTERM raise abort_requested while the guard lives.
class AbortOnSignal {
  public:
    explicit AbortOnSignal(AppState& state) {
        g_abort_flag = &state.abort_requested;
        struct sigaction action {};
        action.sa_handler = request_abort;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~AbortOnSignal() {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
        g_abort_flag = nullptr;
    }
    AbortOnSignal(const AbortOnSignal&) = delete;
    AbortOnSignal& operator=(const AbortOnSignal&) = delete;

  private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
};

bool standard_output_written() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

constexpr char kMessageStandardOutputFailed[] = "Standard output could not be written completely.";

// A report that did not reach standard output (a full disk, a closed pipe) is a failure.
int finish_standard_output(int status, ErrorLog& errors) {
    if (standard_output_written())
        return status;
    print_error(kMessageStandardOutputFailed, errors);
    return status == kExitSuccess ? kExitFailure : status;
}

int usage_error(const std::string& problem, ErrorLog& errors) {
    errors.add(problem);
    std::fprintf(stderr, "corvane-cli: %s (see 'corvane-cli --help')\n", problem.c_str());
    return kExitUsage;
}

// A standard stream that the caller closed (`>&-`) gets /dev/null opened the wrong way round in
// its place: reading or writing it still fails as on a closed stream, and no file this program
// opens can take its number, where a report or the data meant for standard output would
// otherwise land.
void plug_closed_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int plug = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (plug >= 0 && plug != fd) {
            dup2(plug, fd);
            ::close(plug);
        }
    }
}

const char* command_name(CliCommand command) {
    switch (command) {
        case CliCommand::Encode:
            return "encode";
        case CliCommand::Decode:
            return "decode";
        case CliCommand::Capacity:
            return "capacity";
        case CliCommand::Advise:
            return "advise";
        case CliCommand::Analyze:
            return "analyze";
        case CliCommand::Help:
        case CliCommand::Version:
            break;
    }
    return "";
}

// A command line that did not parse still gets its --json failure report; the command is the
// first argument when it names one.
void report_usage_error(const std::vector<std::string>& args, ErrorLog& errors) {
    if (std::find(args.begin(), args.end(), "--json") == args.end())
        return;
    std::string command;
    for (const CliCommand known : {CliCommand::Encode, CliCommand::Decode, CliCommand::Capacity,
                                   CliCommand::Advise, CliCommand::Analyze}) {
        if (!args.empty() && args.front() == command_name(known))
            command = args.front();
    }
    std::fputs(json_line(failure_report(command, kExitUsage, errors.messages())).c_str(), stdout);
    std::fflush(stdout);
}

// With --json, the command's report (or, when it has none, the failure report) on standard
// output. A job that succeeded but whose report could not be written exits with
// kExitReportFailed: its output was written, and a script must not take it for a failure that
// left nothing.
int print_report(const CliOptions& options, int status, const Json& report, ErrorLog& errors) {
    const std::vector<std::string> messages = errors.messages();
    Json out;
    if (report.is_null()) {
        out = failure_report(command_name(options.command), status, messages);
    } else {
        out = report_head(command_name(options.command), status);
        out.update(report);
        if (status != kExitSuccess && !messages.empty())
            put_errors(out, messages);
    }
    std::fputs(json_line(out).c_str(), stdout);
    if (standard_output_written())
        return status;
    const bool wrote_output = status == kExitSuccess && (options.command == CliCommand::Encode ||
                                                         options.command == CliCommand::Decode);
    if (!wrote_output)
        return finish_standard_output(status, errors);
    print_error("The output was written, but its report could not be written to standard output.",
                errors);
    return kExitReportFailed;
}

// An exit status to end the command with, or nothing to go on.
using StopStatus = std::optional<int>;

// A passphrase typed for encode is typed twice: a typing error would leave data that nothing
// opens.
[[nodiscard]] StopStatus confirm_typed_passphrase(CliOptions& options, ErrorLog& errors) {
    if (options.command != CliCommand::Encode || !options.key_source.file.empty() ||
        !options.key_source.env.empty()) {
        return std::nullopt;
    }
    SecretString again;
    const SecretStatus status = read_secret(options.key_source, "Passphrase again: ", again);
    const bool same = status == SecretStatus::Ok && again == options.settings.key_text.view();
    if (same)
        return std::nullopt;
    print_error(status == SecretStatus::NoInput
                    ? "No passphrase given; nothing was written."
                    : "The two passphrases differ; nothing was written.",
                errors);
    return kExitFailure;
}

// One secret the command needs, and how its messages name it.
struct WantedSecret {
    const SecretSource& source;
    SecretString& text;
    const char* prompt;
    const char* file_kind;  // "key" or "IV": the kind of file it is read from
    const char* what;       // "passphrase", "key" or "IV"
    const char* needed_by;  // "--strong" or "encryption"
    const char* file_flag;
    const char* env_flag;
};

// Reads one secret.
[[nodiscard]] StopStatus read_wanted_secret(const WantedSecret& wanted, ErrorLog& errors) {
    switch (read_secret(wanted.source, wanted.prompt, wanted.text)) {
        case SecretStatus::Ok:
            return std::nullopt;
        case SecretStatus::FileUnreadable:
            print_error(std::string("The ") + wanted.file_kind + " file " + wanted.source.file +
                            " could not be read.",
                        errors);
            return kExitFailure;
        case SecretStatus::LineTooLong:
            print_error(wanted.source.file.empty()
                            ? std::string("The typed ") + wanted.what + " is longer than 64 KiB."
                            : std::string("The first line of the ") + wanted.file_kind + " file " +
                                  wanted.source.file + " is longer than 64 KiB.",
                        errors);
            return kExitFailure;
        case SecretStatus::EnvMissing:
            print_error(std::string("The environment variable ") + wanted.source.env +
                            " that should hold the " + wanted.what + " is not set.",
                        errors);
            return kExitFailure;
        case SecretStatus::NoTerminal:
            return usage_error(std::string(wanted.needed_by) + " needs the " + wanted.what +
                                   ": give " + wanted.file_flag + " or " + wanted.env_flag,
                               errors);
        case SecretStatus::NoInput:
            print_error(std::string("No ") + wanted.what + " given; nothing was written.", errors);
            return kExitFailure;
    }
    return kExitFailure;
}

// Fills the key and, with CBC, the IV, or the strong mode's passphrase.
[[nodiscard]] StopStatus read_secrets(CliOptions& options, ErrorLog& errors) {
    JobSettings& settings = options.settings;
    if (settings.strong) {
        if (const StopStatus stop =
                read_wanted_secret({options.key_source, settings.key_text, "Passphrase: ", "key",
                                    "passphrase", "--strong", "--key-file", "--key-env"},
                                   errors)) {
            return stop;
        }
        // Said before the passphrase is asked again.
        if (settings.key_text.empty()) {
            print_error(kMessagePassphraseMissingCli, errors);
            return kExitFailure;
        }
        return confirm_typed_passphrase(options, errors);
    }
    if (!settings.encrypt)
        return std::nullopt;
    if (const StopStatus stop =
            read_wanted_secret({options.key_source, settings.key_text, "Key: ", "key", "key",
                                "encryption", "--key-file", "--key-env"},
                               errors)) {
        return stop;
    }
    if (!settings.cbc)
        return std::nullopt;
    return read_wanted_secret({options.iv_source, settings.iv_text, "IV: ", "IV", "IV",
                               "encryption", "--iv-file", "--iv-env"},
                              errors);
}

// Runs a job with a progress bar and Ctrl-C handling.
template <typename Job>
JobOutcome run_job(Job job, AppState& state, CliHost& host, bool interactive) {
    AbortOnSignal guard(state);
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    // Without a thread for it (the system may refuse one), the job runs without a progress bar.
    WorkerThreads progress(interactive ? 1 : 0, [&](int) {
        std::unique_lock lock(mutex);
        while (!done_signal.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }))
            host.draw_progress(state.progress.load());
    });
    const JobOutcome outcome = job(state, host);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_signal.notify_all();
    progress.join();
    host.finish();
    if (outcome == JobOutcome::Aborted)
        host.show_message(kTitleError, kMessageInterrupted, MessageIcon::Error);
    return outcome;
}

int exit_status(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Success:
            return kExitSuccess;
        case JobOutcome::PartialWrite:
            return kExitPartial;
        case JobOutcome::Failed:
        case JobOutcome::Aborted:
            break;
    }
    return kExitFailure;
}

// The data file, standard input for "-", or a pipe read as a stream. A stream is read no further
// than `limit` bytes (Room::data_limit: the most data that could fit) and refused past it as too
// big for the image; with `refuse_large_file`, so is a regular file, from its size alone.
bool load_data(AppState& state, const std::string& path, MessageSink& sink, int64_t limit,
               bool refuse_large_file) {
    limit = std::clamp<int64_t>(limit, 0, kMaxDataFileSize);
    const char* too_large = limit < kMaxDataFileSize ? kMessagePayloadTooBig : kMessageDataTooLarge;
    if (path == kStandardStream)
        return load_data_from_stream(state, STDIN_FILENO, sink, limit, too_large);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            sink.show_message(kTitleError, with_system_reason(kMessageDataReadFailed, errno),
                              MessageIcon::Error);
            return false;
        }
        return load_data_from_stream(state, fd.get(), sink, limit, too_large);
    }
    int64_t size = 0;
    if (refuse_large_file && probe_data_file(path, &size) == ReadStatus::Ok && size > limit) {
        sink.show_message(kTitleError, too_large, MessageIcon::Error);
        return false;
    }
    return load_data_file(state, path, sink);
}

// Why the loaded image houses nothing under these settings; null when it houses something.
const char* empty_room_message(const Image& image, const Room& room) {
    if (image.is_icon())
        return kMessageIconNotConverted;
    return room.capacity == 0 ? kMessageImageTooSmall : nullptr;
}

int64_t capacity_of(const AppState& state, const JobSettings& settings) {
    const std::optional<Summary> summary = build_summary(state, settings);
    return summary ? summary->capacity : 0;
}

// Loads the picture at `path` as the command's job takes it: converted to 32 bits when asked,
// except in the strong mode, which takes the picture as it is stored. False after a message.
bool load_command_image(const JobSettings& settings, const std::string& path, AppState& state,
                        MessageSink& sink) {
    return load_carrier_image(state, path, settings.convert32 && !settings.strong, sink);
}

// encode --verify: loads the image saved at `path` as decode would, decodes it into memory with
// the same settings and compares. False after a message when the data did not come back.
bool verify_encoded(const CliOptions& options, const std::string& path,
                    const std::vector<uint8_t>& data, CliHost& host, bool interactive) {
    const JobSettings& settings = options.settings;
    AppState check;
    MemorySink decoded;
    bool same = false;
    if (load_command_image(settings, path, check, host)) {
        check.job_takes_image = true;
        host.set_decoded_data_sink(&decoded);
        same = run_job(DecodeJob, check, host, interactive) == JobOutcome::Success &&
               decoded.bytes() == data;
        host.set_decoded_data_sink(nullptr);
    }
    if (!same && check.abort_requested.load() == 0) {
        host.show_message(kTitleError,
                          "The saved image did not give the data back when decoded again; "
                          "nothing was written.",
                          MessageIcon::Error);
    }
    return same;
}

// Runs the encode into the output, or with --verify into a file of our own beside it that takes
// the output's name only once it decodes back to the data (runtime/checked_file.h).
int encode_to_output(const CliOptions& options, AppState& state, CliHost& host, bool interactive) {
    if (!options.verify)
        return exit_status(run_job(EncodeJob, state, host, interactive));
    int status = kExitFailure;
    const auto write = [&](const std::string& staged) {
        host.set_output_path(staged);
        status = exit_status(run_job(EncodeJob, state, host, interactive));
        host.set_output_path(options.settings.output_path);
        return status == kExitSuccess;
    };
    const auto check = [&](const std::string& staged) {
        status = verify_encoded(options, staged, *state.data_buffer, host, interactive)
                     ? kExitSuccess
                     : kExitFailure;
        return status == kExitSuccess;
    };
    const CheckedResult written = write_checked(options.settings.output_path, write, check);
    switch (written.result) {
        case CheckedWrite::Placed:
            return kExitSuccess;
        case CheckedWrite::CannotStage:
            host.show_message(kTitleError,
                              with_system_reason(kMessageCannotOpenOutput, written.system_error),
                              MessageIcon::Error);
            return kExitFailure;
        case CheckedWrite::NotPlaced:
            host.show_message(kTitleError,
                              with_system_reason(kMessageSaveFailed, written.system_error),
                              MessageIcon::Error);
            return kExitFailure;
        case CheckedWrite::NotWritten:
        case CheckedWrite::CheckFailed:
            break;
    }
    return status == kExitSuccess ? kExitFailure : status;
}

int run_encode(const CliOptions& options, CliHost& host, bool interactive, Json& json) {
    const JobSettings& settings = options.settings;
    AppState state;
    // The key derivation needs only the passphrase: it runs while the carrier is read.
    if (settings.strong)
        state.early_strong_keys =
            std::make_unique<EarlyStrongKeys>(host.read_settings().key_text.view());
    if (!load_command_image(settings, settings.image_path, state, host))
        return kExitFailure;
    if (settings.strong) {
        // Said before any work: the user may prefer another carrier.
        const StrongCarrierRule rule =
            strong_carrier_rule(state.current_stored, *state.current_image, options.format);
        if (!rule.kind) {
            host.show_message(kTitleError, rule.refusal, MessageIcon::Error);
            return kExitFailure;
        }
        if (rule.warning != nullptr && !options.quiet)
            host.show_message(kTitleNotice, rule.warning, MessageIcon::Warning);
    }
    const Room room = room_for(settings, state);
    if (const char* message = empty_room_message(*state.current_image, room)) {
        host.show_message(kTitleError, message, MessageIcon::Error);
        return kExitFailure;
    }
    if (!load_data(state, settings.data_path, host, room.data_limit(settings.compress), true))
        return kExitFailure;
    if (settings.compress) {
        prepare_compressed_data(state, true, host);
        // The window would go on with the raw data; a command asked to compress stops instead,
        // as the message tells the user to drop the option.
        if (!state.compressed_buffer)
            return kExitFailure;
    }
    state.output_format = options.format;
    // Measured before the encode, which takes the image over.
    const int64_t capacity = options.json ? capacity_of(state, settings) : 0;
    state.job_takes_image = true;
    const int status = encode_to_output(options, state, host, interactive);
    if (status != kExitSuccess)
        return status;
    if (options.json) {
        JobReport report;
        report.settings = settings;
        report.output_path = settings.output_path;
        report.format = options.format;
        report.capacity = capacity;
        report.data_size = static_cast<int64_t>(state.data_buffer->size());
        const bool compressed = settings.compress && state.compressed_buffer;
        const int64_t payload = static_cast<int64_t>(compressed ? state.compressed_buffer->size()
                                                                : state.data_buffer->size());
        report.bytes_hidden = payload + room.header + room.layer;
        if (options.verify)
            report.verified = true;
        json = encode_report(report);
    }
    return kExitSuccess;
}

int run_decode(const CliOptions& options, CliHost& host, bool interactive, Json& json) {
    const JobSettings& settings = options.settings;
    AppState state;
    if (!load_command_image(settings, settings.image_path, state, host))
        return kExitFailure;
    // Measured before the decode, which takes the image over.
    const int64_t capacity = options.json ? capacity_of(state, settings) : 0;
    state.job_takes_image = true;
    StreamSink standard_output(STDOUT_FILENO, host);
    if (settings.output_path == kStandardStream)
        host.set_decoded_data_sink(&standard_output);
    const int status = exit_status(run_job(DecodeJob, state, host, interactive));
    host.set_decoded_data_sink(nullptr);
    if (options.json && (status == kExitSuccess || status == kExitPartial)) {
        JobReport report;
        report.settings = settings;
        report.output_path = settings.output_path;
        report.capacity = capacity;
        report.data_size = host.bytes_written();
        report.complete = status == kExitSuccess;
        json = decode_report(report);
    }
    return status;
}

int run_capacity(const CliOptions& options, CliHost& host, Json& json) {
    const JobSettings& settings = options.settings;
    AppState state;
    if (!load_command_image(settings, settings.image_path, state, host))
        return kExitFailure;
    if (!settings.data_path.empty()) {
        const Room room = room_for(settings, state);
        if (!load_data(state, settings.data_path, host, room.data_limit(settings.compress), false))
            return kExitFailure;
        prepare_compressed_data(state, settings.compress, host);
    }
    const std::optional<Summary> summary = build_summary(state, settings);
    if (!summary)
        return kExitFailure;
    if (!options.json) {
        std::fputs(terminal_text(summary->text).c_str(), stdout);
        return kExitSuccess;
    }
    json = capacity_report(*summary, settings, state.current_image->depth());
    return kExitSuccess;
}

int run_advise(const CliOptions& options, CliHost& host, Json& json) {
    const JobSettings& settings = options.settings;
    AppState state;
    // The advice reads both files afresh; the loaded image only has to exist.
    if (!load_carrier_image(state, settings.image_path, false, host))
        return kExitFailure;
    // A data file that cannot be read is not one that fits nowhere.
    if (const char* message = data_read_message(probe_data_file(settings.data_path))) {
        host.show_message(kTitleError, message, MessageIcon::Error);
        return kExitFailure;
    }
    if (!calculate_advice(state.advice, state, settings.image_path, settings.data_path,
                          settings.strong, settings.encrypt) ||
        state.advice.found == 0) {
        host.show_message(kTitleAdvice, advice_failure_message(state), MessageIcon::Error);
        return kExitFailure;
    }
    const AdviceResult& advice = state.advice;
    const std::vector<AdviceRow> rows = advice_rows(advice);
    if (!options.json) {
        for (const AdviceRow& row : rows) {
            std::printf("%-46s %s\n", (row.option + ":").c_str(), row.setting.c_str());
        }
        return kExitSuccess;
    }
    json = advise_report(advice);
    return kExitSuccess;
}

int run_analyze(const CliOptions& options, ErrorLog& errors, Json& json) {
    AppState state;
    AbortOnSignal abort_guard(state);
    return run_analyze_command(options, state.abort_requested, errors, json);
}

// Reads the secrets, checks the settings and runs the command; fills `json` with its report when
// it has one.
int run_command(CliOptions& options, ErrorLog& errors, Json& json) {
    if (options.command == CliCommand::Encode && options.verify) {
        if (const std::string problem = checked_write_refusal(options.settings.output_path);
            !problem.empty()) {
            return usage_error(
                "--verify needs --output to be a regular file or a new name: " + problem, errors);
        }
    }
    if (options.command == CliCommand::Encode || options.command == CliCommand::Decode) {
        if (const StopStatus stop = read_secrets(options, errors))
            return *stop;
    }
    const bool interactive = isatty(STDERR_FILENO) != 0 && !options.quiet;
    CliHost host(options.settings, interactive, options.quiet, errors);
    options.settings.key_text.clear();
    options.settings.iv_text.clear();
    // The host holds the only copy of the secrets now.
    if (options.command == CliCommand::Encode || options.command == CliCommand::Decode) {
        const JobSettings settings = host.read_settings();
        if (settings.strong && settings.key_text.empty()) {
            print_error(kMessagePassphraseMissingCli, errors);
            return kExitFailure;
        }
        if (!validate_job_settings(settings, host))
            return kExitFailure;
    }
    switch (options.command) {
        case CliCommand::Encode:
            return run_encode(options, host, interactive, json);
        case CliCommand::Decode:
            return run_decode(options, host, interactive, json);
        case CliCommand::Capacity:
            return run_capacity(options, host, json);
        case CliCommand::Advise:
            return run_advise(options, host, json);
        case CliCommand::Analyze:
            return run_analyze(options, errors, json);
        case CliCommand::Help:
        case CliCommand::Version:
            break;
    }
    return kExitSuccess;
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    plug_closed_standard_streams();
    // Past a file size limit, writes then fail like on a full disk instead of killing the
    // process, so the half-written temporary file is removed and the failure reported.
    signal(SIGXFSZ, SIG_IGN);
    // A closed pipe on standard output is reported as a failed write, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    ErrorLog errors;
    ParseResult parsed = parse_command_line(args);
    if (!parsed.options) {
        const int status = usage_error(parsed.error, errors);
        report_usage_error(args, errors);
        return status;
    }
    CliOptions& options = *parsed.options;
    if (options.command == CliCommand::Help) {
        std::fputs(kCliUsage, stdout);
        return finish_standard_output(kExitSuccess, errors);
    }
    if (options.command == CliCommand::Version) {
        std::fputs("corvane-cli " CORVANE_VERSION "\n", stdout);
        return finish_standard_output(kExitSuccess, errors);
    }
    Json report;
    const int status = run_command(options, errors, report);
    // analyze over many pictures printed a line for each itself.
    if (options.json && !analyze_prints_lines(options))
        return print_report(options, status, report, errors);
    return finish_standard_output(status, errors);
}

}  // namespace corvane
