/*
 * Tests the three C functions against real files in a temporary directory. Small helpers call each
 * function with a buffer filled with 0xff bytes, so that a terminator found there must have been
 * written by the call, and turn the result into C++ values. The tests then run tables of cases
 * through the helpers, with a label for each case that shows up when it fails. Programs are stub
 * scripts of which only the kind and permissions are looked at; none is run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/Sanitizers/LeakFrameNames.h"
#include "Platform/Testing/TempDir.hpp"

namespace {

using platform::testing::TempDir;

struct LeakFrameMessage {
    int missing;
    std::string text;
};

// The search for the terminator covers just the `size` bytes handed over, so a message that fills
// its room without one comes back as "(not terminated)" and fails the comparison.
LeakFrameMessage leakFramesUnnamed(const char* symbolizer, std::size_t size = 4096) {
    std::string message(size, '\xff');
    const int missing = tovik_leak_frames_unnamed("MediaTests", symbolizer, message.data(), message.size());
    const std::size_t end = message.find('\0');
    return {missing, end == std::string::npos ? "(not terminated)" : message.substr(0, end)};
}

void writeLeakFrameProgram(const std::string& path, std::filesystem::perms permissions) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    // Set explicitly after the file is written, so the umask of the test run has no say in whether
    // it can be executed.
    std::filesystem::permissions(path, permissions);
}

TEST(LeakFrameNamesTest, AMissingSymbolizerIsNamedWithThePackageThatInstallsIt) {
    TempDir dir;
    const std::string symbolizer = dir.path("llvm-symbolizer");
    writeLeakFrameProgram(symbolizer, std::filesystem::perms::owner_all);
    const std::string unrunnable = dir.path("not-a-program");
    // With no execute bit at all, even root is refused, so the case holds whoever runs the tests.
    writeLeakFrameProgram(unrunnable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string gone = dir.path("gone");
    const auto cannotRun = [](const std::string& path) {
        return "MediaTests: the leak check names frames through the LLVM symbolizer, and " + path +
               " cannot be run: install llvm (scripts/setup installs it)\n";
    };

    struct Case {
        const char* what;
        const char* symbolizer;
        LeakFrameMessage expected;
    };
    // A null symbolizer and an empty one are different cases: the first needs no external program
    // and passes, the second reports a failed search.
    const Case cases[] = {
        {"the runtime symbolizing itself", nullptr, {0, ""}},
        {"a symbolizer that runs", symbolizer.c_str(), {0, ""}},
        {"none found",
         "",
         {1, "MediaTests: the leak check names frames through the LLVM symbolizer, and none was found (beside the "
             "compiler this build was configured with, on PATH, or of an LLVM release under /usr): install llvm "
             "(scripts/setup installs it)\n"}},
        {"one that cannot be run", unrunnable.c_str(), {1, cannotRun(unrunnable)}},
        {"one that is gone", gone.c_str(), {1, cannotRun(gone)}},
    };
    for (const Case& c : cases) {
        const LeakFrameMessage got = leakFramesUnnamed(c.symbolizer);
        EXPECT_EQ(got.missing, c.expected.missing) << c.what;
        EXPECT_EQ(got.text, c.expected.text) << c.what;
    }
}

TEST(LeakFrameNamesTest, AMessageLongerThanItsRoomIsCutAndStillEnds) {
    const LeakFrameMessage whole = leakFramesUnnamed("");
    ASSERT_EQ(whole.missing, 1);
    // Room for 1 byte holds the terminator alone and gives an empty text; 10 gives 9 characters;
    // the text's own size loses just the final newline; one more byte fits it whole.
    for (const std::size_t room : {std::size_t{1}, std::size_t{10}, whole.text.size(), whole.text.size() + 1}) {
        const LeakFrameMessage got = leakFramesUnnamed("", room);
        EXPECT_EQ(got.missing, 1) << room;
        EXPECT_EQ(got.text, whole.text.substr(0, room - 1)) << room;
    }
}

// What an environment reads as, read through a descriptor as /proc/self/environ is.
std::optional<std::string> leakFrameEnvironmentValue(const TempDir& dir, const std::string& block, const char* name,
                                                     std::size_t room = 256) {
    // Every call truncates and rewrites the same file, so no entry of an earlier case is left
    // behind.
    const std::string path = dir.path("environ");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << block;
    const platform::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd);
    std::string value(room, '\xff');
    const int found = tovik_environment_value(fd.get(), name, value.data(), value.size());
    const std::size_t end = value.find('\0');
    EXPECT_NE(end, std::string::npos) << "not terminated";
    // Absent and empty are kept apart: PATH= comes back as an empty string, a missing PATH as no
    // value.
    if (found == 0) {
        EXPECT_EQ(end, 0u) << "a variable that is not there leaves the value empty";
        return std::nullopt;
    }
    return value.substr(0, end);
}

TEST(LeakFrameNamesTest, AVariableIsReadFromTheEnvironmentAsTheKernelHandsItOver) {
    using namespace std::string_literals;
    TempDir dir;
    // An entry that begins past the first read's 4096 bytes.
    const std::string padding = "PAD=" + std::string(5000, 'x') + '\0';
    struct Case {
        const char* what;
        std::string block;
        std::optional<std::string> value;
        std::size_t room = 256;
    };
    // The `s` suffix keeps the NULs inside the blocks, where a plain literal would end at the
    // first. The padding entry takes 4 + 5000 + 1 = 5005 bytes, so the PATH after it arrives with
    // the second read. Room of 8 keeps 7 characters, "/usr/lo".
    const Case cases[] = {
        {"the first entry", "PATH=/usr/bin:/bin\0HOME=/root\0"s, "/usr/bin:/bin"},
        {"a later entry", "HOME=/root\0PATH=/opt/llvm\0"s, "/opt/llvm"},
        {"after names that begin or end alike", "PATHS=1\0XPATH=2\0PATH=3\0"s, "3"},
        {"only names that begin or end alike", "PATHS=1\0XPATH=2\0"s, std::nullopt},
        {"a name without a value", "PATH\0"s, std::nullopt},
        {"an empty value", "PATH=\0"s, ""},
        {"the last entry without its end", "HOME=/root\0PATH=/last"s, "/last"},
        {"past the first read", padding + "PATH=/far\0"s, "/far"},
        {"a value longer than its room", "PATH=/usr/local/bin\0"s, "/usr/lo", 8},
        {"no environment", ""s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leakFrameEnvironmentValue(dir, c.block, "PATH", c.room), c.value) << c.what;
}

std::string leakFrameSymbolizer(const std::string& configured, const std::string& path, const std::string& root) {
    std::string found(4096, '\xff');
    const std::size_t length =
        tovik_find_llvm_symbolizer(configured.c_str(), path.c_str(), root.c_str(), found.data(), found.size());
    // The returned length must be the place of the first terminator, which for a failed search
    // means 0 and an empty string.
    EXPECT_EQ(found.find('\0'), length);
    return found.substr(0, length);
}

TEST(LeakFrameNamesTest, TheSymbolizerIsFoundWhereverAnUpgradeLeftIt) {
    TempDir dir;
    const std::string root = dir.path("root");
    const auto runnable = std::filesystem::perms::owner_all;
    const auto unrunnable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // Lies under `root`, so it exists just in the cases that list it among their programs; in the
    // others it stands for a compiler that was upgraded away.
    const std::string configured = root + "/usr/lib/llvm-14/bin/llvm-symbolizer";
    // Outside `root`, so it outlives the clearing between cases.
    const std::string onPath = dir.path("bin/llvm-symbolizer");
    writeLeakFrameProgram(onPath, runnable);
    writeLeakFrameProgram(dir.path("unrunnable/llvm-symbolizer"), unrunnable);
    std::filesystem::create_directories(dir.path("directory/llvm-symbolizer"));
    // The one good directory comes last. Before it, one holds a file without execute permission,
    // one holds a directory with the symbolizer's name, and one is relative, so the search has to
    // get past them all.
    const std::string path = dir.path("unrunnable") + ":" + dir.path("directory") + "::relative:" + dir.path("bin");

    struct Case {
        const char* what;
        std::vector<std::string> programs; // runnable, under the root
        std::string configured;
        std::string path;
        std::string found;
    };
    // The third case mixes both naming schemes: 17 under /usr/bin must win over 15 and 16 in their
    // library directories. The relative configured path must give nothing, even though it has the
    // right file name.
    const Case cases[] = {
        {"the configured one, still there", {"/usr/lib/llvm-14/bin/llvm-symbolizer"}, configured, path, configured},
        {"the first runnable one on PATH, the configured one gone", {}, configured, path, onPath},
        {"the newest release's, by either name, when PATH has none",
         {"/usr/lib/llvm-15/bin/llvm-symbolizer", "/usr/bin/llvm-symbolizer-17", "/usr/lib/llvm-16/bin/llvm-symbolizer"},
         configured,
         dir.path("unrunnable"),
         root + "/usr/bin/llvm-symbolizer-17"},
        {"a release's under its library directory",
         {"/usr/lib/llvm-16/bin/llvm-symbolizer"},
         "",
         "",
         root + "/usr/lib/llvm-16/bin/llvm-symbolizer"},
        {"a relative configured path", {}, "llvm-symbolizer", "", ""},
        {"none anywhere", {}, configured, dir.path("unrunnable") + ":" + dir.path("directory"), ""},
    };
    for (const Case& c : cases) {
        // Without this, a release created for one case would be found by the next.
        std::filesystem::remove_all(root);
        for (const std::string& program : c.programs)
            writeLeakFrameProgram(root + program, runnable);
        EXPECT_EQ(leakFrameSymbolizer(c.configured, c.path, root), c.found) << c.what;
    }

    // A path that does not fit its room is no path.
    std::string small(8, '\xff');
    // The directory does hold a runnable symbolizer, but 8 bytes keep only 7 characters of its
    // path. The release paths are cut as well, so the search ends with nothing and an empty
    // buffer.
    EXPECT_EQ(tovik_find_llvm_symbolizer("", dir.path("bin").c_str(), root.c_str(), small.data(), small.size()), 0u);
    EXPECT_EQ(small[0], '\0');
}

} // namespace
