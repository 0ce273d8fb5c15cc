// A demo host automates a simulated desktop of its own, so it coordinates its desktop work in its
// private runtime directory: hosts side by side never wait on each other's lanes or read each
// other's mutation ledger, and none of them writes to the user's coordination root.

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// The entries of the directory at `path` (none when it cannot be opened).
std::vector<std::string> coordinationEntries(const std::string& path) {
    const platform::fs::UniqueFd directory(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory)
        return {};
    return platform::fs::listDirectory(directory.get(), path);
}

using CoordinationEndToEndTest = EndToEndTest;

// An inspection of a window and a click in it take the host's lanes (global, the window's) and
// record the click in its mutation ledger, all in the host's private runtime directory, where
// the window's lane files stay only while a call holds them.
TEST_F(CoordinationEndToEndTest,
       AClickOnTheSceneTakesItsLanesAndAdvancesItsLedgerInTheHostsRuntimeDirectory) {
    DemoHost host(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
    ASSERT_TRUE(host.awaitLine("ready")) << testing::PrintToString(host.lines()) << host.errors();

    const auto inspected = client({"inspect", "4194305", "101", directory.path("notes.png")});
    ASSERT_EQ(inspected.termination, Termination::exited(0)) << inspected.output << inspected.errors;
    const Value inspection = replyDocument(inspected);
    const Value& data = documentMember(inspection, "data");
    std::string save;
    for (const auto& element : documentArray(data, "ui_elements"))
        if (stringMember(element, "label") == "Save")
            save = stringMember(element, "id");
    ASSERT_FALSE(save.empty()) << inspected.output;
    const auto clicked =
        client({"action"}, R"({"op":"click","snapshot":")" + stringMember(data, "snapshot_id") +
                               R"(","element":")" + save + R"("})");
    ASSERT_EQ(clicked.termination, Termination::exited(0)) << clicked.output << clicked.errors;
    EXPECT_EQ(stringMember(documentMember(replyDocument(clicked), "data"), "outcome"), "unknown")
        << clicked.output;

    const std::string root = host.runtimeDirectory() + "/.tovik";
    const std::vector<std::string> entries = coordinationEntries(root);
    const auto holds = [&](const std::string& name) {
        return std::find(entries.begin(), entries.end(), name) != entries.end();
    };
    EXPECT_TRUE(holds("global.lock")) << testing::PrintToString(entries);
    EXPECT_TRUE(holds("desktop-mutation-targets.json")) << testing::PrintToString(entries);
    // The lane files of the window and its process went when the click let go of them; the
    // ledger names the click's application process.
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [](const std::string& name) {
        return name.starts_with("window-4194305-") || name.starts_with("process-4194305-");
    })) << testing::PrintToString(entries);
    std::ifstream ledgerFile(root + "/desktop-mutation-targets.json");
    const std::string ledger((std::istreambuf_iterator<char>(ledgerFile)), std::istreambuf_iterator<char>());
    const Value document = platform::json::parse(ledger);
    const Value& processes = documentMember(document, "processes");
    ASSERT_NE(processes.asObject(), nullptr) << ledger;
    EXPECT_TRUE(std::any_of(processes.asObject()->begin(), processes.asObject()->end(),
                            [](const auto& member) { return member.key.starts_with("4194305:"); }))
        << ledger;

    EXPECT_EQ(host.stop(), Termination::exited(0)) << host.errors();
}

} // namespace
} // namespace zef::e2e
