// SPDX-License-Identifier: GPL-3.0-or-later
// The encode and decode jobs through files, as the window and the CLI run them: carrier Browse,
// data Browse with the compression step, the job, then the same backwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/stego_context.h"
#include "jobs/compression_step.h"
#include "jobs/conversion.h"
#include "jobs/data_file.h"
#include "jobs/decode_job.h"
#include "jobs/encode_job.h"
#include "jobs/job_test_support.h"
#include "jobs/messages.h"
#include "jobs/summary.h"
#include "runtime/file_io.h"
#include "runtime/png_codec.h"

namespace corvane {
namespace {

using test::RecordingHost;
using test::TempDir;

// Encryption on, under the tests' key (and IV, when `settings` has CBC on).
JobSettings with_key(JobSettings settings) {
    settings.encrypt = true;
    settings.key_text = "correct horse battery";
    if (settings.cbc)
        settings.iv_text = "staple of the chain";
    return settings;
}

class JobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        carrier_ = test::write_carrier(dir_, "carrier.png", 64, 48);
        odd_carrier_ = test::write_carrier(dir_, "odd.png", 61, 37, 24, "kodim01.png");
    }

    std::string data_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.file(name);
        test::write_bytes(path, bytes);
        return path;
    }

    // Encodes `data` with `settings` and returns the stego path; expects success.
    std::string make_stego(const std::vector<uint8_t>& data, const JobSettings& settings,
                           const std::string& name = "stego.png") {
        RecordingHost host;
        const std::string stego = dir_.file(name);
        EXPECT_EQ(run_encode(carrier_, data_file(name + ".data", data), stego, settings,
                             SaveFormat::Png, host),
                  JobOutcome::Success);
        EXPECT_TRUE(host.messages.empty());
        return stego;
    }

    TempDir dir_;
    std::string carrier_;
    std::string odd_carrier_;
};

TEST_F(JobsTest, RoundTripsThroughFiles) {
    struct Case {
        const char* name;
        bool odd_carrier;
        JobSettings settings;
        SaveFormat format;
        bool repetitive;  // compressible data
        size_t size;
    };
    const Case cases[] = {
        {"defaults", false, JobSettings{}, SaveFormat::Png, false, 300},
        {"2 bits", false, JobSettings{.bits_per_color = 2}, SaveFormat::Png, false, 900},
        {"3 bits no alpha", false, JobSettings{.bits_per_color = 3, .use_alpha = false},
         SaveFormat::Png, false, 1500},
        {"4 bits", false, JobSettings{.bits_per_color = 4}, SaveFormat::Png, false, 3000},
        {"4 bits no alpha", false, JobSettings{.bits_per_color = 4, .use_alpha = false},
         SaveFormat::Png, false, 2000},
        {"24-bit kept", false, JobSettings{.convert32 = false}, SaveFormat::Png, false, 300},
        {"24-bit 3 bits", false,
         JobSettings{.bits_per_color = 3, .use_alpha = false, .convert32 = false}, SaveFormat::Png,
         false, 1000},
        {"compressed", false, JobSettings{.compress = true}, SaveFormat::Png, true, 5000},
        {"compressed 24-bit", false,
         JobSettings{.bits_per_color = 2, .use_alpha = false, .convert32 = false, .compress = true},
         SaveFormat::Png, true, 6000},
        {"ECB 32", false, with_key({.strength = 32}), SaveFormat::Png, false, 301},
        {"ECB 64", false, with_key({.strength = 64}), SaveFormat::Png, false, 302},
        {"ECB 128", false, with_key({.strength = 128}), SaveFormat::Png, false, 303},
        {"ECB 256", false, with_key({.strength = 256}), SaveFormat::Png, false, 304},
        {"ECB 512", false, with_key({}), SaveFormat::Png, false, 305},
        {"CBC 32", false, with_key({.bits_per_color = 2, .cbc = true, .strength = 32}),
         SaveFormat::Png, false, 306},
        {"CBC 64", false, with_key({.bits_per_color = 2, .cbc = true, .strength = 64}),
         SaveFormat::Png, false, 307},
        {"CBC 128", false, with_key({.bits_per_color = 2, .cbc = true, .strength = 128}),
         SaveFormat::Png, false, 308},
        {"CBC 256", false, with_key({.bits_per_color = 2, .cbc = true, .strength = 256}),
         SaveFormat::Png, false, 309},
        {"CBC 512", false, with_key({.bits_per_color = 2, .cbc = true}), SaveFormat::Png, false,
         310},
        {"compressed and encrypted", false,
         with_key({.compress = true, .cbc = true, .strength = 128}), SaveFormat::Png, true, 7000},
        {"BMP 24-bit", false, JobSettings{.bits_per_color = 2, .convert32 = false}, SaveFormat::Bmp,
         false, 600},
        {"BMP 32-bit without alpha", false,
         with_key({.bits_per_color = 2, .use_alpha = false, .compress = true, .strength = 64}),
         SaveFormat::Bmp, true, 4000},
        {"odd width 1 bit", true, JobSettings{.use_alpha = false, .convert32 = false},
         SaveFormat::Png, false, 200},
        {"odd width 4 bits", true, JobSettings{.bits_per_color = 4, .convert32 = false},
         SaveFormat::Png, false, 2500},
        {"odd width converted", true,
         with_key({.bits_per_color = 3, .compress = true, .cbc = true, .strength = 256}),
         SaveFormat::Png, true, 3000},
        {"odd width BMP", true,
         with_key({.bits_per_color = 2, .use_alpha = false, .convert32 = false, .strength = 32}),
         SaveFormat::Bmp, false, 400},
        {"one byte", false, JobSettings{}, SaveFormat::Png, false, 1},
        {"one byte encrypted", false, with_key({.cbc = true}), SaveFormat::Png, false, 1},
    };
    const uint32_t seed = test::test_seed("jobs_round_trip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> data =
            c.repetitive ? test::repetitive_bytes(c.size) : test::random_bytes(c.size, seed);
        const std::string data_path = data_file("data.bin", data);
        const std::string stego =
            dir_.file(c.format == SaveFormat::Bmp ? "stego.bmp" : "stego.png");
        const std::string output = dir_.file("decoded.bin");
        std::filesystem::remove(output);

        RecordingHost encoder;
        ASSERT_EQ(run_encode(c.odd_carrier ? odd_carrier_ : carrier_, data_path, stego, c.settings,
                             c.format, encoder),
                  JobOutcome::Success);
        EXPECT_TRUE(encoder.messages.empty()) << encoder.message_texts()[0];

        RecordingHost decoder;
        ASSERT_EQ(run_decode(stego, output, c.settings, decoder), JobOutcome::Success);
        EXPECT_TRUE(decoder.messages.empty()) << decoder.message_texts()[0];
        EXPECT_EQ(test::read_bytes(output), data);
    }
}

TEST_F(JobsTest, StatusTextsControlsAndProgress) {
    const std::vector<uint8_t> data = test::repetitive_bytes(4000);
    const JobSettings settings = with_key({.compress = true, .cbc = true, .strength = 256});
    RecordingHost encoder;
    AppState state;
    ASSERT_EQ(run_encode(carrier_, data_file("d.bin", data), dir_.file("s.png"), settings,
                         SaveFormat::Png, encoder),
              JobOutcome::Success);
    EXPECT_EQ(encoder.statuses, (std::vector<std::string>{kStatusEncrypting, kStatusSteganographing,
                                                          kStatusEncodingImage, kStatusReady}));
    EXPECT_EQ(encoder.controls, (std::vector<bool>{false, true}));
    EXPECT_EQ(encoder.progress_bar.back(), 0);

    RecordingHost decoder;
    ASSERT_EQ(run_decode(dir_.file("s.png"), dir_.file("out.bin"), settings, decoder, &state),
              JobOutcome::Success);
    EXPECT_EQ(decoder.statuses,
              (std::vector<std::string>{kStatusDesteganographing, kStatusDecrypting,
                                        kStatusUncompressing, kStatusWritingOutput, kStatusReady}));
    EXPECT_EQ(decoder.controls, (std::vector<bool>{false, true}));
    EXPECT_EQ(state.progress.load(), 0);
    EXPECT_EQ(test::read_bytes(dir_.file("out.bin")), data);
}

TEST_F(JobsTest, WhatTheDecodeWrites) {
    const std::vector<uint8_t> random = test::random_bytes(500, 99);
    // Payloads whose first four bytes, read as the uncompressed length, are below 1, small, or
    // beyond any data file.
    std::vector<uint8_t> negative = random;
    negative[0] = 0x00, negative[1] = 0x00, negative[2] = 0x00, negative[3] = 0x80;
    std::vector<uint8_t> small = random;
    small[0] = 0x10, small[1] = 0x00, small[2] = 0x00, small[3] = 0x00;
    std::vector<uint8_t> huge = random;
    huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        JobSettings encode_settings;
        JobSettings decode_settings;
        JobOutcome outcome;
        const char* message;  // null: none
        size_t written;       // bytes written; compared with the data when equal in size
    };
    const JobSettings plain;
    const JobSettings encrypted = with_key({.cbc = true, .strength = 64});
    const JobSettings compressed = JobSettings{.compress = true};
    // clang-format off
    const Case cases[] = {
        {"neither option: the payload as extracted", random, plain, plain,
         JobOutcome::Success, nullptr, 500},
        {"encrypted layer read with both options off", random, encrypted, plain,
         JobOutcome::Success, nullptr, 504},
        {"compress ticked, length word below 1", negative, plain, compressed,
         JobOutcome::PartialWrite, kMessageMalformedData, 500},
        {"compress ticked, stream rejected", small, plain, compressed,
         JobOutcome::PartialWrite, kMessageDecompressionError, 500},
        {"compress ticked, length beyond any data file", huge, plain, compressed,
         JobOutcome::PartialWrite, kMessageDecompressionError, 500},
        {"encrypt ticked on a 4-byte payload", {1, 2, 3, 4}, plain, encrypted,
         JobOutcome::PartialWrite, kMessageMalformedData, 4},
        {"encrypt ticked on a 5-byte payload that was never encrypted", {1, 2, 3, 4, 5}, plain,
         encrypted, JobOutcome::Failed, kMessageWrongCipherSettings, 0},
        {"compress ticked on a 3-byte payload", {1, 2, 3}, plain, compressed,
         JobOutcome::PartialWrite, kMessageMalformedData, 3},
        {"compress ticked on 1 decrypted byte", {42}, encrypted,
         with_key({.compress = true, .cbc = true, .strength = 64}),
         JobOutcome::PartialWrite, kMessageMalformedData, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stego = make_stego(c.data, c.encode_settings);
        const std::string output = dir_.file("out.bin");
        std::filesystem::remove(output);
        RecordingHost host;
        EXPECT_EQ(run_decode(stego, output, c.decode_settings, host), c.outcome);
        if (c.message == nullptr) {
            EXPECT_TRUE(host.messages.empty());
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].title, kTitleError);
            EXPECT_EQ(host.messages[0].text, c.message);
        }
        const std::vector<uint8_t> written = test::read_bytes(output);
        EXPECT_EQ(written.size(), c.written);
        if (written.size() == c.data.size()) {
            EXPECT_EQ(written, c.data);
        }
        EXPECT_EQ(host.statuses.back(), kStatusReady);
    }
}

TEST_F(JobsTest, FailedCompressionEmbedsRawDataThatDecodesWithAWarning) {
    // Random data does not compress, so the encode hides it raw although compress is ticked.
    const std::vector<uint8_t> data = test::random_bytes(700, 5);
    const JobSettings settings = JobSettings{.compress = true};
    RecordingHost encoder;
    EXPECT_EQ(run_encode(carrier_, data_file("d.bin", data), dir_.file("s.png"), settings,
                         SaveFormat::Png, encoder),
              JobOutcome::Success);
    ASSERT_EQ(encoder.message_texts(), (std::vector<std::string>{kMessageCompressionFailed}));

    RecordingHost decoder;
    EXPECT_EQ(run_decode(dir_.file("s.png"), dir_.file("out.bin"), settings, decoder),
              JobOutcome::PartialWrite);
    ASSERT_EQ(decoder.messages.size(), 1u);
    EXPECT_NE(decoder.messages[0].text.find("will write the data that we have!"),
              std::string::npos);
    EXPECT_EQ(test::read_bytes(dir_.file("out.bin")), data);
}

TEST_F(JobsTest, NoPayloadCreatesNoFileAndKeepsAnExistingOne) {
    const std::string fresh = dir_.file("fresh.bin");
    const std::string existing = data_file("existing.bin", {7, 7, 7});
    for (const std::string& output : {fresh, existing}) {
        RecordingHost host;
        EXPECT_EQ(run_decode(carrier_, output, JobSettings{}, host), JobOutcome::Failed);
        EXPECT_EQ(host.message_texts(), (std::vector<std::string>{kMessageNoSteganography}));
        EXPECT_EQ(host.statuses,
                  (std::vector<std::string>{kStatusDesteganographing, kStatusReady}));
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(test::read_bytes(existing), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(test::entries_in(dir_.path()), 3u);  // carrier.png, odd.png and existing.bin only
}

TEST_F(JobsTest, DecodeOutputReplacesWholeOrNotAtAll) {
    const std::vector<uint8_t> data = test::random_bytes(100, 11);
    const std::string stego = make_stego(data, JobSettings{});

    const std::string existing = data_file("existing.bin", test::random_bytes(5000, 12));
    RecordingHost host;
    EXPECT_EQ(run_decode(stego, existing, JobSettings{}, host), JobOutcome::Success);
    EXPECT_EQ(test::read_bytes(existing), data);

    RecordingHost missing;
    EXPECT_EQ(run_decode(stego, dir_.file("no-such-folder/out.bin"), JobSettings{}, missing),
              JobOutcome::Failed);
    EXPECT_EQ(missing.message_texts(),
              (std::vector<std::string>{with_system_reason(kMessageCannotOpenOutput, ENOENT)}));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("no-such-folder")));
}

TEST_F(JobsTest, DecodingWithOtherCipherSettingsWritesNothing) {
    // 501 bytes, and their compressed layer, are no multiple of any block size, so the check
    // sees every wrong setting.
    std::vector<uint8_t> data = test::random_bytes(501, 21);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 8 != 0)
            data[i] = 'x';  // compressible
    }
    const JobSettings ecb = with_key({.bits_per_color = 2, .strength = 64});
    const JobSettings packed =
        with_key({.bits_per_color = 2, .compress = true, .cbc = true, .strength = 128});
    JobSettings wrong_key = ecb;
    wrong_key.key_text = "correct horse battery!";
    JobSettings packed_wrong_key = packed;
    packed_wrong_key.key_text = "another key";
    const struct {
        const char* name;
        JobSettings encode_settings;
        JobSettings decode_settings;
    } cases[] = {
        {"wrong key", ecb, wrong_key},
        {"wrong strength", ecb, with_key({.bits_per_color = 2, .strength = 128})},
        {"wrong mode", ecb, with_key({.bits_per_color = 2, .cbc = true, .strength = 64})},
        {"wrong key on compressed data", packed, packed_wrong_key},
        {"encrypted on decode only", JobSettings{.bits_per_color = 2}, ecb},
    };
    const std::vector<uint8_t> previous = test::random_bytes(64, 22);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stego = make_stego(data, c.encode_settings);
        const std::string output = data_file("previous.bin", previous);
        RecordingHost host;
        EXPECT_EQ(run_decode(stego, output, c.decode_settings, host), JobOutcome::Failed);
        EXPECT_EQ(host.message_texts(), (std::vector<std::string>{kMessageWrongCipherSettings}));
        EXPECT_EQ(test::read_bytes(output), previous);
        // The right settings still decode it.
        RecordingHost right;
        EXPECT_EQ(run_decode(stego, output, c.encode_settings, right), JobOutcome::Success);
        EXPECT_EQ(test::read_bytes(output), data);
    }
}

TEST_F(JobsTest, EncodeFailures) {
    const std::string tiny = test::write_carrier(dir_, "tiny.png", 15, 17);  // 255 pixels
    const std::string bmp_output = dir_.file("out.bmp");
    // Fits the 32-bit carrier exactly without encryption, overflows it by one byte with it.
    // 3072 pixels, 1 bit in 4 channels: 1536 bytes, less the header and the 4 encrypted bytes.
    const size_t one_too_many_encrypted = 1536 - 8 - 4 + 1;
    struct Case {
        const char* name;
        std::string carrier;
        size_t size;
        JobSettings settings;
        SaveFormat format;
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {"data too big for the image", carrier_, 5000, JobSettings{}, SaveFormat::Png,
         dir_.file("big.png"), kMessagePayloadTooBig},
        {"encrypted data one layer too big", carrier_, one_too_many_encrypted,
         with_key({.strength = 32}), SaveFormat::Png, dir_.file("big.png"), kMessagePayloadTooBig},
        {"carrier below 256 pixels", tiny, 10, JobSettings{}, SaveFormat::Png,
         dir_.file("tiny-out.png"), kMessageImageTooSmall},
        {"output folder missing", carrier_, 10, JobSettings{}, SaveFormat::Png,
         dir_.file("missing/out.png"), with_system_reason(kMessageCannotOpenOutput, ENOENT)},
        {"BMP would drop the alpha bits", carrier_, 10, JobSettings{}, SaveFormat::Bmp, bmp_output,
         kMessageBmpLosesAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        EXPECT_EQ(run_encode(c.carrier, data_file("d.bin", test::random_bytes(c.size, 1)), c.output,
                             c.settings, c.format, host),
                  JobOutcome::Failed);
        EXPECT_EQ(host.message_texts(), (std::vector<std::string>{c.message}));
        EXPECT_FALSE(std::filesystem::exists(c.output));
        EXPECT_EQ(host.statuses.back(), kStatusReady);
        EXPECT_EQ(host.controls, (std::vector<bool>{false, true}));
    }
}

TEST(EncodeJob, NeedsAnImageAndData) {
    AppState state;
    RecordingHost host;
    EXPECT_EQ(EncodeJob(state, host), JobOutcome::Failed);
    EXPECT_EQ(host.message_texts(), (std::vector<std::string>{kMessageNothingToEncode}));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{kStatusReady}));
}

TEST_F(JobsTest, EncodeRefusesToOverwriteItsCarrier) {
    // Through another name for the same file too: a symbolic link.
    const std::string carrier = test::write_carrier(dir_, "own.png", 40, 30);
    const std::string link = dir_.file("link.png");
    std::filesystem::create_symlink(carrier, link);
    const std::vector<uint8_t> before = test::read_bytes(carrier);
    for (const std::string& output : {carrier, link}) {
        SCOPED_TRACE(output);
        RecordingHost host;
        EXPECT_EQ(
            run_encode(carrier, data_file("d.bin", {1, 2, 3}), output,
                       JobSettings{.bits_per_color = 1, .use_alpha = false}, SaveFormat::Png, host),
            JobOutcome::Failed);
        EXPECT_EQ(host.message_texts(), (std::vector<std::string>{kMessageOutputIsCarrier}));
        EXPECT_EQ(test::read_bytes(carrier), before);
    }
}

TEST_F(JobsTest, EncodeKeepsTheExactNameAndTheChosenFormat) {
    RecordingHost host;
    const std::string output = dir_.file("named.png");
    ASSERT_EQ(run_encode(carrier_, data_file("d.bin", {1, 2, 3}), output,
                         JobSettings{.use_alpha = false}, SaveFormat::Bmp, host),
              JobOutcome::Success);
    const std::vector<uint8_t> saved = test::read_bytes(output);
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[0], 'B');
    EXPECT_EQ(saved[1], 'M');
}

// Stands in for the window closing: raises the abort flag when the job reaches `status`.
class AbortingHost : public RecordingHost {
  public:
    AbortingHost(AppState& state, std::string status) : state_(state), status_(std::move(status)) {}
    void set_status_text(const std::string& text) override {
        RecordingHost::set_status_text(text);
        if (text == status_)
            state_.abort_requested = 1;
    }

  private:
    AppState& state_;
    std::string status_;
};

// Encodes with the abort flag raised at `status`: the job stops, says nothing and writes
// nothing. Returns the statuses it showed.
std::vector<std::string> encode_stopped_at(const std::string& carrier, const std::string& data_path,
                                           const std::string& output, const JobSettings& settings,
                                           const char* status) {
    AppState state;
    AbortingHost host(state, status);
    EXPECT_TRUE(load_carrier_image(state, carrier, true, host));
    EXPECT_TRUE(load_data_file(state, data_path, host));
    host.settings = settings;
    host.settings.output_path = output;
    EXPECT_EQ(EncodeJob(state, host), JobOutcome::Aborted);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(output));
    return host.statuses;
}

// Decodes with the abort flag raised at `status`: the job stops, says nothing, writes nothing
// and leaves the status at "Ready...".
void expect_decode_stopped_at(const std::string& stego, const std::string& output,
                              const JobSettings& settings, const char* status) {
    AppState state;
    AbortingHost host(state, status);
    ASSERT_TRUE(load_carrier_image(state, stego, true, host));
    host.settings = settings;
    host.settings.output_path = output;
    EXPECT_EQ(DecodeJob(state, host), JobOutcome::Aborted);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(host.statuses.back(), kStatusReady);
}

TEST_F(JobsTest, AbortWritesNothing) {
    const std::vector<uint8_t> data = test::random_bytes(1000, 21);
    for (const int bits : {1, 4}) {
        SCOPED_TRACE(bits);
        const JobSettings settings = JobSettings{.bits_per_color = bits};
        encode_stopped_at(carrier_, data_file("d.bin", data), dir_.file("aborted.png"), settings,
                          kStatusSteganographing);
        expect_decode_stopped_at(make_stego(data, settings), dir_.file("aborted.bin"), settings,
                                 kStatusDesteganographing);
    }
}

TEST_F(JobsTest, AbortDuringTheCipherOrTheWriteEndsTheJobThere) {
    const std::vector<uint8_t> data = test::random_bytes(1000, 23);
    const JobSettings settings = with_key({.cbc = true, .strength = 128});
    const std::vector<std::string> statuses = encode_stopped_at(
        carrier_, data_file("d.bin", data), dir_.file("aborted.png"), settings, kStatusEncrypting);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kStatusSteganographing), 0);

    const std::string stego = make_stego(data, settings);
    // Stopped while decrypting, or as the output is about to be written.
    for (const char* status : {kStatusDecrypting, kStatusWritingOutput}) {
        SCOPED_TRACE(status);
        expect_decode_stopped_at(stego, dir_.file("aborted.bin"), settings, status);
    }
}

// Runs `job` in a child process whose address space ends `headroom` bytes above what it uses,
// and returns the messages it showed, one per line (the child's exit status tells the outcome).
std::string run_with_little_memory(const std::function<JobOutcome(RecordingHost&)>& job,
                                   size_t headroom, JobOutcome& outcome) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + headroom;
        const rlimit cap = {limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        RecordingHost host;
        const JobOutcome result = job(host);
        std::string text;
        for (const std::string& message : host.message_texts())
            text += message + "\n";
        (void)!write(pipe_fds[1], text.data(), text.size());
        _exit(static_cast<int>(result));
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome = WIFEXITED(status) ? static_cast<JobOutcome>(WEXITSTATUS(status)) : JobOutcome::Failed;
    return text;
}

TEST_F(JobsTest, RunningOutOfMemoryIsSaidAndWritesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // A 4000 x 4000 carrier (61 MiB) whose private copy cannot be had within 16 MiB to spare.
    const std::string output = dir_.file("out");
    const JobSettings settings = [&] {
        JobSettings s = JobSettings{};
        s.output_path = output;
        return s;
    }();
    const std::vector<uint8_t> data = test::random_bytes(1000, 31);
    const struct {
        const char* name;
        JobOutcome (*job)(AppState&, JobHost&);
    } cases[] = {{"encode", EncodeJob}, {"decode", DecodeJob}};
    // Made here, so that the child has it before its limit is set.
    AppState state;
    state.current_image = create_image(4000, 4000, 32);
    ASSERT_TRUE(state.current_image);
    state.data_buffer = data;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobOutcome outcome = JobOutcome::Success;
        const std::string messages = run_with_little_memory(
            [&](RecordingHost& host) {
                host.settings = settings;
                return c.job(state, host);
            },
            size_t{16} << 20, outcome);
        EXPECT_EQ(outcome, JobOutcome::Failed);
        EXPECT_EQ(messages, std::string(kMessageNoMemory) + "\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(JobsTest, AFailedConversionFailsTheJob) {
    // "Convert to 32-bit" ticked over a 24-bit image: the conversion found no memory.
    const JobSettings settings = JobSettings{};
    for (JobOutcome (*job)(AppState&, JobHost&) : {EncodeJob, DecodeJob}) {
        AppState state;
        RecordingHost host;
        ASSERT_TRUE(load_carrier_image(state, carrier_, false, host));
        state.data_buffer = test::random_bytes(100, 32);
        host.settings = settings;
        host.settings.output_path = dir_.file("out");
        EXPECT_EQ(job(state, host), JobOutcome::Failed);
        EXPECT_EQ(host.message_texts(), (std::vector<std::string>{kMessageNoMemory}));
        EXPECT_FALSE(std::filesystem::exists(dir_.file("out")));
    }
}

// An RGB PNG with a transparency chunk is a 24-bit carrier: its capacity and summary are those
// of 24 bits, a stego image with alpha ticked may be saved as BMP and decodes again, and
// converting it to 32 bits makes every pixel opaque, the key colour's pixels too.
TEST_F(JobsTest, RgbPngWithATransparencyChunkIsATwentyFourBitCarrier) {
    const std::string carrier = test::testdata("png/testpngs/rgb-8-tRNS.png");  // 256 x 256
    AppState state;
    RecordingHost host;
    ASSERT_TRUE(load_carrier_image(state, carrier, false, host));
    EXPECT_EQ(state.current_image->depth(), 24);

    JobSettings settings = JobSettings{.convert32 = false};
    settings.image_path = carrier;
    const auto summary = build_summary(state, settings);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->capacity, 21845);  // 65,536 pixels, 1 bit in 3 channels
    EXPECT_EQ(summary->text.substr(0, 22), "houseable: 21.33 KiB\r\n");

    const std::vector<uint8_t> data = test::random_bytes(20000, 5);
    const std::string stego = dir_.file("s.bmp");
    RecordingHost encoder;
    ASSERT_EQ(
        run_encode(carrier, data_file("d.bin", data), stego, settings, SaveFormat::Bmp, encoder),
        JobOutcome::Success);
    EXPECT_TRUE(encoder.messages.empty());
    RecordingHost decoder;
    ASSERT_EQ(run_decode(stego, dir_.file("out.bin"), settings, decoder), JobOutcome::Success);
    EXPECT_EQ(test::read_bytes(dir_.file("out.bin")), data);

    ASSERT_TRUE(apply_conversion(state, true, carrier));
    ASSERT_EQ(state.current_image->depth(), 32);
    const Image& image = *state.current_image;
    int64_t opaque = 0;
    for (int64_t r = 0; r < image.height(); ++r) {
        for (int64_t x = 0; x < image.width(); ++x)
            opaque += image.row(r)[4 * x + 3] == 255 ? 1 : 0;
    }
    EXPECT_EQ(opaque, 65536);
}

// Stego images saved by the earlier PNG writer (libpng's) decode to their data; encoding the
// same carrier and data today gives the very same pixels, which the libpng reader alone (the
// earlier reader) reads back from the new file.
TEST_F(JobsTest, StegoImagesDecodeTheSameAcrossPngWriters) {
    const std::string folder = test::testdata("stego");
    const std::vector<uint8_t> payload = test::read_bytes(folder + "/payload.txt");
    ASSERT_EQ(payload.size(), 744u);
    const auto same = [](const Image* a, const Image* b) {
        return a && b && a->width() == b->width() && a->height() == b->height() &&
               a->depth() == b->depth() && std::memcmp(a->data(), b->data(), a->size_bytes()) == 0;
    };
    const struct {
        const char* before;
        JobSettings settings;
    } cases[] = {{"before_rgba_2bits.png", JobSettings{.bits_per_color = 2}},
                 {"before_rgb_3bits.png",
                  JobSettings{.bits_per_color = 3, .convert32 = false, .compress = true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string before = folder + "/" + c.before;
        RecordingHost old_decoder;
        ASSERT_EQ(run_decode(before, dir_.file("old.out"), c.settings, old_decoder),
                  JobOutcome::Success);
        EXPECT_EQ(test::read_bytes(dir_.file("old.out")), payload);

        RecordingHost encoder;
        const std::string after = dir_.file("after.png");
        ASSERT_EQ(run_encode(folder + "/carrier.png", folder + "/payload.txt", after, c.settings,
                             SaveFormat::Png, encoder),
                  JobOutcome::Success);
        const ImagePtr old_pixels = load_image(before);
        const ImagePtr new_pixels = load_image(after);
        EXPECT_TRUE(same(old_pixels.get(), new_pixels.get()));
        const std::vector<uint8_t> file = test::read_bytes(after);
        const ImagePtr by_libpng = decode_png_with_libpng(file.data(), file.size());
        EXPECT_TRUE(same(by_libpng.get(), new_pixels.get()));

        RecordingHost new_decoder;
        ASSERT_EQ(run_decode(after, dir_.file("new.out"), c.settings, new_decoder),
                  JobOutcome::Success);
        EXPECT_EQ(test::read_bytes(dir_.file("new.out")), payload);
    }
}

}  // namespace
}  // namespace corvane
