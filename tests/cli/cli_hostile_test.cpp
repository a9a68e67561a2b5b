// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-cli against what a hostile user tries: outputs that are not files, the exact room,
// memory that runs out, endless streams, prompts left with Ctrl-D and Ctrl-C, and names the
// system refuses. Each case says what the user sees and that nothing was lost or half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "cli/cli_host.h"
#include "cli/cli_json.h"
#include "cli/cli_runner.h"
#include "jobs/job_test_support.h"
#include "jobs/messages.h"
#include "runtime/file_io.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::CliRun;
using test::run_cli_process;
using test::TempDir;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += arg + " ";
    return text;
}

class CliHostileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        carrier_ = test::write_carrier(dir_, "carrier.png", 96, 64);
        data_ = test::random_bytes(1500, 21);
        data_path_ = file("data.bin");
        test::write_bytes(data_path_, data_);
    }

    std::string file(const std::string& name) const { return dir_.file(name); }

    std::vector<std::string> encode_args(const std::string& output) const {
        return {"encode", "--image", carrier_, "--data", data_path_, "--output", output};
    }

    TempDir dir_;
    std::string carrier_;
    std::vector<uint8_t> data_;
    std::string data_path_;
};

TEST_F(CliHostileTest, VerifyRemovesOrReplacesNothingItDidNotWrite) {
    const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
    // A device or FIFO cannot be held back until the check passed: refused before any work,
    // and left as it was (a FIFO that were opened for writing would block the process).
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    const bool root_devices = ::mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const std::string name : {"fifo", "null"}) {
        if (name == "null" && !root_devices)
            continue;
        SCOPED_TRACE(name);
        std::vector<std::string> args = encode_args(file(name));
        args.insert(args.end(), {"--format", "png", "--verify"});
        const CliRun run = run_cli_process(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "--verify")) << run.err;
        const fs::file_status status = fs::symlink_status(file(name));
        EXPECT_EQ(status.type(), name == "fifo" ? fs::file_type::fifo : fs::file_type::character);
        // Without --verify the node is written in place, as before.
    }

    // A link is kept and the file it names written; a dangling link's file is created.
    test::write_bytes(file("old.png"), old_bytes);
    ::chmod(file("old.png").c_str(), 0640);
    fs::create_symlink("old.png", file("link.png"));
    fs::create_symlink("new.png", file("dangling.png"));
    for (const std::string name : {"old.png", "link.png", "dangling.png", "fresh.png"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = encode_args(file(name));
        args.push_back("--verify");
        const CliRun run = run_cli_process(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const CliRun back =
            run_cli_process({"decode", "--image", file(name), "--output", file("back.bin")});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(test::read_bytes(file("back.bin")), data_);
    }
    EXPECT_TRUE(fs::is_symlink(file("link.png")));
    EXPECT_TRUE(fs::is_symlink(file("dangling.png")));
    EXPECT_TRUE(fs::is_regular_file(file("new.png")));
    EXPECT_EQ(fs::status(file("old.png")).permissions() & fs::perms::all, fs::perms(0640));
    // No hidden file of the check is left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".corvane-", 0), 0u) << entry.path();
}

TEST_F(CliHostileTest, ExactlyTheReportedCapacityFits) {
    // 200 x 150 pixels: the strong mode houses more than the default format there, which the
    // early check once took for its room.
    const std::string carrier = test::write_carrier(dir_, "wide.png", 200, 150);
    struct Case {
        const char* name;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        {"strong", {"--strong"}},
        {"default, encrypted, 3 bits", {"--encrypt", "--bits", "3"}},
        {"default, 24 bits kept", {"--no-convert32", "--bits", "4"}},
    };
    // The key is read by encode only.
    const auto key_for = [](const Case& c) {
        return c.settings.front() == "--no-convert32" ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"--key-env", "K"};
    };
    const std::vector<std::string> env = {"K=a long enough passphrase"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> capacity = {"capacity", "--image", carrier, "--json"};
        capacity.insert(capacity.end(), c.settings.begin(), c.settings.end());
        const CliRun reported = run_cli_process(capacity);
        ASSERT_EQ(reported.status, 0) << reported.err;
        const Json json = Json::parse(reported.out);
        const bool encrypted = contains(joined(c.settings), "--encrypt");
        const int64_t room = json["houseable"].get<int64_t>() - json["overhead"].get<int64_t>() -
                             (encrypted ? 4 : 0);
        for (const int64_t extra : {0, 1}) {
            test::write_bytes(file("room.bin"),
                              test::random_bytes(static_cast<size_t>(room + extra), 5));
            std::vector<std::string> encode = {"encode",        "--image",        carrier,
                                               "--data",        file("room.bin"), "--output",
                                               file("room.png")};
            encode.insert(encode.end(), c.settings.begin(), c.settings.end());
            const std::vector<std::string> key = key_for(c);
            encode.insert(encode.end(), key.begin(), key.end());
            const CliRun run = run_cli_process(encode, env);
            if (extra == 0) {
                EXPECT_EQ(run.status, 0) << run.err;
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_TRUE(contains(run.err, kMessagePayloadTooBig)) << run.err;
            }
        }
    }
}

TEST_F(CliHostileTest, ImagesTooSmallForTheModeSaySo) {
    const std::string tiny = test::write_carrier(dir_, "tiny.png", 15, 17);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--strong", "--key-env", "K"}}) {
        std::vector<std::string> args = {"encode",   "--image",  tiny,         "--data",
                                         data_path_, "--output", file("t.png")};
        args.insert(args.end(), mode.begin(), mode.end());
        const CliRun run = run_cli_process(args, {"K=a long enough passphrase"});
        EXPECT_EQ(run.status, 1);
        // The strong mode names the least picture it takes.
        EXPECT_TRUE(
            contains(run.err, mode.empty() ? kMessageImageTooSmall : kMessageStrongUnusable))
            << run.err;
        EXPECT_FALSE(contains(run.err, "Unknown")) << run.err;
        EXPECT_FALSE(fs::exists(file("t.png")));
    }
}

// Every command, with memory capped at steps from where the program barely starts to where it
// has all it needs: it ends with its result or with "Not enough memory for this image and data."
// and exit status 1, never a crash or another reason, and a failure writes nothing.
TEST_F(CliHostileTest, MemoryThatRunsOutIsSaidAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // Noise, so that the PNG does not shrink and every stage needs its full blocks.
    const int64_t side = 1024;
    ImagePtr noise = create_image(side, side, 24);
    ASSERT_TRUE(noise);
    const std::vector<uint8_t> bytes = test::random_bytes(static_cast<size_t>(side * 3), 9);
    for (int64_t y = 0; y < side; ++y) {
        for (int64_t x = 0; x < side * 3; ++x)
            noise->row(y)[x] = bytes[static_cast<size_t>((x * 7 + y * 13) % (side * 3))];
    }
    const std::string carrier = file("noise.png");
    ASSERT_TRUE(save_image(*noise, carrier, SaveFormat::Png));
    noise.reset();
    test::write_bytes(file("data.bin"), test::random_bytes(200000, 3));
    // The strong mode takes at most half a bit per colour value, less on noise: 100000 bytes.
    test::write_bytes(file("strong.bin"), test::random_bytes(100000, 4));
    ASSERT_EQ(run_cli_process({"encode", "--image", carrier, "--data", file("data.bin"), "--output",
                               file("stego.png"), "--bits", "2"})
                  .status,
              0);
    test::write_bytes(file("key.txt"),
                      {'a', ' ', 'p', 'a', 's', 's', 'p', 'h', 'r', 'a', 's', 'e'});

    // The least memory with which the program runs at all.
    rlim_t floor = rlim_t{4} << 20;
    while (run_cli_process({"--version"}, {}, 0, floor).status != 0) {
        floor += rlim_t{2} << 20;
        ASSERT_LT(floor, rlim_t{256} << 20);
    }
    struct Command {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    };
    const Command commands[] = {
        {"capacity", {"capacity", "--image", carrier, "--data", file("data.bin")}, ""},
        {"advise", {"advise", "--image", carrier, "--data", file("data.bin")}, ""},
        {"analyze", {"analyze", "--image", carrier}, ""},
        {"encode",
         {"encode", "--image", carrier, "--data", file("data.bin"), "--output", file("out.png"),
          "--bits", "2"},
         file("out.png")},
        {"encode to BMP with --verify",
         {"encode", "--image", carrier, "--data", file("data.bin"), "--output", file("out.bmp"),
          "--bits", "2", "--no-alpha", "--verify"},
         file("out.bmp")},
        {"decode",
         {"decode", "--image", file("stego.png"), "--output", file("out.bin"), "--bits", "2"},
         file("out.bin")},
        {"strong encode",
         {"encode", "--image", carrier, "--data", file("strong.bin"), "--output",
          file("strong.png"), "--strong", "--key-file", file("key.txt")},
         file("strong.png")},
    };
    const size_t entries = test::entries_in(dir_.path());
    for (const Command& command : commands) {
        // What the command ends with given all it needs: analyze exits 1 on a flagged picture,
        // which noise is, without an error.
        const CliRun full = run_cli_process(command.args);
        ASSERT_FALSE(contains(full.err, "Error: ")) << command.name << ": " << full.err;
        // Fewer worker threads may start with less memory, so a run may succeed below one that
        // fails: each starts without the output.
        const auto remove_output = [&] {
            if (!command.output.empty())
                fs::remove(command.output);
        };
        remove_output();
        for (rlim_t limit = floor; limit < floor + (rlim_t{96} << 20); limit += rlim_t{6} << 20) {
            SCOPED_TRACE(std::string(command.name) + " at " + std::to_string(limit >> 20) + " MiB");
            const CliRun run = run_cli_process(command.args, {}, 0, limit);
            if (run.status == full.status && !contains(run.err, "Error: ")) {
                remove_output();
                continue;
            }
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(contains(run.err, std::string("Error: ") + kMessageNoMemory) ||
                        contains(run.err, std::string("Advice: ") + kMessageNoMemory))
                << run.err;
            if (!command.output.empty()) {
                EXPECT_FALSE(fs::exists(command.output));
            }
            EXPECT_EQ(test::entries_in(dir_.path()), entries);
        }
        remove_output();
    }
}

TEST_F(CliHostileTest, AnEndlessStreamIsReadNoFurtherThanCouldFit) {
    // 16 x 16 pixels in 32 bits house 128 bytes at 1 bit: compressed, at most 12 blocks of
    // 256 KiB could fit, so reading stops after 3 MiB, not at 1 GiB.
    const std::string tiny = test::write_carrier(dir_, "tiny.png", 16, 16);
    ::signal(SIGPIPE, SIG_IGN);
    for (const std::string command : {"capacity", "encode"}) {
        SCOPED_TRACE(command);
        const std::string fifo = file("stream-" + command);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<int64_t> written{0};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            const std::vector<uint8_t> zeros(size_t{1} << 16, 0);
            // Stops when the reader closes, or past what the old limit would have read.
            while (written.load() < (int64_t{64} << 20)) {
                const ssize_t put = ::write(fd, zeros.data(), zeros.size());
                if (put <= 0)
                    break;
                written += put;
            }
            ::close(fd);
        });
        std::vector<std::string> args = {command, "--image", tiny, "--data", fifo, "--compress"};
        if (command == "encode")
            args.insert(args.end(), {"--output", file("t.png")});
        const CliRun run = run_cli_process(args);
        writer.join();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, kMessagePayloadTooBig)) << run.err;
        EXPECT_LT(written.load(), int64_t{4} << 20);
        EXPECT_FALSE(fs::exists(file("t.png")));
    }
}

TEST_F(CliHostileTest, PromptsEndedByTheUserWriteNothing) {
    const std::vector<std::string> strong = {"encode",   "--image",  carrier_,      "--data",
                                             data_path_, "--output", file("s.png"), "--strong"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> answers;
        const char* says;
    };
    std::vector<std::string> tavi = strong;
    tavi.back() = "--encrypt";
    const Case cases[] = {
        {"Ctrl-D at the passphrase", strong, {{"Passphrase: ", "\x04"}}, "No passphrase given"},
        {"Ctrl-D when asked again",
         strong,
         {{"Passphrase: ", "one passphrase"}, {"Passphrase again: ", "\x04"}},
         "No passphrase given"},
        {"Ctrl-D at the key", tavi, {{"Key: ", "\x04"}}, "No key given"},
        {"an empty passphrase", strong, {{"Passphrase: ", ""}}, kMessagePassphraseMissingCli},
        {"Ctrl-C at the passphrase", strong, {{"Passphrase: ", "\x03"}}, "Interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = test::run_cli_on_terminal(c.args, c.answers);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(contains(terminal_text(run.out), c.says)) << run.out;
        EXPECT_FALSE(contains(run.out, "Passphrase again: Passphrase"));
        EXPECT_FALSE(fs::exists(file("s.png")));
    }
    // From a variable, the empty passphrase gets the command line's wording.
    std::vector<std::string> from_env = strong;
    from_env.insert(from_env.end(), {"--key-env", "EMPTY"});
    const CliRun empty = run_cli_process(from_env, {"EMPTY="});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(
        contains(empty.err, "Give a passphrase with --key-file, --key-env or at the prompt"))
        << empty.err;
    EXPECT_FALSE(contains(empty.err, "key field")) << empty.err;
}

TEST_F(CliHostileTest, CapacityAndAdviseTakeTheSameOptions) {
    // Small enough for the strong mode's room in the carrier too.
    const std::string small = file("small.bin");
    test::write_bytes(small, test::random_bytes(200, 22));
    const std::vector<std::vector<std::string>> options = {
        {"--strong"}, {"--encrypt"}, {"--encrypt", "--cbc", "--strength", "128"}};
    for (const std::vector<std::string>& extra : options) {
        for (const std::string command : {"capacity", "advise"}) {
            std::vector<std::string> args = {command, "--image", carrier_, "--data", small};
            args.insert(args.end(), extra.begin(), extra.end());
            const CliRun run = run_cli_process(args);
            EXPECT_EQ(run.status, 0) << joined(args) << run.err;
        }
    }
    // Neither reads a key, so neither takes one.
    for (const std::string command : {"capacity", "advise"}) {
        const CliRun run = run_cli_process({command, "--image", carrier_, "--data", data_path_,
                                            "--strong", "--key-file", data_path_});
        EXPECT_EQ(run.status, 2) << command;
    }
}

TEST_F(CliHostileTest, ANameTooLongIsNamed) {
    const std::string name = file(std::string(256, 'n'));
    const CliRun encoded = run_cli_process(encode_args(name));
    EXPECT_EQ(encoded.status, 1);
    EXPECT_TRUE(contains(encoded.err, system_reason(ENAMETOOLONG))) << encoded.err;
    ASSERT_EQ(run_cli_process(encode_args(file("s.png"))).status, 0);
    const CliRun decoded = run_cli_process({"decode", "--image", file("s.png"), "--output", name});
    EXPECT_EQ(decoded.status, 1);
    EXPECT_TRUE(contains(decoded.err, system_reason(ENAMETOOLONG))) << decoded.err;
}

}  // namespace
}  // namespace corvane
