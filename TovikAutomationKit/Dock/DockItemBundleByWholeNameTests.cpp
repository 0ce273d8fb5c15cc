// A Dock item's bundle identifier is the one of the application whose name is the item's title:
// never one whose name only holds it, or states more after it, and never a guess between two
// applications of that name.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"

namespace tovik::automation {
namespace dock_item_bundle_by_whole_name_tests {
namespace {

using testing::DockSceneTest;

DetachedApplicationMetadata runningNamed(const std::string& name, const std::string& bundleIdentifier) {
    DetachedApplicationMetadata application;
    application.name = name;
    application.bundleIdentifier = bundleIdentifier;
    return application;
}

TEST_F(DockSceneTest, ADockItemTakesTheIdentifierOfTheApplicationNamedByItsWholeTitleOnly) {
    const DetachedApplicationMetadata sticky = runningNamed("Sticky Notes", "com.example.stickies");
    const DetachedApplicationMetadata notes = runningNamed("Notes", "com.example.notes");
    const DetachedApplicationMetadata mailplane = runningNamed("Mailplane", "com.example.mailplane");
    const DetachedApplicationMetadata mail = runningNamed("Mail", "com.example.mail");
    struct Case {
        const char* name;
        std::string title;
        std::vector<DetachedApplicationMetadata> running;
        std::optional<std::string> identifier;
    };
    const std::vector<Case> cases = {
        {"Sticky Notes alone", "Notes", {sticky}, std::nullopt},
        {"Sticky Notes first, then Notes", "Notes", {sticky, notes}, "com.example.notes"},
        {"Mailplane alone", "Mail", {mailplane}, std::nullopt},
        {"Mailplane first, then Mail", "Mail", {mailplane, mail}, "com.example.mail"},
        // A name that states more after the title is another application's.
        {"a second edition", "Notes", {runningNamed("Notes 2", "com.example.notes2")}, std::nullopt},
        {"a state after a mark", "Mail", {runningNamed("Mail (Beta)", "com.example.mailbeta")}, std::nullopt},
        // Two of that name: one identifier for both, or none rather than the first.
        {"two copies of one", "Notes", {notes, notes}, "com.example.notes"},
        {"two of one name", "Mail", {mail, runningNamed("Mail", "com.other.mail")}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service->findBundleIdentifier(c.title, c.running), c.identifier) << c.name;
}

} // namespace
} // namespace dock_item_bundle_by_whole_name_tests
} // namespace tovik::automation
