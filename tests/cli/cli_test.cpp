// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-cli end to end: separate processes, real files, exit statuses and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "cli/cli_host.h"
#include "cli/cli_json.h"
#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "jobs/data_file.h"
#include "jobs/job_test_support.h"
#include "jobs/messages.h"
#include "strong/strong_codec.h"

namespace corvane {
namespace {

using test::CliRun;
using test::run_cli_process;
using test::start_cli_process;
using test::TempDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// With --json, a failed command still prints one JSON object on one line of standard output: the
// command, "ok": false, its exit status and the messages that standard error got.
void expect_failure_report(const CliRun& run, const std::string& command) {
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    Json report;
    // The strict parser: it refuses bad escapes, trailing text and invalid UTF-8.
    ASSERT_NO_THROW(report = Json::parse(run.out)) << run.out;
    ASSERT_TRUE(report.is_object());
    if (command.empty()) {
        EXPECT_TRUE(report["command"].is_null());
    } else {
        EXPECT_EQ(report["command"], command);
    }
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["exit"], run.status);
    const std::string error = report["error"].get<std::string>();
    EXPECT_FALSE(error.empty());
    size_t start = 0;
    for (size_t end; start < error.size(); start = end + 1) {
        end = std::min(error.find('\n', start), error.size());
        EXPECT_TRUE(contains(run.err, error.substr(start, end - start))) << error;
    }
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        carrier_ = test::write_carrier(dir_, "carrier.png", 96, 64);
        data_ = test::random_bytes(1500, 77);
        data_path_ = dir_.file("data.bin");
        test::write_bytes(data_path_, data_);
    }

    std::string file(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
    std::string carrier_;
    std::vector<uint8_t> data_;
    std::string data_path_;
};

TEST_F(CliTest, HelpAndUsageErrors) {
    const CliRun help = run_cli_process({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "corvane-cli encode   --image IMG --data FILE --output OUT"));
    EXPECT_TRUE(help.err.empty());

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"hide"},
        {"encode", "--image", carrier_, "--data", data_path_},
        {"encode", "--image", carrier_, "--output", file("o.png")},
        {"decode", "--output", file("o.bin")},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--bits", "5"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--bits", "0"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--strength", "100"},
        {"encode", "--image", carrier_, "--data", data_path_, "--output", file("o.png"), "--format",
         "gif"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--verify"},
        // Data on standard output leaves no room for a report there.
        {"decode", "--image", carrier_, "--output", "-", "--json"},
        {"encode", "--image", carrier_, "--data", data_path_, "--output", "-"},
        {"advise", "--image", carrier_, "--data", "-"},
        {"capacity", "--image", "-"},
        {"advise", "--image", carrier_, "--data", data_path_, "--bits", "2"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--key", "secret12"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--encrypt", "--key-file", "k",
         "--key-env", "K"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--cbc", "--cbc"},
        // A key or IV without --encrypt would leave the data in the clear.
        {"encode", "--image", carrier_, "--data", data_path_, "--output", file("o.png"),
         "--key-env", "K"},
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--cbc", "--iv-file", "iv"},
        {"decode", "--image", carrier_, "--output"},
        // Encryption without a key when nobody is at a terminal to type it.
        {"decode", "--image", carrier_, "--output", file("o.bin"), "--encrypt"},
    };
    for (const std::vector<std::string>& args : bad) {
        std::string joined;
        for (const std::string& arg : args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        const CliRun run = run_cli_process(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, "--help"));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (std::find(args.begin(), args.end(), "--json") == args.end()) {
            EXPECT_TRUE(run.out.empty());
            // After the command: the last option may be one missing its value.
            std::vector<std::string> with_json = args;
            with_json.insert(with_json.begin() + std::min<ptrdiff_t>(1, std::ssize(args)),
                             "--json");
            const CliRun json_run = run_cli_process(with_json);
            EXPECT_EQ(json_run.status, 2);
            const bool known = !args.empty() && args[0] != "hide";
            expect_failure_report(json_run, known ? args[0] : "");
        } else {
            expect_failure_report(run, args[0]);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(file("o.png")));
    EXPECT_FALSE(std::filesystem::exists(file("o.bin")));
}

TEST_F(CliTest, RoundTripsAtTheDefaultsAndWithSettings) {
    test::write_bytes(file("key.txt"),
                      {'s', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y', '\r', '\n', 'x'});
    test::write_bytes(file("bom-key.txt"),
                      {0xEF, 0xBB, 0xBF, 's', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y'});
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::vector<std::string> decode_settings;  // empty: the same as for encoding
        std::string output;
        std::vector<std::string> env;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, {}, "stego.png", {}},
        {"BMP by suffix without alpha", {"--no-alpha", "--bits", "2"}, {}, "stego.BMP", {}},
        {"24-bit kept", {"--no-convert32", "--bits", "3"}, {}, "stego.png", {}},
        {"encrypted, key from a file, IV from the environment",
         {"--encrypt", "--cbc", "--strength", "128", "--key-file", file("key.txt"), "--iv-env",
          "CORVANE_TEST_IV"},
         {"--encrypt", "--cbc", "--strength", "128", "--key-env", "CORVANE_TEST_KEY", "--iv-env",
          "CORVANE_TEST_IV"},
         "stego.png",
         {"CORVANE_TEST_IV=an iv of some length", "CORVANE_TEST_KEY=secret-key"}},
        {"key file starting with a byte-order mark",
         {"--encrypt", "--key-file", file("bom-key.txt")},
         {"--encrypt", "--key-env", "CORVANE_TEST_KEY"},
         "stego.png",
         {"CORVANE_TEST_KEY=secret-key"}},
        {"PNG forced on a .bmp name",
         {"--bits", "2", "--format", "png"},
         {"--bits", "2"},
         "stego.bmp",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stego = file(c.output);
        const std::string decoded = file("decoded.bin");
        std::filesystem::remove(stego);
        std::filesystem::remove(decoded);
        std::vector<std::string> encode = {"encode",   "--image",  carrier_, "--data",
                                           data_path_, "--output", stego};
        encode.insert(encode.end(), c.settings.begin(), c.settings.end());
        const CliRun encoded = run_cli_process(encode, c.env);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        EXPECT_TRUE(encoded.err.empty()) << encoded.err;
        const std::vector<uint8_t> head = test::read_bytes(stego);
        ASSERT_GE(head.size(), 4u);
        const bool bmp = c.output == "stego.BMP";
        EXPECT_EQ(head[1], bmp ? 'M' : 'P');

        std::vector<std::string> decode = {"decode", "--image", stego, "--output", decoded};
        const std::vector<std::string>& settings =
            c.decode_settings.empty() ? c.settings : c.decode_settings;
        decode.insert(decode.end(), settings.begin(), settings.end());
        const CliRun run = run_cli_process(decode, c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        EXPECT_EQ(test::read_bytes(decoded), data_);
    }
}

TEST_F(CliTest, OutputsThatMustNotBeWrittenAreRefusedBeforeAnyWork) {
    const std::string stego = file("stego.png");
    ASSERT_EQ(
        run_cli_process({"encode", "--image", carrier_, "--data", data_path_, "--output", stego})
            .status,
        0);
    const std::vector<uint8_t> stego_bytes = test::read_bytes(stego);
    std::filesystem::create_symlink(stego, file("link-to-stego.png"));
    std::filesystem::create_directory(file("folder"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"decode onto its own image",
         {"decode", "--image", stego, "--output", stego},
         kMessageOutputIsImage},
        {"decode onto a link to its image",
         {"decode", "--image", stego, "--output", file("link-to-stego.png")},
         kMessageOutputIsImage},
        {"decode onto a folder",
         {"decode", "--image", stego, "--output", file("folder")},
         kMessageCannotOpenOutput},
        {"encode onto a folder",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", file("folder")},
         kMessageCannotOpenOutput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = run_cli_process(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(contains(run.err, terminal_text(c.message))) << run.err;
        EXPECT_EQ(test::read_bytes(stego), stego_bytes);
        EXPECT_TRUE(std::filesystem::is_empty(file("folder")));
    }
}

// True once process `pid` has a file open in `folder` (the output being written), false when
// it ended first.
bool wait_until_writing_in(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        std::error_code error;
        bool any = false;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            any = true;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.rfind(folder + "/", 0) == 0)
                return true;
        }
        siginfo_t info{};
        if (!any ||
            waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST_F(CliTest, AKilledEncodeLeavesTheOutputFolderAsItWas) {
    // A carrier of noise, large enough that its save takes a while.
    ImagePtr noise = create_image(1600, 1200, 32);
    ASSERT_TRUE(noise);
    std::mt19937_64 rng = test::seeded_rng("kill moments");
    for (int64_t r = 0; r < noise->height(); ++r) {
        for (int64_t i = 0; i < noise->pitch(); ++i)
            noise->row(r)[i] = static_cast<uint8_t>(rng());
    }
    ASSERT_TRUE(save_image(*noise, file("noise.png"), SaveFormat::Png));
    const std::string folder = file("out");
    const std::string out = folder + "/stego.png";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(file("reference"));
    const std::vector<std::string> args = {"encode", "--image",  file("noise.png"),
                                           "--data", data_path_, "--output"};

    std::vector<std::string> reference_args = args;
    reference_args.push_back(file("reference/stego.png"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_cli_process(reference_args).status, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::vector<uint8_t> finished = test::read_bytes(file("reference/stego.png"));
    const std::vector<uint8_t> previous = test::bytes_of("the previous output");

    std::vector<std::string> kill_args = args;
    kill_args.push_back(out);
    // SIGKILL at random moments, then SIGKILL and SIGTERM while the output is being written.
    struct Round {
        int signal;
        bool while_writing;
    };
    std::vector<Round> rounds(20, Round{SIGKILL, false});
    for (int i = 0; i < 4; ++i) {
        rounds.push_back({SIGKILL, true});
        rounds.push_back({SIGTERM, true});
    }
    int interrupted = 0;
    for (size_t round = 0; round < rounds.size(); ++round) {
        const Round& r = rounds[round];
        SCOPED_TRACE(::testing::Message() << "round " << round << ", signal " << r.signal);
        test::write_bytes(out, previous);
        const pid_t pid = start_cli_process(kill_args, file("streams.txt"));
        ASSERT_GT(pid, 0);
        bool writing = false;
        if (r.while_writing) {
            writing = wait_until_writing_in(pid, folder);
        } else {
            std::this_thread::sleep_for(
                std::uniform_int_distribution<int64_t>(0, took.count())(rng) *
                std::chrono::steady_clock::duration(1));
        }
        kill(pid, r.signal);
        const int status = test::exit_status(pid);
        const std::vector<uint8_t> now = test::read_bytes(out);
        // The folder holds the one file: the old one, or the finished new one if the encode
        // ended before the signal.
        EXPECT_EQ(test::entries_in(folder), 1u);
        // A SIGKILL may land after the rename, before the process ends: the new file is then
        // whole although the run did not exit cleanly. A SIGTERM run exits 0 or says so.
        EXPECT_TRUE(now == previous || (now == finished && (status == 0 || r.signal == SIGKILL)))
            << now.size();
        // SIGTERM stops the save unless the file was being named already.
        if (r.signal == SIGTERM && writing && status != 0) {
            ++interrupted;
            EXPECT_EQ(status, 1);
            EXPECT_EQ(now, previous);
            const std::vector<uint8_t> streams = test::read_bytes(file("streams.txt"));
            EXPECT_TRUE(contains(std::string(streams.begin(), streams.end()),
                                 "Interrupted; nothing was written."));
        }
    }
    EXPECT_GE(interrupted, 1);
}

TEST_F(CliTest, FailuresSayWhyAndLeaveNothing) {
    test::write_bytes(file("empty.bin"), {});
    test::write_bytes(file("big.bin"), test::random_bytes(20000, 1));
    test::write_bytes(file("short-key.txt"), {'s', 'h', 'o', 'r', 't', '\n'});
    const std::string dot = test::write_carrier(dir_, "dot.png", 1, 1);
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    // Sparse: a gigabyte that takes no room, and would take seconds and memory to read.
    test::write_bytes(file("huge.bin"), {1});
    std::filesystem::resize_file(file("huge.bin"), uint64_t{1} << 30);
    const std::string out = file("out.png");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> env;
    };
    const std::vector<Case> cases = {
        {"missing image",
         {"encode", "--image", file("none.png"), "--data", data_path_, "--output", out},
         image_load_message(LoadError::Missing, file("none.png"))},
        {"not an image",
         {"encode", "--image", data_path_, "--data", data_path_, "--output", out},
         image_load_message(LoadError::UnknownFormat, data_path_)},
        {"image is a FIFO",
         {"decode", "--image", file("fifo"), "--output", file("out.bin")},
         image_load_message(LoadError::NotRegularFile, file("fifo"))},
        {"missing data",
         {"encode", "--image", carrier_, "--data", file("none"), "--output", out},
         kMessageDataReadFailed},
        {"empty data",
         {"encode", "--image", carrier_, "--data", file("empty.bin"), "--output", out},
         kMessageDataEmpty},
        {"empty standard input",
         {"encode", "--image", carrier_, "--data", "-", "--output", out},
         kMessageDataEmpty},
        {"data too big",
         {"encode", "--image", carrier_, "--data", file("big.bin"), "--output", out},
         kMessagePayloadTooBig},
        {"output folder missing",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", file("no/out.png")},
         kMessageCannotOpenOutput},
        {"BMP with alpha",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", file("out.bmp")},
         kMessageBmpLosesAlpha},
        {"random data will not compress",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--compress"},
         kMessageCompressionFailed},
        {"short key",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--encrypt",
          "--key-file", file("short-key.txt")},
         kMessageKeyTooShort},
        {"short IV",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--encrypt",
          "--cbc", "--key-env", "CORVANE_TEST_KEY", "--iv-env", "CORVANE_TEST_IV"},
         kMessageIvTooShort,
         {"CORVANE_TEST_KEY=long enough key", "CORVANE_TEST_IV=short"}},
        {"unset key variable",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--encrypt",
          "--key-env", "CORVANE_TEST_UNSET"},
         "CORVANE_TEST_UNSET"},
        {"endless data from a device",
         {"encode", "--image", carrier_, "--data", "/dev/zero", "--output", out},
         kMessagePayloadTooBig},
        {"data file past the largest size, not read",
         {"encode", "--image", carrier_, "--data", file("huge.bin"), "--output", out},
         kMessagePayloadTooBig},
        {"advice for an empty data file",
         {"advise", "--image", carrier_, "--data", file("empty.bin")},
         kMessageDataEmpty},
        {"advice for a missing data file",
         {"advise", "--image", carrier_, "--data", file("none.bin")},
         kMessageDataReadFailed},
        {"key file with no line end",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--encrypt",
          "--key-file", "/dev/zero"},
         "is longer than 64 KiB"},
        {"unreadable key file",
         {"encode", "--image", carrier_, "--data", data_path_, "--output", out, "--encrypt",
          "--key-file", file("none.txt")},
         "could not be read"},
        {"untouched photograph",
         {"decode", "--image", carrier_, "--output", file("out.bin")},
         kMessageNoSteganography},
        {"advice for data that fits nowhere",
         {"advise", "--image", carrier_, "--data", file("big.bin")},
         kMessageAdviceFailed},
        {"advice for an image too small for anything",
         {"advise", "--image", dot, "--data", data_path_},
         kMessageAdviceImageTooSmall},
    };
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (json ? " --json" : ""));
            std::vector<std::string> args = c.args;
            if (json)
                args.push_back("--json");
            const CliRun run = run_cli_process(args, c.env);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(contains(run.err, terminal_text(c.message))) << run.err;
            if (json) {
                expect_failure_report(run, args[0]);
            } else {
                EXPECT_TRUE(run.out.empty()) << run.out;
            }
            EXPECT_FALSE(std::filesystem::exists(out));
            EXPECT_FALSE(std::filesystem::exists(file("out.bmp")));
            EXPECT_FALSE(std::filesystem::exists(file("out.bin")));
        }
    }
    // Nothing but the inputs is left in the folder: no temporary files either.
    EXPECT_EQ(test::entries_in(dir_.path()), 8u);
}

TEST_F(CliTest, DecodeWritesWhatItHasAfterAFailedStage) {
    // A raw payload read with --compress: its first bytes are no length word of a compressed
    // layer, so the data is written as it is, with a warning and exit status 3.
    std::vector<uint8_t> data = data_;
    data[3] = 0x80;  // a negative length word
    test::write_bytes(data_path_, data);
    ASSERT_EQ(run_cli_process(
                  {"encode", "--image", carrier_, "--data", data_path_, "--output", file("s.png")})
                  .status,
              0);
    const std::string existing = file("existing.bin");
    test::write_bytes(existing, test::random_bytes(9000, 3));
    const CliRun run =
        run_cli_process({"decode", "--image", file("s.png"), "--output", existing, "--compress"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(contains(run.err, kMessageMalformedData)) << run.err;
    EXPECT_EQ(test::read_bytes(existing), data);
}

TEST_F(CliTest, AFullDiskLeavesNoFileBehind) {
    ASSERT_EQ(run_cli_process(
                  {"encode", "--image", carrier_, "--data", data_path_, "--output", file("s.png")})
                  .status,
              0);
    const std::string existing = file("existing.bin");
    test::write_bytes(existing, {1, 2, 3});
    const size_t files_before = test::entries_in(dir_.path());
    // Room for 1000 bytes per file: the 1500-byte data and the stego image do not fit.
    const CliRun decode =
        run_cli_process({"decode", "--image", file("s.png"), "--output", existing}, {}, 1000);
    EXPECT_EQ(decode.status, 1);
    EXPECT_TRUE(contains(decode.err, kMessageWriteFailed)) << decode.err;
    EXPECT_EQ(test::read_bytes(existing), (std::vector<uint8_t>{1, 2, 3}));

    const CliRun encode = run_cli_process(
        {"encode", "--image", carrier_, "--data", data_path_, "--output", file("s2.png")}, {},
        1000);
    EXPECT_EQ(encode.status, 1);
    EXPECT_TRUE(contains(encode.err, kMessageSaveFailed)) << encode.err;
    EXPECT_EQ(test::entries_in(dir_.path()), files_before);
}

TEST_F(CliTest, QuietKeepsOnlyErrors) {
    const CliRun ok = run_cli_process({"encode", "--image", carrier_, "--data", data_path_,
                                       "--output", file("s.png"), "--quiet"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(ok.err.empty());
    EXPECT_TRUE(ok.out.empty());
    const CliRun failed =
        run_cli_process({"decode", "--image", carrier_, "--output", file("o.bin"), "--quiet"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.err, kMessageNoSteganography));
}

TEST_F(CliTest, CapacityTextAndJson) {
    const CliRun text = run_cli_process(
        {"capacity", "--image", carrier_, "--data", data_path_, "--bits", "2", "--encrypt"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out,
                         "bits per color: 2\nusing alpha channels with 32-bit images\n"
                         "size of data file: 1.47 KiB\n"))
        << text.out;
    EXPECT_FALSE(contains(text.out, "\r"));

    const CliRun json_run = run_cli_process(
        {"capacity", "--image", carrier_, "--data", data_path_, "--no-alpha", "--json"});
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    const Json json = Json::parse(json_run.out);
    EXPECT_EQ(json["bits_per_color"].get<int64_t>(), 1);
    EXPECT_FALSE(json["use_alpha"].get<bool>());
    EXPECT_EQ(json["image_depth"].get<int64_t>(), 32);
    EXPECT_EQ(json["data_size"].get<int64_t>(), 1500);
    EXPECT_FALSE(json["compressed"].get<bool>());
    // 96 x 64 pixels hold less than 1500 bytes at 1 bit without alpha.
    EXPECT_EQ(json["too_big"].get<bool>(), json["houseable"].get<int64_t>() < 1508);
    ASSERT_EQ(json["lines"].size(), 4u);
    EXPECT_EQ(json["lines"][0].get<std::string>(),
              "houseable: " + json["houseable_text"].get<std::string>());
    EXPECT_EQ(json["lines"][2].get<std::string>(), "not using alpha channels with 32-bit images");

    const CliRun image_only = run_cli_process({"capacity", "--image", carrier_, "--json"});
    const Json bare = Json::parse(image_only.out);
    EXPECT_FALSE(bare.contains("data_size"));
    EXPECT_EQ(bare["lines"].size(), 3u);
}

TEST_F(CliTest, AdviseTextAndJson) {
    test::write_bytes(file("text.bin"), test::repetitive_bytes(20000));
    const CliRun json_run =
        run_cli_process({"advise", "--image", carrier_, "--data", file("text.bin"), "--json"});
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    const Json json = Json::parse(json_run.out);
    EXPECT_TRUE(json["found"].get<bool>());
    EXPECT_EQ(json["bits_per_color"].get<int64_t>(), 1);
    EXPECT_TRUE(json["compress"].get<bool>());
    EXPECT_EQ(json["data_size"].get<int64_t>(), 20000);
    EXPECT_LT(json["compressed_size"].get<int64_t>(), 20000);
    ASSERT_EQ(json["rows"].size(), 8u);
    EXPECT_EQ(json["rows"][5]["option"].get<std::string>(), "Compressed size");

    const CliRun text = run_cli_process({"advise", "--image", carrier_, "--data", data_path_});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "Bits per color:")) << text.out;
    EXPECT_TRUE(contains(text.out, "Data coverage (high % is better for security):"));
    EXPECT_FALSE(contains(text.out, "Compressed size"));
}

// A carrier of 160 x 128 (large enough to judge) as written and after encode filled its
// capacity at 1 bit without alpha: the photograph is not stego, the filled copy is, with the
// walk read to its end. The exit status says whether the picture was flagged.
TEST_F(CliTest, AnalyzeTextAndJson) {
    const std::string carrier = test::write_carrier(dir_, "large.png", 160, 128);
    const CliRun clean = run_cli_process({"analyze", "--image", carrier, "--json"});
    const Json before = Json::parse(clean.out);
    EXPECT_NE(before["verdict"].get<std::string>(), "stego");
    EXPECT_EQ(clean.status, before["verdict"] == "clean" ? 0 : 1) << clean.err;
    EXPECT_EQ(before["width"].get<int64_t>(), 160);
    EXPECT_EQ(before["height"].get<int64_t>(), 128);
    EXPECT_EQ(before["reasons"].size(), 0u);
    ASSERT_EQ(before["channels"].size(), 3u);
    EXPECT_EQ(before["channels"]["red"]["chi_square_prefix_p"].size(), 20u);
    EXPECT_TRUE(before["channels"]["blue"]["low_bits_p"].contains("4"));

    // 160 x 128 pixels house 6826 bytes at 1 bit without alpha: 6818 data bytes fill them.
    test::write_bytes(file("full.bin"), test::random_bytes(6818, 5));
    const CliRun encoded =
        run_cli_process({"encode", "--image", carrier, "--data", file("full.bin"), "--output",
                         file("full.png"), "--no-alpha", "--no-convert32", "--quiet"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const CliRun stego = run_cli_process({"analyze", "--image", file("full.png"), "--json"});
    // A flagged picture exits 1, with its report.
    ASSERT_EQ(stego.status, 1) << stego.err;
    const Json after = Json::parse(stego.out);
    EXPECT_EQ(after["verdict"], "stego");
    EXPECT_FALSE(after["ok"].get<bool>());
    EXPECT_GT(after["estimated_rate"].get<double>(), 0.5);
    EXPECT_EQ(after["sequential_end"].get<int64_t>(), 160 * 128);

    const CliRun text = run_cli_process({"analyze", "--image", file("full.png")});
    ASSERT_EQ(text.status, 1) << text.err;
    EXPECT_TRUE(contains(text.out, "verdict:           stego\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "sequential end:    pixel 20480 of 20480 (100.0%)\n"));

    // The small carrier is too small to judge: no verdict, no rates, and the size needed.
    const CliRun small = run_cli_process({"analyze", "--image", carrier_, "--json"});
    ASSERT_EQ(small.status, 0) << small.err;
    const Json unknown = Json::parse(small.out);
    EXPECT_EQ(unknown["verdict"], "unknown");
    EXPECT_TRUE(unknown["estimated_rate"].is_null());
    EXPECT_EQ(unknown["minimum_pixels"].get<int64_t>(), 16384);

    const CliRun missing = run_cli_process({"analyze", "--image", file("none.png")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_EQ(run_cli_process({"analyze", "--image", carrier_, "--bits", "2"}).status, 2);
}

// Many pictures at once: one JSON line per file in the order given, folders searched with
// --recursive, and an exit status that says whether any was flagged or failed.
TEST_F(CliTest, AnalyzeManyFiles) {
    std::filesystem::create_directories(file("tree/deeper"));
    const std::string small = test::write_carrier(dir_, "tree/a.png", 96, 64);
    const std::string deeper = test::write_carrier(dir_, "tree/deeper/b.png", 40, 40);
    test::write_bytes(file("tree/notes.txt"), test::random_bytes(100, 3));

    const CliRun tree = run_cli_process({"analyze", "--recursive", file("tree"), "--json"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    std::vector<Json> lines;
    for (size_t start = 0, end; (end = tree.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(Json::parse(tree.out.substr(start, end - start)));
    }
    ASSERT_EQ(lines.size(), 2u) << tree.out;  // the text file is no picture
    EXPECT_EQ(lines[0]["file"], small);
    EXPECT_EQ(lines[0]["command"], "analyze");
    EXPECT_EQ(lines[1]["file"], deeper);
    EXPECT_EQ(lines[1]["verdict"], "unknown");
    EXPECT_TRUE(lines[1]["ok"].get<bool>());

    // A flagged picture, a missing one and a folder without --recursive: exit 1, each reported.
    test::write_bytes(file("full.bin"), test::random_bytes(2040, 5));
    ASSERT_EQ(
        run_cli_process({"encode", "--image", carrier_, "--data", file("full.bin"), "--output",
                         file("full.png"), "--no-alpha", "--no-convert32", "--quiet"})
            .status,
        0);
    const CliRun mixed = run_cli_process(
        {"analyze", small, file("none.png"), file("tree"), "--json", "--", file("full.png")});
    EXPECT_EQ(mixed.status, 1);
    ASSERT_EQ(std::count(mixed.out.begin(), mixed.out.end(), '\n'), 4) << mixed.out;
    // The third line, the folder's.
    const size_t third = mixed.out.find('\n', mixed.out.find('\n') + 1) + 1;
    const Json folder = Json::parse(mixed.out.substr(third, mixed.out.find('\n', third) - third));
    EXPECT_EQ(folder["file"], file("tree"));
    EXPECT_FALSE(folder["ok"].get<bool>());
    EXPECT_TRUE(contains(folder["error"].dump(), "This is a folder: give --recursive")) << folder;

    const CliRun table = run_cli_process({"analyze", small, deeper});
    EXPECT_EQ(table.status, 0);
    EXPECT_TRUE(contains(table.out, "too small to judge")) << table.out;
    EXPECT_TRUE(contains(table.out, deeper)) << table.out;

    EXPECT_EQ(run_cli_process({"analyze", "--recursive"}).status, 2);
    EXPECT_EQ(run_cli_process({"analyze", "-"}).status, 2);
    EXPECT_EQ(run_cli_process({"capacity", "--image", small, "extra"}).status, 2);
}

TEST_F(CliTest, StrongPassphraseIsTypedTwiceForEncode) {
    // The strong mode houses about a sixteenth of a byte per colour value: a smaller file.
    const std::vector<uint8_t> small(data_.begin(), data_.begin() + 300);
    test::write_bytes(file("small.bin"), small);
    const std::vector<std::string> encode = {"encode",      "--image",         carrier_,
                                             "--data",      file("small.bin"), "--output",
                                             file("s.png"), "--strong"};
    const CliRun differ = test::run_cli_on_terminal(
        encode, {{"Passphrase: ", "one passphrase"}, {"Passphrase again: ", "another"}});
    EXPECT_EQ(differ.status, 1) << differ.out;
    EXPECT_TRUE(contains(differ.out, "The two passphrases differ")) << differ.out;
    EXPECT_FALSE(std::filesystem::exists(file("s.png")));

    const CliRun same = test::run_cli_on_terminal(
        encode, {{"Passphrase: ", "one passphrase"}, {"Passphrase again: ", "one passphrase"}});
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_FALSE(contains(same.out, "one passphrase")) << "the passphrase was echoed";
    const CliRun decoded = run_cli_process({"decode", "--image", file("s.png"), "--output",
                                            file("d.bin"), "--strong", "--key-env", "P"},
                                           {"P=one passphrase"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(test::read_bytes(file("d.bin")), small);
}

TEST_F(CliTest, KeyPromptOnATerminal) {
    const std::string key = "typed at the prompt";
    const CliRun encoded =
        test::run_cli_on_terminal({"encode", "--image", carrier_, "--data", data_path_, "--output",
                                   file("s.png"), "--encrypt", "--cbc"},
                                  {{"Key: ", key}, {"IV: ", "typed iv text"}});
    EXPECT_EQ(encoded.status, 0) << encoded.out;
    EXPECT_FALSE(contains(encoded.out, key)) << "the key was echoed";
    // The terminal shows the job's status with its progress bar.
    EXPECT_TRUE(contains(encoded.out, kStatusSteganographing)) << encoded.out;
    EXPECT_TRUE(contains(encoded.out, "%"));

    const CliRun decoded =
        run_cli_process({"decode", "--image", file("s.png"), "--output", file("d.bin"), "--encrypt",
                         "--cbc", "--key-env", "K", "--iv-env", "I"},
                        {"K=" + key, "I=typed iv text"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(test::read_bytes(file("d.bin")), data_);
}

TEST(CliOptions, FormatFollowsTheNameInAnyCase) {
    const std::vector<std::pair<std::string, std::optional<SaveFormat>>> cases = {
        {"a.bmp", SaveFormat::Bmp},
        {"/x/A.BmP", SaveFormat::Bmp},
        {"a.png", SaveFormat::Png},
        {"a.PNG", SaveFormat::Png},
        {"bmp", SaveFormat::Png},
        {"a.bmp.png", SaveFormat::Png},
        {"dir.bmp/out", SaveFormat::Png},
        {".bmp", SaveFormat::Png},
        {"a.jpg", std::nullopt},
        {"a.png.jpeg", std::nullopt},
        {"a.", std::nullopt},
        {"a.webp", std::nullopt},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(format_for_name(name), format) << name;
}

// The names offered to the loader by a drop on the window and by analyze --recursive.
TEST(PictureNames, EveryLoadedFormatsExtensionInAnyCase) {
    for (const char* name :
         {"a.png", "b.JPG", "c.jpeg", "d.Jpe", "e.jfif", "f.bmp", "g.DIB", "h.tif", "i.tiff",
          "j.tga", "k.ico", "l.jp2", "m.j2k", "n.j2c", "dir.x/o.jpc"}) {
        EXPECT_TRUE(is_picture_name(name)) << name;
    }
    for (const char* name : {"a", "a.", "a.webp", "a.png.txt", "png", "dir.png/a", ".png.gz"})
        EXPECT_FALSE(is_picture_name(name)) << name;
}

TEST_F(CliTest, AnOutputNameOfAnotherFormatNeedsFormat) {
    const CliRun refused = run_cli_process(
        {"encode", "--image", carrier_, "--data", data_path_, "--output", file("o.jpg")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, ".png or .bmp")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "--format")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(file("o.jpg")));

    const CliRun forced = run_cli_process({"encode", "--image", carrier_, "--data", data_path_,
                                           "--output", file("o.jpg"), "--format", "png"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(test::read_bytes(file("o.jpg"))[1], 'P');
}

TEST(CliVersion, PrintsTheProgramAndItsVersion) {
    const CliRun run = run_cli_process({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "corvane-cli " CORVANE_VERSION "\n");
    EXPECT_TRUE(run.err.empty());
}

TEST_F(CliTest, DecodeToStandardOutputWritesOnlyTheData) {
    ASSERT_EQ(run_cli_process(
                  {"encode", "--image", carrier_, "--data", data_path_, "--output", file("s.png")})
                  .status,
              0);
    const CliRun run = run_cli_process({"decode", "--image", file("s.png"), "--output", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(data_.begin(), data_.end()));
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_FALSE(std::filesystem::exists("-"));

    // A failure leaves standard output empty and says why on standard error.
    const CliRun failed = run_cli_process({"decode", "--image", carrier_, "--output", "-"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_TRUE(contains(failed.err, kMessageNoSteganography)) << failed.err;
}

TEST_F(CliTest, EncodeVerifiesAndReportsAsJson) {
    const CliRun encoded =
        run_cli_process({"encode", "--image", carrier_, "--data", data_path_, "--output",
                         file("s.png"), "--verify", "--json", "--bits", "2", "--compress"});
    // Random data does not compress: that refusal comes before any file is written.
    EXPECT_EQ(encoded.status, 1);
    EXPECT_FALSE(std::filesystem::exists(file("s.png")));

    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::string output;
        const char* format;
        int64_t bytes_hidden;
        int64_t capacity;
    };
    // 96 x 64 pixels converted to 32 bits: 6144 pixels, each housing 4 bits at 1 bit per colour
    // with alpha and one byte at 3 bits without alpha (3 + 3 + 2 bits).
    const std::vector<Case> cases = {
        {"defaults", {}, "s.png", "png", 1500 + 8, 6144 * 4 / 8},
        {"BMP, encrypted, 3 bits without alpha",
         {"--bits", "3", "--no-alpha", "--encrypt", "--key-env", "K"},
         "s.bmp",
         "bmp",
         1500 + 4 + 8,
         6144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> encode = {"encode",       "--image",  carrier_,
                                           "--data",       data_path_, "--output",
                                           file(c.output), "--verify", "--json"};
        encode.insert(encode.end(), c.settings.begin(), c.settings.end());
        const CliRun run = run_cli_process(encode, {"K=a key of some length"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        const Json json = Json::parse(run.out);
        EXPECT_EQ(json["command"].get<std::string>(), "encode");
        EXPECT_EQ(json["output"].get<std::string>(), file(c.output));
        EXPECT_EQ(json["format"].get<std::string>(), c.format);
        EXPECT_EQ(json["data_size"].get<int64_t>(), 1500);
        EXPECT_EQ(json["bytes_hidden"].get<int64_t>(), c.bytes_hidden);
        EXPECT_EQ(json["capacity"].get<int64_t>(), c.capacity);
        EXPECT_TRUE(json["verified"].get<bool>());
        EXPECT_FALSE(contains(run.out, "a key of some length"));

        std::vector<std::string> decode = {"decode",   "--image",     file(c.output),
                                           "--output", file("d.bin"), "--json"};
        decode.insert(decode.end(), c.settings.begin(), c.settings.end());
        const CliRun decoded = run_cli_process(decode, {"K=a key of some length"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const Json report = Json::parse(decoded.out);
        EXPECT_EQ(report["command"].get<std::string>(), "decode");
        EXPECT_EQ(report["bytes_written"].get<int64_t>(), 1500);
        EXPECT_TRUE(report["complete"].get<bool>());
        EXPECT_EQ(report["capacity"].get<int64_t>(), c.capacity);
        EXPECT_EQ(report["settings"]["encrypt"].get<bool>(), !c.settings.empty());
        EXPECT_EQ(test::read_bytes(file("d.bin")), data_);

        // A device takes the data as it comes, and the report still counts what went out.
        decode[4] = "/dev/null";
        const CliRun to_device = run_cli_process(decode, {"K=a key of some length"});
        ASSERT_EQ(to_device.status, 0) << to_device.err;
        EXPECT_EQ(Json::parse(to_device.out)["bytes_written"].get<int64_t>(), 1500);
    }
}

// Well-formed UTF-8 as the Unicode Standard's table 3-7 bounds it: each byte outside a
// well-formed sequence becomes U+FFFD on its own.
TEST(CliJson, RepairsWhatIsNotUtf8) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ASCII and controls", "a\tb\x7F", "a\tb\x7F"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"overlong two bytes", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", r + r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated at the end", "x\xE2\x82", "x" + r + r},
        {"truncated before ASCII", "\xE2\x82x", r + r + "x"},
        {"bytes never used", "\xFE\xFF", r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool replaced = false;
        EXPECT_EQ(valid_utf8(c.in, &replaced), c.out);
        EXPECT_EQ(replaced, c.in != c.out);
        Json object;
        put_name(object, "output", c.in);
        EXPECT_EQ(object.contains("output_bytes"), c.in != c.out);
        EXPECT_NO_THROW(Json::parse(json_line(object)));
    }
    EXPECT_EQ(hex_bytes(std::string_view("\x00\x7F\xFF"
                                         "a",
                                         4)),
              "007fff61");
}

// A file name is any bytes; the report stays valid JSON and still names the file exactly.
TEST_F(CliTest, JsonNamesAFileWhoseNameIsNotUtf8) {
    const std::string name = file("stego-\xff\xfe-\xc3.png");
    const CliRun run = run_cli_process(
        {"encode", "--image", carrier_, "--data", data_path_, "--output", name, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    Json report;
    ASSERT_NO_THROW(report = Json::parse(run.out)) << run.out;
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["output"], file("stego-\ufffd\ufffd-\ufffd.png"));
    std::string bytes;
    const std::string hex = report["output_bytes"].get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(bytes, name);
    EXPECT_TRUE(std::filesystem::exists(name));

    // A valid name gets no second field.
    const CliRun plain = run_cli_process(
        {"decode", "--image", name, "--output", file("d\u00e9j\u00e0.bin"), "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Json decoded = Json::parse(plain.out);
    EXPECT_EQ(decoded["output"], file("d\u00e9j\u00e0.bin"));
    EXPECT_FALSE(decoded.contains("output_bytes"));
}

TEST(CliOptions, DefaultsAreTheWindowsInitialState) {
    const ParseResult parsed = parse_command_line({"decode", "--image", "i.png", "--output=o.bin"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const JobSettings& settings = parsed.options->settings;
    EXPECT_EQ(settings.bits_per_color, 1);
    EXPECT_TRUE(settings.use_alpha);
    EXPECT_TRUE(settings.convert32);
    EXPECT_FALSE(settings.compress);
    EXPECT_FALSE(settings.encrypt);
    EXPECT_FALSE(settings.cbc);
    EXPECT_EQ(settings.strength, 512u);
    EXPECT_EQ(settings.output_path, "o.bin");
}

// --strong end to end. Each encode or decode derives a key (about a second), so the cases are few.
TEST_F(CliTest, StrongModeRoundTripsRefusesAndReportsItsCapacity) {
    const std::vector<std::string> env = {"CORVANE_TEST_PASS=a strong passphrase",
                                          "CORVANE_TEST_WRONG=a strong passphrasE"};
    // Options of the other format: the Tavi cipher's, and the settings the strong mode takes
    // from the picture itself; --compress is an encode choice stored inside.
    struct Refused {
        const char* command;
        std::vector<std::string> options;
        const char* reason;
    };
    const Refused refused[] = {
        {"decode", {"--encrypt"}, "--strong cannot be combined with --encrypt"},
        {"decode", {"--cbc"}, "--strong cannot be combined with --cbc"},
        {"decode", {"--iv-env", "CORVANE_TEST_PASS"}, "--strong cannot be combined with --iv-env"},
        {"encode", {"--bits", "2"}, "--strong cannot be combined with --bits"},
        {"decode", {"--bits", "1"}, "--strong cannot be combined with --bits"},
        {"encode", {"--no-alpha"}, "--strong cannot be combined with --no-alpha"},
        {"decode", {"--no-alpha"}, "--strong cannot be combined with --no-alpha"},
        {"encode", {"--no-convert32"}, "--strong cannot be combined with --no-convert32"},
        {"decode", {"--no-convert32"}, "--strong cannot be combined with --no-convert32"},
        {"decode", {"--compress"}, "--strong decode takes no --compress"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> args = {r.command,   "--image",          carrier_,
                                         "--output",  file("o.bin"),      "--strong",
                                         "--key-env", "CORVANE_TEST_PASS"};
        if (std::string(r.command) == "encode")
            args.insert(args.end(), {"--data", data_path_});
        args.insert(args.end(), r.options.begin(), r.options.end());
        const CliRun run = run_cli_process(args, env);
        EXPECT_EQ(run.status, 2) << r.reason;
        EXPECT_TRUE(contains(run.err, r.reason)) << run.err;
        EXPECT_FALSE(std::filesystem::exists(file("o.bin")));
    }
    // Without a terminal the passphrase must come from a file or a variable.
    EXPECT_EQ(
        run_cli_process({"decode", "--image", carrier_, "--output", file("o.bin"), "--strong"})
            .status,
        2);

    const std::vector<uint8_t> small(data_.begin(), data_.begin() + 300);
    test::write_bytes(file("small.bin"), small);
    const std::string stego = file("strong.bmp");
    const CliRun encoded =
        run_cli_process({"encode", "--image", carrier_, "--data", file("small.bin"), "--output",
                         stego, "--strong", "--key-env", "CORVANE_TEST_PASS", "--json"},
                        env);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Json report = Json::parse(encoded.out);
    EXPECT_EQ(report["bytes_hidden"].get<int64_t>(), 300 + kStrongOverhead);
    EXPECT_TRUE(report["settings"]["strong"].get<bool>());

    const CliRun decoded =
        run_cli_process({"decode", "--image", stego, "--output", file("back.bin"), "--strong",
                         "--key-env", "CORVANE_TEST_PASS"},
                        env);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(test::read_bytes(file("back.bin")), small);

    const CliRun wrong = run_cli_process({"decode", "--image", stego, "--output", file("wrong.bin"),
                                          "--strong", "--key-env", "CORVANE_TEST_WRONG"},
                                         env);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, kMessageStrongNotOpened)) << wrong.err;
    EXPECT_FALSE(std::filesystem::exists(file("wrong.bin")));

    const CliRun capacity = run_cli_process(
        {"capacity", "--image", carrier_, "--data", file("small.bin"), "--strong", "--json"});
    ASSERT_EQ(capacity.status, 0) << capacity.err;
    const Json json = Json::parse(capacity.out);
    EXPECT_EQ(json["houseable"].get<int64_t>(), strong_capacity_for(StrongKind::Rgb, 96, 64));
    EXPECT_EQ(json["overhead"].get<int64_t>(), kStrongOverhead);
    EXPECT_TRUE(json["strong"].get<bool>());
    EXPECT_FALSE(json["too_big"].get<bool>());
}

}  // namespace
}  // namespace corvane
