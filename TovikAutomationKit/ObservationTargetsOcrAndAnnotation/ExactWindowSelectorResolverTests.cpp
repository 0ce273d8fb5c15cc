#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ExactWindowSelectorResolver.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Testing/ScopedLocale.hpp"

namespace tovik::automation {
namespace {

using Resolver = ExactWindowSelectorResolver;
using Selection = Resolver::Selection;
using Vocabulary = Resolver::Vocabulary;

// An eligible window for an observation: on screen, opaque, large enough.
ServiceWindowInfo selectorRow(std::int64_t id, std::int64_t index, std::string title) {
    ServiceWindowInfo row;
    row.windowID = id;
    row.index = index;
    row.title = std::move(title);
    row.bounds = platform::Rect(0, 0, 800, 600);
    row.alpha = 1.0;
    row.isOnScreen = true;
    return row;
}

std::string resolutionFailure(const std::function<void()>& select) {
    try {
        select();
    } catch (const ExactWindowSelectorResolutionError& error) {
        EXPECT_EQ(error.localizedDescription(), error.message());
        return error.message();
    }
    return "selected";
}

class ExactWindowSelectorResolverTest : public ::testing::Test {
protected:
    std::string failure(const Selection& selection, const Vocabulary& vocabulary,
                        const std::vector<ServiceWindowInfo>& rows) {
        return resolutionFailure([&] { Resolver::select(rows, selection, "drag", vocabulary); });
    }

    platform::testing::ScopedLocale english{"en_US"};
    const std::vector<ServiceWindowInfo> inventory = {
        selectorRow(30, 0, "Inbox"), selectorRow(12, 1, "Drafts"), selectorRow(20, 2, "inbox"),
        selectorRow(40, 3, "Archive 2024")};
};

TEST_F(ExactWindowSelectorResolverTest, EachSelectionFindsItsRow) {
    EXPECT_EQ(Resolver::select(inventory, Selection::id(12), "drag", Vocabulary::commandLine()).title,
              "Drafts");
    EXPECT_EQ(Resolver::select(inventory, Selection::index(0), "drag", Vocabulary::mcp()).windowID, 30);
    // Contained in exactly one title, equal to none.
    EXPECT_EQ(Resolver::select(inventory, Selection::title("archive"), "drag", Vocabulary::mcp()).windowID,
              40);
    EXPECT_EQ(Resolver::select(inventory, Selection::automatic(), "drag", Vocabulary::mcp()).windowID, 30);

    // A selector's window part, trimmed by the normaliser.
    const InteractionTargetSelector titled("Notes", std::nullopt, std::nullopt, "  drafts ");
    EXPECT_EQ(Resolver::select(inventory, titled, "drag", Vocabulary::commandLine()).windowID, 12);
    EXPECT_EQ(
        Resolver::select(inventory, InteractionTargetSelector("Notes"), "drag", Vocabulary::commandLine())
            .windowID,
        30);
    // The selector's own validation error passes unchanged.
    const InteractionTargetSelector twoWindows("Notes", std::nullopt, 12, "Drafts");
    EXPECT_THROW(Resolver::select(inventory, twoWindows, "drag", Vocabulary::mcp()),
                 InteractionTargetSelector::ValidationError);
}

TEST_F(ExactWindowSelectorResolverTest, FailuresSpeakTheFrontEndsVocabulary) {
    struct Case {
        Selection selection;
        std::string commandLine;
        std::string mcp;
    };
    const std::vector<Case> cases = {
        {Selection::index(-1), "drag --window-index must be zero or greater.",
         "drag window index must be zero or greater."},
        {Selection::id(99),
         "drag --window-id 99 does not identify a window. Refresh the window inventory before retrying.",
         "drag window_id 99 does not identify a window. Refresh the window inventory before retrying."},
        {Selection::index(7),
         "drag --window-index 7 is not present. Refresh the inventory and select a --window-id.",
         "drag window index 7 is not present. Refresh the inventory and select a window_id."},
        {Selection::title("Spam"),
         "drag found no window whose title matches 'Spam'. Refresh the inventory and select a --window-id or "
         "valid "
         "--window-index.",
         "drag found no window whose title matches 'Spam'. Refresh the inventory and select a window_id or "
         "valid "
         "index."},
        {Selection::title("INBOX"),
         "drag window title 'INBOX' is ambiguous (id=20 index=2 'inbox'; id=30 index=0 'Inbox'). Select one "
         "--window-id or --window-index explicitly.",
         "drag window title 'INBOX' is ambiguous (id=20 index=2 'inbox'; id=30 index=0 'Inbox'). Select one "
         "window_id or index explicitly."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.selection, Vocabulary::commandLine(), inventory), c.commandLine);
        EXPECT_EQ(failure(c.selection, Vocabulary::mcp(), inventory), c.mcp);
    }

    // Nothing eligible, or nothing at all.
    std::vector<ServiceWindowInfo> minimized = inventory;
    for (ServiceWindowInfo& row : minimized)
        row.isMinimized = true;
    for (const auto& rows : {minimized, std::vector<ServiceWindowInfo>{}})
        EXPECT_EQ(failure(Selection::automatic(), Vocabulary::mcp(), rows),
                  "drag found no eligible window. Refresh the window inventory before retrying.");
}

TEST_F(ExactWindowSelectorResolverTest, ABlankTitleMatchesNoRowOnEveryRoad) {
    // "Archive 2024" holds a space and the untitled row equals the empty text.
    std::vector<ServiceWindowInfo> rows = inventory;
    rows.push_back(selectorRow(50, 4, ""));
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        const std::string notFound = "drag found no window whose title matches '" + blank +
                                     "'. Refresh the inventory and select a window_id or valid index.";
        EXPECT_EQ(failure(Selection::title(blank), Vocabulary::mcp(), rows), notFound);
        for (const WindowTarget& target :
             {WindowTarget::title(blank), WindowTarget::applicationAndTitle("Notes", blank)})
            EXPECT_EQ(failure(Resolver::selection(target), Vocabulary::mcp(), rows), notFound);
        // A selector's blank title is refused by its own validation.
        EXPECT_THROW(Resolver::select(rows,
                                      InteractionTargetSelector("Notes", std::nullopt, std::nullopt, blank),
                                      "drag", Vocabulary::mcp()),
                     InteractionTargetSelector::ValidationError);
    }
    // A title that only holds the text is no window's: "Archive 2024" is not "e 2".
    EXPECT_EQ(failure(Selection::title("e 2"), Vocabulary::mcp(), rows),
              "drag found no window whose title matches 'e 2'. Refresh the inventory and select a window_id or "
              "valid index.");
    EXPECT_EQ(Resolver::select(rows, Selection::title("archive 2024"), "drag", Vocabulary::mcp()).windowID, 40);
}

TEST_F(ExactWindowSelectorResolverTest, SummariesListAtMostFiveRowsAndConflictsListTheirOwnRows) {
    std::vector<ServiceWindowInfo> many;
    for (std::int64_t id = 9; id >= 3; --id)
        many.push_back(selectorRow(id, 9 - id, "Note"));
    EXPECT_EQ(
        failure(Selection::title("note"), Vocabulary::commandLine(), many),
        "drag window title 'note' is ambiguous (id=3 index=6 'Note'; id=4 index=5 'Note'; id=5 index=4 "
        "'Note'; "
        "id=6 index=3 'Note'; id=7 index=2 'Note'). Select one --window-id or --window-index explicitly.");

    const std::vector<ServiceWindowInfo> conflicting = {selectorRow(7, 0, "B"), selectorRow(8, 1, "C"),
                                                        selectorRow(7, 0, "A")};
    EXPECT_EQ(failure(Selection::id(7), Vocabulary::mcp(), conflicting),
              "drag found conflicting inventory rows for window ID 7 (id=7 index=0 'A'; id=7 index=0 'B'). "
              "Refresh the "
              "window inventory before retrying.");
}

TEST(ExactWindowSelectorResolverSelectionTest, WindowTargetsMapToSelections) {
    EXPECT_EQ(Resolver::selection(WindowTarget::frontmost()), Selection::automatic());
    EXPECT_EQ(Resolver::selection(WindowTarget::application("Notes")), Selection::automatic());
    EXPECT_EQ(Resolver::selection(WindowTarget::index("Notes", 2)), Selection::index(2));
    EXPECT_EQ(Resolver::selection(WindowTarget::title("Inbox")), Selection::title("Inbox"));
    EXPECT_EQ(Resolver::selection(WindowTarget::applicationAndTitle("Notes", "Inbox")),
              Selection::title("Inbox"));
    EXPECT_EQ(Resolver::selection(WindowTarget::windowId(44)), Selection::id(44));
}

} // namespace
} // namespace tovik::automation
