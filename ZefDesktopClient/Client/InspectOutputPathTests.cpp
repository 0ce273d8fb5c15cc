/*
 * Checks which entries at the output path make inspectOutputPath refuse and which it accepts. One
 * path in a temporary folder is reused: each case plants an entry there, calls the function with
 * an unresolved spelling of the path, compares the outcome, and removes the entry before the next
 * case.
 */
#include "ZefDesktopClient/Client/InspectOutputPath.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/PlantedEntry.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Client/ClientRefusal.hpp"

namespace zef::client {
namespace {

// Gives the refusal's message, or nothing when the path is accepted. Only ClientRefusal is caught,
// so another exception still fails the test.
std::optional<std::string> refusalOf(const std::string& path) {
    try {
        (void)inspectOutputPath(path);
    } catch (const ClientRefusal& refusal) {
        return refusal.message();
    }
    return std::nullopt;
}

TEST(InspectOutputPath, WhatStandsAtTheNameIsNamedBeforeAnythingIsAskedUnlessItIsAFileOrALinkOfTheUser) {
    const platform::testing::TempDir directory;
    const std::string at = directory.path("shot.png");
    struct Case {
        // Shown in the trace, and also read by the loop: the text "nothing" marks the case with no
        // entry to compare.
        std::string what;
        std::function<void()> plant;
        // Nothing when the name may be written.
        std::optional<std::string> refused;
    };
    // The lambdas only run inside the loop, so no two entries compete for the name; they hold `at`
    // by reference, which outlives them.
    std::vector<Case> cases = {
        {"nothing", [] {}, std::nullopt},
        {"a file of the user", [&] { std::ofstream(at) << "OLD"; }, std::nullopt},
        {"a link of the user", [&] { ASSERT_EQ(::symlink("/etc/hostname", at.c_str()), 0); }, std::nullopt},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "a FIFO"},
    };
    // Only root can make a device node or give a file to another user (as in CI).
    if (::geteuid() == 0) {
        cases.push_back({"a device", [&] { ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
                         "a character device"});
        cases.push_back({"another user's file",
                         [&] {
                             // The temporary stream is closed at the end of this statement, so the
                             // file exists with its content before chown gives it away. The uid
                             // must agree with the one in the expected text below.
                             std::ofstream(at) << "THEIRS";
                             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                         },
                         "a file of another user (uid 65534)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const bool planted = c.what != "nothing";
        // Recorded before the call, so that the comparison afterwards can show the entry was left
        // as it stood.
        const std::optional<platform::testing::PlantedEntry> before =
            planted ? std::optional(platform::testing::PlantedEntry::at(at)) : std::nullopt;
        // Named as the caller wrote it, and resolved the host's way.
        const std::string written = directory.path("x/../shot.png");
        // A refusal quotes the path as written, "x/../" included, while an accepted path comes
        // back resolved. The folder "x" is never created, so ".." is taken out of the text and not
        // looked up on disk.
        if (c.refused) {
            EXPECT_EQ(refusalOf(written), "The output path \"" + written + "\" of inspect names " + *c.refused +
                                              ", which inspect never replaces: give the path of a new file, or of a "
                                              "file or a link of yours.");
        } else {
            EXPECT_EQ(inspectOutputPath(written), at);
        }
        // Even an entry that may be replaced must be unchanged at this point, since the function
        // only decides on the name.
        if (before) {
            EXPECT_EQ(platform::testing::PlantedEntry::at(at), *before);
        }
        ::unlink(at.c_str());
    }
    // A missing folder on the way is no refusal: nothing stands there yet.
    EXPECT_EQ(inspectOutputPath(directory.path("new/shot.png")), directory.path("new/shot.png"));
}

} // namespace
} // namespace zef::client
