// The real client's menus command against the real demo host: each case starts its own host,
// takes Notes' application target from `apps` (or a window target from `windows`) and reads the
// menu rows of exactly that generation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Runs the client as a separate process against a demo host and checks the JSON it prints. A
// target taken from one command's reply is turned back into text by menusJson, spliced into a raw
// request and fed to `menus` on standard input, and that reply is then parsed and checked. The
// fixture owns the host, which has to report ready before a client run and has to exit 0 at
// teardown. Comparisons of encoded text depend on member order and on the plain encoding's lack of
// spaces.
std::string menusJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

class MenusEndToEndTest : public EndToEndTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so a host
    // that started without becoming ready is stopped all the same.
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        // The exit status is part of every case: a host that crashes after its last reply fails
        // the test even if the body passed.
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    // The `target` that `apps` prints for the application named `name`, as JSON text.
    std::string applicationTarget(const std::string& name) const {
        const auto run = client({"apps"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        const Value document = replyDocument(run);
        for (const auto& application : documentArray(documentMember(document, "data"), "apps"))
            if (stringMember(application, "name") == name)
                return menusJson(documentMember(application, "target"));
        // ASSERT macros need a void function, so a missing application is recorded without
        // stopping the caller. The returned "null" keeps the spliced request well-formed, as
        // {"target":null}.
        ADD_FAILURE() << "apps listed no " << name << ": " << run.output;
        return "null";
    }

    // One `menus` run with `request` on its standard input.
    ProgramRun menus(const std::string& request) const { return client({"menus"}, request); }

    std::optional<DemoHost> host;
};

// Titles that are not strings are skipped rather than reported, so a path of ["File", 3] would
// come back as {"File"}.
std::vector<std::string> menuRowPath(const Value& row) {
    std::vector<std::string> path;
    for (const auto& title : documentArray(row, "path"))
        if (const auto* text = title.asString())
            path.push_back(*text);
    return path;
}

TEST_F(MenusEndToEndTest, NotesApplicationTargetListsItsWholeMenuBarWithoutAFilter) {
    const std::string target = applicationTarget("Notes");
    EXPECT_NE(target.find("\"pid\":4194305"), std::string::npos) << target;

    const auto run = menus(R"({"target":)" + target + "}");
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const Value document = replyDocument(run);
    EXPECT_EQ(documentMember(document, "success"), Value(true)) << run.output;
    EXPECT_EQ(document.find("target_receipt"), nullptr) << run.output;
    const Value& data = documentMember(document, "data");
    // The reply has to echo the target exactly as it was sent, which ties the rows to the
    // application that `apps` listed.
    EXPECT_EQ(menusJson(documentMember(data, "target")), target);
    EXPECT_EQ(stringMember(data, "application_name"), "Notes");

    const auto& rows = documentArray(data, "menus");
    ASSERT_FALSE(rows.empty()) << run.output;
    EXPECT_EQ(menusJson(rows.front()), R"({"path":["Notes"],"kind":"menu"})");
    bool separator = false;
    // Points into `rows`, so it is valid only while they live. Were the path listed twice, the
    // last row would win.
    const Value* save = nullptr;
    for (const auto& row : rows) {
        if (stringMember(row, "kind") == "separator")
            separator = true;
        // The whole path is compared: neither {"File"} nor a deeper row below Save matches.
        if (menuRowPath(row) == std::vector<std::string>{"File", "Save"})
            save = &row;
    }
    EXPECT_TRUE(separator) << run.output;
    // Fatal, because the next checks dereference the pointer.
    ASSERT_NE(save, nullptr) << run.output;
    EXPECT_EQ(stringMember(*save, "kind"), "item");
    EXPECT_EQ(stringMember(*save, "shortcut"), "⌘S");

    // With no filter, the count equals the rows returned. An absent member yields an empty
    // optional, which compares unequal and fails.
    EXPECT_EQ(documentInteger(data, "native_row_count"), static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(data.find("filter"), nullptr) << run.output;
    EXPECT_EQ(stringMember(data, "native_completeness"), "unknown");
    EXPECT_EQ(documentMember(data, "cache_may_be_used"), Value(true));
    // This has to agree with the "2 seconds" in the first warning below.
    EXPECT_EQ(documentInteger(data, "cache_ttl_ms"), 2000);
    const auto& warnings = documentArray(data, "warnings");
    // Fatal, so that indexes 0 to 2 below exist.
    ASSERT_EQ(warnings.size(), 3u) << run.output;
    EXPECT_EQ(
        *warnings[0].asString(),
        "Native menu reads may reuse a cached structure; its observation time is unavailable. The cache "
        "expires 2 seconds after the original traversal finishes.");
    EXPECT_EQ(
        *warnings[1].asString(),
        "Native completeness is unknown: lazy submenus, unavailable AX attributes and traversal limits may "
        "omit items. An empty subtree does not establish that no commands exist.");
    EXPECT_EQ(
        *warnings[2].asString(),
        "Paths are literal title arrays for discovery, not input authority. Enabled and checked states are "
        "omitted because unavailable native attributes receive default values.");
}

// The subtree includes its own root: Format > Font comes back as the menu row itself plus its item
// Bold, two rows in all.
TEST_F(MenusEndToEndTest, APathNarrowsTheRowsToItsSubtreeAndSaysSoInTheFilter) {
    const auto run = menus(R"({"target":)" + applicationTarget("Notes") + R"(,"path":["Format","Font"]})");
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const Value document = replyDocument(run);
    const Value& data = documentMember(document, "data");
    const auto& rows = documentArray(data, "menus");
    ASSERT_EQ(rows.size(), 2u) << run.output;
    EXPECT_EQ(menuRowPath(rows[0]), (std::vector<std::string>{"Format", "Font"}));
    EXPECT_EQ(menuRowPath(rows[1]), (std::vector<std::string>{"Format", "Font", "Bold"}));

    const Value& filter = documentMember(data, "filter");
    EXPECT_EQ(menusJson(documentMember(filter, "path")), R"(["Format","Font"])");
    EXPECT_EQ(stringMember(filter, "scope"), "returned_native_inventory");
    // Two absent counts would compare equal on the next line, and the dereference after it needs a
    // value.
    ASSERT_TRUE(documentInteger(data, "native_row_count").has_value()) << run.output;
    EXPECT_EQ(documentInteger(filter, "total"), documentInteger(data, "native_row_count"));
    // Shows that the count is taken before narrowing: it exceeds the 2 rows that matched.
    EXPECT_GT(*documentInteger(data, "native_row_count"), 2);
    EXPECT_EQ(documentInteger(filter, "matched"), 2);
}

TEST_F(MenusEndToEndTest, AWindowTargetFromTheWindowListingIsRefusedWithExitStatusOne) {
    const auto listing = client({"windows", "4194305"});
    ASSERT_EQ(listing.termination, Termination::exited(0)) << listing.output << listing.errors;
    std::string target;
    const Value windows = replyDocument(listing);
    for (const auto& window : documentArray(documentMember(windows, "data"), "windows"))
        if (window.find("target") != nullptr) {
            target = menusJson(documentMember(window, "target"));
            break;
        }
    // Marks the target as a window's and not an application's. It also stops the test when no
    // window carried a target, since the string is then empty.
    ASSERT_NE(target.find("\"window_id\""), std::string::npos) << listing.output;

    const auto run = menus(R"({"target":)" + target + "}");
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const Value document = replyDocument(run);
    EXPECT_EQ(documentMember(document, "success"), Value(false)) << run.output;
    EXPECT_EQ(stringMember(documentMember(document, "error"), "message"),
              "Menu inventory takes an application target from desktop_apps.")
        << run.output;
}

// The application quit after `apps` listed it: its menus are not read, and the message sends the
// agent back to the listing for the target that runs now.
TEST_F(MenusEndToEndTest, TheMenusOfAnApplicationThatQuitSinceItsListingAreNotRead) {
    // Taken before the quit and reused unchanged afterwards, so the later request names a process
    // that has ended.
    const std::string target = applicationTarget("Viewer");
    const auto quit = client({"management"}, R"({"op":"quit","target":)" + target + "}");
    ASSERT_EQ(quit.termination, Termination::exited(0)) << quit.output << quit.errors;
    // Exit status 0 alone does not show that the quit happened, because an outcome travels inside
    // the reply. Without "completed", Viewer might still be running and the refusal below would
    // prove nothing.
    ASSERT_EQ(stringMember(documentMember(replyDocument(quit), "data"), "outcome"), "completed") << quit.output;

    const auto run = menus(R"({"target":)" + target + "}");
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const Value document = replyDocument(run);
    EXPECT_EQ(documentMember(document, "success"), Value(false)) << run.output;
    EXPECT_EQ(stringMember(documentMember(document, "error"), "message"),
              "The observed application generation could not be verified. List the running applications again "
              "(`apps`) and retry with the target it gives.")
        << run.output;
}

} // namespace
} // namespace zef::e2e
