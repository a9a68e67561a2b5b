// SPDX-License-Identifier: GPL-3.0-or-later
// A file that takes its name only after a check (encode --verify): whatever the output names and
// whether the check passes or fails, no name we did not create is removed or replaced.
#include "runtime/checked_file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', '!'};

enum class Kind { NewName, Regular, Device, Fifo, Symlink, DanglingSymlink };

struct Case {
    const char* name;
    Kind kind;
};

// Makes the output of this kind as "out" in `dir`; false when the system refuses (a device
// node needs root).
bool make_output(const TempDir& dir, Kind kind) {
    const std::string out = dir.file("out");
    switch (kind) {
        case Kind::NewName:
            return true;
        case Kind::Regular:
            write_bytes(out, kOld);
            return ::chmod(out.c_str(), 0640) == 0;
        case Kind::Device:
            // The null device's numbers: writes vanish, nothing is lost if it is misused.
            return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case Kind::Fifo:
            return ::mkfifo(out.c_str(), 0600) == 0;
        case Kind::Symlink:
            write_bytes(dir.file("target"), kOld);
            return ::symlink("target", out.c_str()) == 0;
        case Kind::DanglingSymlink:
            return ::symlink("target", out.c_str()) == 0;
    }
    return false;
}

// The names in `dir`, each with its type: what a check must leave as it found it.
std::vector<std::string> listing(const TempDir& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        const fs::file_status status = fs::symlink_status(entry.path());
        names.push_back(entry.path().filename().string() + ":" +
                        std::to_string(static_cast<int>(status.type())));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CheckedFile, NothingButOurOwnFileIsEverRemovedOrReplaced) {
    const Case cases[] = {
        {"new name", Kind::NewName},      {"regular file", Kind::Regular},
        {"device", Kind::Device},         {"FIFO", Kind::Fifo},
        {"symbolic link", Kind::Symlink}, {"dangling symbolic link", Kind::DanglingSymlink},
    };
    for (const Case& c : cases) {
        for (const bool passes : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (passes ? ", check passes" : ", check fails"));
            TempDir dir;
            if (!make_output(dir, c.kind)) {
                ASSERT_EQ(c.kind, Kind::Device) << "only a device node may need a privilege";
                continue;  // not root: mknod refused
            }
            const std::string out = dir.file("out");
            const std::vector<std::string> before = listing(dir);
            if (c.kind == Kind::Device || c.kind == Kind::Fifo) {
                // Their bytes would go out before the check: refused before anything is written.
                EXPECT_NE(checked_write_refusal(out), "");
                EXPECT_EQ(listing(dir), before);
                continue;
            }
            EXPECT_EQ(checked_write_refusal(out), "");

            std::string written_to;
            const FileDescriptor probe(open_unnamed_file(dir.path()));
            const bool unnamed_files = probe.get() >= 0;
            const CheckedResult result = write_checked(
                out,
                [&](const std::string& staged) {
                    written_to = staged;
                    write_bytes(staged, kNew);
                    return true;
                },
                [&](const std::string& checked) {
                    EXPECT_EQ(read_bytes(checked), kNew);
                    // Checked unnamed where the file system allows: a kill now leaves nothing.
                    if (unnamed_files) {
                        EXPECT_EQ(listing(dir), before);
                    }
                    return passes;
                });
            EXPECT_EQ(result.result, passes ? CheckedWrite::Placed : CheckedWrite::CheckFailed);
            // Written beside the file the output names, under a name of its own.
            EXPECT_EQ(fs::path(written_to).parent_path(), fs::path(dir.path()));
            EXPECT_NE(fs::path(written_to).filename(), "out");
            EXPECT_NE(fs::path(written_to).filename(), "target");

            const bool link = c.kind == Kind::Symlink || c.kind == Kind::DanglingSymlink;
            const std::string file = link ? dir.file("target") : out;
            if (link) {
                EXPECT_TRUE(fs::is_symlink(out));
            }
            if (passes) {
                EXPECT_EQ(read_bytes(file), kNew);
                if (c.kind == Kind::Regular) {
                    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640));
                }
            } else if (c.kind == Kind::Regular || c.kind == Kind::Symlink) {
                EXPECT_EQ(read_bytes(file), kOld);
            } else {
                EXPECT_FALSE(fs::exists(file));
            }
            // Only the file the link or name now holds was added: no hidden file is left.
            std::vector<std::string> after = listing(dir);
            if (passes && (c.kind == Kind::NewName || c.kind == Kind::DanglingSymlink)) {
                EXPECT_EQ(after.size(), before.size() + 1);
            } else {
                EXPECT_EQ(after, before);
            }
        }
    }
}

TEST(CheckedFile, AFailedWriteOrAMissingFolderLeavesNothing) {
    TempDir dir;
    write_bytes(dir.file("out"), kOld);
    const CheckedResult failed = write_checked(
        dir.file("out"), [](const std::string&) { return false; },
        [](const std::string&) { return true; });
    EXPECT_EQ(failed.result, CheckedWrite::NotWritten);
    EXPECT_EQ(read_bytes(dir.file("out")), kOld);
    EXPECT_EQ(entries_in(dir.path()), 1u);

    bool written = false;
    const CheckedResult missing = write_checked(
        dir.file("no-such-folder/out"), [&](const std::string&) { return written = true; },
        [](const std::string&) { return true; });
    EXPECT_EQ(missing.result, CheckedWrite::CannotStage);
    EXPECT_EQ(missing.system_error, ENOENT);
    EXPECT_FALSE(written);

    // Names that cannot become the file are refused before the work, not at the rename.
    fs::create_directory(dir.file("folder"));
    for (const auto& [name, error] : {std::pair{dir.file("folder"), EISDIR},
                                      std::pair{dir.file(std::string(256, 'n')), ENAMETOOLONG}}) {
        const CheckedResult refused = write_checked(
            name, [&](const std::string&) { return written = true; },
            [](const std::string&) { return true; });
        EXPECT_EQ(refused.result, CheckedWrite::CannotStage);
        EXPECT_EQ(refused.system_error, error);
    }
    EXPECT_FALSE(written);
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

}  // namespace
}  // namespace corvane::test
