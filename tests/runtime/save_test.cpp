// SPDX-License-Identifier: GPL-3.0-or-later
// Saving is all or nothing: a failed save leaves no file behind and an existing file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "image_test_support.h"
#include "runtime/image_io.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

TEST(SaveImage, ReplacesAnExistingFileWhole) {
    TempDir dir;
    const std::string path = dir.file("out.png");
    write_bytes(path, std::vector<uint8_t>(100000, 'x'));
    ImagePtr image = random_image(9, 9, 24, 3);
    for (const SaveFormat format : {SaveFormat::Png, SaveFormat::Bmp}) {
        ASSERT_TRUE(save_image(*image, path, format));
        ImagePtr back = load_image(path);
        ASSERT_TRUE(back);
        EXPECT_TRUE(same_pixels(*image, *back));
        EXPECT_EQ(entries_in(dir.path()), 1u);  // no temporary file left
    }
}

TEST(SaveImage, KeepsTheReplacedFilesModeAndWritesThroughALink) {
    TempDir dir;
    const std::string real = dir.file("real.bmp");
    write_bytes(real, {1, 2, 3});
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, dir.file("link.bmp"));
    ImagePtr image = random_image(3, 3, 24, 8);
    ASSERT_TRUE(save_image(*image, dir.file("link.bmp"), SaveFormat::Bmp));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.bmp")));
    ImagePtr back = load_image(real);
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_pixels(*image, *back));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(SaveImage, ANewFileGetsTheModeOfAPlainCreate) {
    TempDir dir;
    ImagePtr image = random_image(3, 3, 24, 8);
    const mode_t previous = ::umask(027);
    const bool saved = save_image(*image, dir.file("new.png"), SaveFormat::Png);
    ::umask(previous);
    ASSERT_TRUE(saved);
    EXPECT_EQ(fs::status(dir.file("new.png")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SaveImage, FailuresLeaveNothingBehind) {
    TempDir dir;
    ImagePtr image = random_image(9, 9, 32, 4);
    fs::create_directory(dir.file("folder"));
    write_bytes(dir.file("plain-file"), {1, 2, 3});
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing folder", dir.file("missing/out.png")},
        {"a file where the folder should be", dir.file("plain-file/out.png")},
        {"target is a folder", dir.file("folder")},
    };
    for (const auto& c : cases) {
        for (const SaveFormat format : {SaveFormat::Png, SaveFormat::Bmp}) {
            SCOPED_TRACE(c.name);
            SaveError error = SaveError::None;
            EXPECT_FALSE(save_image(*image, c.path, format, {}, &error));
            EXPECT_EQ(error, SaveError::CannotOpen);
            EXPECT_EQ(entries_in(dir.path()), 2u);
            EXPECT_TRUE(fs::is_directory(dir.file("folder")));
            EXPECT_TRUE(fs::is_empty(dir.file("folder")));
            EXPECT_EQ(read_bytes(dir.file("plain-file")), (std::vector<uint8_t>{1, 2, 3}));
        }
    }
}

TEST(SaveImage, WriteFailurePartWayLeavesThePreviousFileIntact) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    TempDir dir;
    const std::string path = dir.file("out.bmp");
    const std::vector<uint8_t> previous(5000, 'p');
    write_bytes(path, previous);
    ImagePtr image = random_image(300, 300, 32, 5);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_action {};
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveError bmp_error = SaveError::None;
    SaveError png_error = SaveError::None;
    const bool bmp_saved = save_image(*image, path, SaveFormat::Bmp, {}, &bmp_error);
    const bool png_saved = save_image(*image, path, SaveFormat::Png, {}, &png_error);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);

    EXPECT_FALSE(bmp_saved);
    EXPECT_FALSE(png_saved);
    EXPECT_EQ(bmp_error, SaveError::WriteFailed);
    EXPECT_EQ(png_error, SaveError::WriteFailed);
    EXPECT_EQ(read_bytes(path), previous);
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(SaveImage, ProgressCountsEveryRowAndAStopLeavesThePreviousFile) {
    // Rows wide enough for several batches; 24-bit rows of 1001 pixels need padding, which the
    // BMP writer stages.
    TempDir dir;
    const std::string path = dir.file("out");
    const std::vector<uint8_t> previous(777, 'p');
    for (const int depth : {24, 32}) {
        ImagePtr image = random_image(1001, 600, depth, 11);
        for (const SaveFormat format : {SaveFormat::Png, SaveFormat::Bmp}) {
            SCOPED_TRACE(testing::Message()
                         << depth << (format == SaveFormat::Png ? " png" : " bmp"));
            std::vector<int64_t> reports;
            ASSERT_TRUE(save_image(*image, path, format, [&](int64_t done, int64_t total) {
                EXPECT_EQ(total, 600);
                reports.push_back(done);
                return true;
            }));
            ASSERT_GE(reports.size(), 3u);
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_EQ(reports.back(), 600);

            // Stopped at the second report: the save fails as stopped, nothing is left behind.
            write_bytes(path, previous);
            int calls = 0;
            SaveError error = SaveError::None;
            EXPECT_FALSE(save_image(
                *image, path, format, [&](int64_t, int64_t) { return ++calls < 2; }, &error));
            EXPECT_EQ(error, SaveError::Stopped);
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(read_bytes(path), previous);
            EXPECT_EQ(entries_in(dir.path()), 1u);
        }
    }
}

TEST(SaveImage, IconImagesAreNotSaved) {
    TempDir dir;
    ImagePtr icon = Image::allocate_icon(16, 16, 8);
    ASSERT_TRUE(icon);
    SaveError error = SaveError::None;
    EXPECT_FALSE(save_image(*icon, dir.file("icon.png"), SaveFormat::Png, {}, &error));
    EXPECT_EQ(error, SaveError::NotSaveable);
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(LoadImage, FormatFollowsTheContentNotTheName) {
    TempDir dir;
    ImagePtr image = random_image(6, 4, 32, 6);
    const std::string path = dir.file("looks-like.bmp");
    ASSERT_TRUE(save_image(*image, path, SaveFormat::Png));
    ImagePtr back = load_image(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->depth(), 32);  // a BMP would have loaded as 24 bits
    EXPECT_TRUE(same_pixels(*image, *back));
    EXPECT_FALSE(load_image(dir.file("no-such-file.png")));
    write_bytes(dir.file("empty.png"), {});
    EXPECT_FALSE(load_image(dir.file("empty.png")));
}

TEST(LoadImage, ThreadsLoadAndSaveAtTheSameTime) {
    // Every decoder keeps its state per call; four threads loading the same files and saving
    // their own copies must all get what one thread gets.
    TempDir dir;
    const std::vector<std::string> files = {testdata("png/pngsuite/basn6a16.png"),
                                            testdata("png/pngsuite/ibasn3p08.png"),
                                            testdata("png/testpngs/gray-4-tRNS.png")};
    std::vector<ImagePtr> expected;
    for (const auto& f : files) {
        expected.push_back(load_image(f));
        ASSERT_TRUE(expected.back());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (size_t i = 0; i < files.size(); ++i) {
                    ImagePtr image = load_image(files[i]);
                    std::string name(1, static_cast<char>('a' + t));
                    name.append(".bmp");
                    const std::string out = dir.file(name);
                    if (!image || !same_pixels(*image, *expected[i]) ||
                        !save_image(*image, out, SaveFormat::Bmp)) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace corvane::test
