#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Candidates.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/MutationPlanningTesting.hpp"

namespace tovik::automation {
namespace {

using DesktopTargetPlanning::ApplicationMutationSelector;
using DesktopTargetPlanning::WindowCandidateSelector;
using DesktopTargetPlanning::WindowMutationIntent;
using DesktopTargetPlanning::WindowSelectionPolicy;
using Error = DesktopTargetPlanningError;
using MatchKind = SelectorResolutionProof::MatchKind;
using WindowSelector = InteractionTargetSelector::WindowSelector;
using platform::Rect;
using testing::pinnedWindow;
using testing::planningError;
using testing::runningApplication;

const std::string kInvalidPID = "The application PID selector is invalid.";
const ApplicationProcessIdentity kOwner{812, 777};

TEST(ApplicationMutationSelectorTest, NormalizesTrimmedSelectorsAndRefusesBadProcessIdentifiers) {
    const std::pair<std::string, std::string> accepted[] = {
        {"  Notes\n", "Notes"},
        {"pid:4242", "pid:4242"},
        {"PID:+42", "PID:+42"},
        {"Pid:2147483647", "Pid:2147483647"},
        // A dotless i upper-cases to "I": a pid selector.
        {"p\u0131d:812", "p\u0131d:812"},
        // The accent belongs to the fourth character, which is then not ":": plain text.
        {"PID:\u0301812", "PID:\u0301812"},
        {"PIDs of Mail", "PIDs of Mail"},
    };
    for (const auto& [identifier, normalized] : accepted)
        EXPECT_EQ(ApplicationMutationSelector::normalizedIdentifier(identifier), normalized) << identifier;

    const std::pair<std::string, std::string> refused[] = {
        {"PID:0", kInvalidPID},   {"pid:-5", kInvalidPID},     {"PID: 5", kInvalidPID},
        {"PID:", kInvalidPID},    {"PID:+", kInvalidPID},      {"PID:2147483648", kInvalidPID},
        {"PID:12a", kInvalidPID}, {"p\u0131d:0", kInvalidPID}, {" \t\n", "Application must not be empty."},
    };
    for (const auto& [identifier, message] : refused) {
        const auto error =
            planningError([&] { ApplicationMutationSelector::normalizedIdentifier(identifier); });
        ASSERT_TRUE(error) << identifier;
        EXPECT_EQ(error->message(), message) << identifier;
    }
}

class ApplicationMutationSelectorSelectTest : public ::testing::Test {
protected:
    ApplicationMutationSelectorSelectTest() {
        ServiceApplicationInfo mail = runningApplication(40, 4000, "Mail", "com.example.Mail");
        mail.bundlePath = "/Applications/Mail.app";
        mail.executablePath = "/Applications/Mail.app/Contents/MacOS/MailAgent";
        ServiceApplicationInfo secondMail = runningApplication(12, 1200, "Mail Helper", "com.example.Mail");
        ServiceApplicationInfo daemon = runningApplication(812, 8120, "Sync Daemon", "com.example.syncd");
        daemon.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
        applications = {mail, secondMail, daemon};
    }

    std::vector<ServiceApplicationInfo> applications;
};

TEST_F(ApplicationMutationSelectorSelectTest, AcceptsOnlyAUniqueExactKindOfMatch) {
    struct Accepted {
        std::string identifier;
        std::int64_t index;
        MatchKind kind;
    };
    const Accepted accepted[] = {
        {"PID:40", 0, MatchKind::processIdentifier},
        {"pid:812", 2, MatchKind::processIdentifier},
        {"p\u0131d:812", 2, MatchKind::processIdentifier},
        {" com.example.syncd ", 2, MatchKind::bundleIdentifier},
        {"mail helper", 1, MatchKind::exactName},
        // A background-only application answers to its exact kinds.
        {"Sync Daemon", 2, MatchKind::exactName},
    };
    for (const Accepted& row : accepted) {
        const auto selection = ApplicationMutationSelector::select(row.identifier, applications);
        EXPECT_EQ(selection.index, row.index) << row.identifier;
        EXPECT_EQ(selection.resolution.index, row.index) << row.identifier;
        EXPECT_EQ(selection.resolution.matchKind, row.kind) << row.identifier;
        EXPECT_EQ(selection.resolution.candidateCount, 3) << row.identifier;
        EXPECT_EQ(selection.resolution.winningCandidateCount, 1) << row.identifier;
    }

    const std::pair<std::string, Error> refused[] = {
        {"com.example.Mail", Error::ambiguousApplication("com.example.Mail", {12, 40})},
        {"MailAgent", Error::unsupportedApplicationIdentifier("MailAgent", {40})},
        {"/Applications/Mail.app", Error::unsupportedApplicationIdentifier("/Applications/Mail.app", {40})},
        // The fuzzy match names every application it reaches, winner or not.
        {"Mai", Error::unsupportedApplicationIdentifier("Mai", {12, 40})},
        // A background-only application is never reached by a fuzzy match.
        {"Sync", Error::applicationNotFound("Sync", {})},
        {"Calendar", Error::applicationNotFound("Calendar", {})},
        {"PID:99", Error::applicationNotFound("PID:99", {})},
        // Text, not process 812.
        {"PID:\u0301812", Error::applicationNotFound("PID:\u0301812", {})},
        {"PID:0", Error::invalidSelector(
                      InteractionTargetSelector::ValidationError::invalidApplicationProcessIdentifier())},
    };
    for (const auto& [identifier, expected] : refused)
        EXPECT_EQ(planningError([&] { ApplicationMutationSelector::select(identifier, applications); }),
                  expected)
            << identifier;

    EXPECT_EQ(planningError([&] {
                  ApplicationMutationSelector::select("com.example.Mail", applications);
              })->message(),
              "Application target 'com.example.Mail' matched more than one running process. Candidate PIDs: "
              "12, 40.");
    EXPECT_EQ(
        planningError([&] { ApplicationMutationSelector::select("Calendar", applications); })->message(),
        "No running application exactly matched 'Calendar'. Use an exact PID target.");
}

TEST_F(ApplicationMutationSelectorSelectTest, ACandidateSetTheMatcherRefusesMakesTheInventoryUnavailable) {
    std::vector<ServiceApplicationInfo> many;
    for (std::int32_t pid = 1; pid <= 513; ++pid)
        many.push_back(runningApplication(pid, 1, "App " + std::to_string(pid)));
    EXPECT_EQ(planningError([&] { ApplicationMutationSelector::select("PID:3", many); }),
              Error::applicationInventoryUnavailable("PID:3"));
    many.resize(512);
    EXPECT_EQ(ApplicationMutationSelector::select("PID:3", many).index, 2);

    std::vector<ServiceApplicationInfo> oversized = applications;
    oversized[1].name = std::string(4097, 'x');
    EXPECT_EQ(planningError([&] { ApplicationMutationSelector::select("Mail", oversized); }),
              Error::applicationInventoryUnavailable("Mail"));
}

// Two entries of one window as two listings may report it.
std::vector<ServiceWindowInfo> windowSevenTwice(bool firstMinimized) {
    ServiceWindowInfo first = pinnedWindow(7, "Inbox", kOwner, Rect(0, 0, 500, 400));
    first.isMinimized = firstMinimized;
    first.mutationIdentity->isMinimized = firstMinimized;
    ServiceWindowInfo second = pinnedWindow(7, "Inbox", kOwner, Rect(0, 0, 500, 400));
    second.isOnScreen = false;
    return {first, second};
}

class WindowCandidateSelectorTest : public ::testing::Test {
protected:
    platform::testing::ScopedLocale locale{"en_US"};
};

TEST_F(WindowCandidateSelectorTest, CanonicalizationKeepsOneAgreeingEntryPerWindow) {
    const std::vector<ServiceWindowInfo> pair = windowSevenTwice(true);
    EXPECT_EQ(WindowCandidateSelector::canonicalizedCandidates(pair), std::vector{pair[1]});
    EXPECT_EQ(WindowCandidateSelector::canonicalizedCandidates(windowSevenTwice(false)),
              std::vector{windowSevenTwice(false)[0]});

    // The minimized flags of the receipts are never compared.
    std::vector<ServiceWindowInfo> receiptsDifferInMinimized = windowSevenTwice(false);
    receiptsDifferInMinimized[1].mutationIdentity->isMinimized = true;
    EXPECT_EQ(WindowCandidateSelector::canonicalizedCandidates(receiptsDifferInMinimized).size(), 1u);

    // Ascending window ids, whatever the listing's order.
    const auto ordered = WindowCandidateSelector::canonicalizedCandidates(
        {pinnedWindow(9, "B", kOwner), pinnedWindow(3, "A", kOwner), pinnedWindow(9, "B", kOwner)});
    EXPECT_EQ(WindowCandidateSelector::windowIDs(ordered), (std::vector<std::int64_t>{3, 9}));

    // A lone entry without a receipt survives, and is refused once chosen.
    ServiceWindowInfo bare = pinnedWindow(7, "Inbox", kOwner);
    bare.mutationIdentity.reset();
    EXPECT_EQ(WindowCandidateSelector::canonicalizedCandidates({bare}), std::vector{bare});
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::select({bare}, WindowSelector::id(7),
                                                  WindowSelectionPolicy::explicit_(), kOwner);
              }),
              Error::missingWindowIdentity(7));
}

TEST_F(WindowCandidateSelectorTest, ContradictoryEntriesForOneWindowRefuseTheWholeList) {
    const auto changed = [](auto change) {
        std::vector<ServiceWindowInfo> pair = windowSevenTwice(true);
        change(pair[1]);
        pair.push_back(pinnedWindow(3, "Other", kOwner));
        return pair;
    };
    const std::vector<std::vector<ServiceWindowInfo>> conflicting = {
        changed([](ServiceWindowInfo& w) { w.title = "Inbox (2)"; }),
        changed([](ServiceWindowInfo& w) { w.index = 1; }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity.reset(); }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessStartIdentity = 778; }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessIdentifier = 813; }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity->windowID = 8; }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity->capturedBounds = Rect(1, 0, 500, 400); }),
        changed([](ServiceWindowInfo& w) { w.mutationIdentity->capturedBounds.reset(); }),
        // The receipts agree with each other, not with the entry's own bounds.
        changed([](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 500, 401); }),
        // The titles are compared exactly, not ignoring case.
        changed([](ServiceWindowInfo& w) { w.title = "inbox"; }),
    };
    for (const auto& list : conflicting) {
        EXPECT_EQ(planningError([&] { WindowCandidateSelector::canonicalizedCandidates(list); }),
                  Error::conflictingWindowEntries(7));
        // With no selector the conflict is reported before the policy is looked at.
        EXPECT_EQ(planningError([&] {
                      WindowCandidateSelector::select(list, std::nullopt, WindowSelectionPolicy::explicit_(),
                                                      std::nullopt);
                  }),
                  Error::conflictingWindowEntries(7));
    }

    // Canonically equal titles are the same title.
    std::vector<ServiceWindowInfo> composed = windowSevenTwice(true);
    composed[0].title = "Caf\u00e9";
    composed[1].title = "Cafe\u0301";
    EXPECT_EQ(WindowCandidateSelector::canonicalizedCandidates(composed).front().title, "Cafe\u0301");
}

TEST_F(WindowCandidateSelectorTest, RelevantCandidatesAreWhatASelectorCanMean) {
    const std::vector<ServiceWindowInfo> windows = {
        pinnedWindow(1, "Inbox", kOwner), pinnedWindow(2, "Inbox (2)", kOwner),
        pinnedWindow(1, "Inbox", kOwner), pinnedWindow(3, "Drafts", kOwner)};
    const auto ids = [&](const WindowSelector& selector) {
        std::vector<std::int64_t> found;
        for (const ServiceWindowInfo& window : WindowCandidateSelector::candidates(selector, windows))
            found.push_back(window.windowID);
        return found;
    };
    EXPECT_EQ(ids(WindowSelector::title("INBOX")), (std::vector<std::int64_t>{1, 1}));
    // A title names the windows titled so, else the ones beginning with it that only state more;
    // never one whose title merely contains it.
    EXPECT_EQ(ids(WindowSelector::title("box")), (std::vector<std::int64_t>{}));
    EXPECT_EQ(ids(WindowSelector::title("Drafts")), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ids(WindowSelector::title("Sent")), (std::vector<std::int64_t>{}));
    EXPECT_EQ(ids(WindowSelector::id(3)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ids(WindowSelector::id(9)), (std::vector<std::int64_t>{}));
    std::vector<ServiceWindowInfo> indexed = windows;
    indexed[3].index = 4;
    EXPECT_EQ(WindowCandidateSelector::candidates(WindowSelector::index(4), indexed),
              std::vector{indexed[3]});
}

TEST_F(WindowCandidateSelectorTest, ExplicitSelectionByTitleIndexAndID) {
    const auto inbox = pinnedWindow(11, "Inbox", kOwner);
    const auto inbox2 = pinnedWindow(12, "Inbox (2)", kOwner);
    const auto inbox1 = pinnedWindow(10, "Inbox (1)", kOwner);
    EXPECT_EQ(
        WindowCandidateSelector::selectExplicitCandidate({inbox2, inbox}, WindowSelector::title("inbox")),
        inbox);
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox2, inbox1},
                                                                   WindowSelector::title("inbox"));
              }),
              Error::ambiguousWindow("title containing 'inbox'", {10, 12}));
    // Windows whose titles only contain it are named, and none is taken.
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox2, inbox1}, WindowSelector::title("(2)"));
              }),
              Error::windowNotFound("title '(2)'", {12}));
    EXPECT_EQ(
        planningError([&] {
            WindowCandidateSelector::selectExplicitCandidate({inbox2, inbox1}, WindowSelector::title("Sent"));
        }),
        Error::windowNotFound("title containing 'Sent'", {}));
    // Two windows with the same exact title.
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({pinnedWindow(5, "Inbox", kOwner), inbox},
                                                                   WindowSelector::title("INBOX"));
              }),
              Error::ambiguousWindow("title 'INBOX'", {5, 11}));

    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox, inbox2}, WindowSelector::id(9));
              }),
              Error::windowNotFound("window ID 9", {}));
    EXPECT_EQ(WindowCandidateSelector::selectExplicitCandidate({inbox, inbox2}, WindowSelector::id(12)),
              inbox2);

    auto second = inbox2;
    second.index = 1;
    EXPECT_EQ(WindowCandidateSelector::selectExplicitCandidate({inbox, second}, WindowSelector::index(1)),
              second);
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox, second}, WindowSelector::index(4));
              }),
              Error::windowNotFound("index 4", {}));
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox, inbox2}, WindowSelector::index(0));
              }),
              Error::ambiguousWindow("index 0", {11, 12}));
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectUniqueID(9, {inbox2, inbox, inbox2}, "window ID 9");
              }),
              Error::windowNotFound("window ID 9", {11, 12}));
}

TEST_F(WindowCandidateSelectorTest, ABlankTitleMeansNoWindowAndSelectsNone) {
    // One window holds a space, one equals the empty text.
    const auto inbox2 = pinnedWindow(12, "Inbox (2)", kOwner);
    const auto untitled = pinnedWindow(13, "", kOwner);
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_TRUE(
            WindowCandidateSelector::candidates(WindowSelector::title(blank), {inbox2, untitled}).empty());
        EXPECT_EQ(planningError([&] {
                      WindowCandidateSelector::selectExplicitCandidate({inbox2, untitled},
                                                                       WindowSelector::title(blank));
                  }),
                  Error::windowNotFound("title containing '" + blank + "'", {}));
    }
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::selectExplicitCandidate({inbox2, untitled}, WindowSelector::title("x ("));
              }),
              Error::windowNotFound("title 'x ('", {12}));
}

TEST_F(WindowCandidateSelectorTest, WithoutASelectorThePolicyChooses) {
    const std::vector<ServiceWindowInfo> three_five = {pinnedWindow(5, "Five", kOwner),
                                                       pinnedWindow(3, "Three", kOwner)};
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::select(three_five, std::nullopt,
                                                  WindowSelectionPolicy::explicit_(), kOwner);
              }),
              Error::windowNotFound("an explicit window selector", {3, 5}));
    std::vector<ServiceWindowInfo> conflicting = three_five;
    conflicting.push_back(pinnedWindow(3, "Three (renamed)", kOwner));
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::select(conflicting, std::nullopt,
                                                  WindowSelectionPolicy::explicit_(), kOwner);
              }),
              Error::conflictingWindowEntries(3));
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::select(
                      {}, std::nullopt,
                      WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general), kOwner);
              }),
              Error::windowNotFound("the application's best window", {}));

    // A selector decides even under the explicit policy.
    EXPECT_EQ(WindowCandidateSelector::select(three_five, WindowSelector::id(5),
                                              WindowSelectionPolicy::explicit_(), kOwner),
              three_five[0]);

    ServiceWindowInfo key = pinnedWindow(4, "Key", kOwner, Rect(0, 0, 200, 100));
    key.isKeyWindow = true;
    ServiceWindowInfo minimized = pinnedWindow(8, "Minimized", kOwner, Rect(0, 0, 200, 100));
    minimized.isMinimized = true;
    minimized.isOnScreen = false;
    const auto preferred = [&](WindowMutationIntent intent) {
        return WindowCandidateSelector::select({minimized, key}, std::nullopt,
                                               WindowSelectionPolicy::preferredMutationWindow(intent), kOwner)
            .windowID;
    };
    EXPECT_EQ(preferred(WindowMutationIntent::restore), 8);
    EXPECT_EQ(preferred(WindowMutationIntent::general), 4);
}

TEST_F(WindowCandidateSelectorTest, PreferenceFollowsItsPropertiesThenAreaIndexAndID) {
    const ServiceWindowInfo plain = pinnedWindow(20, "Plain", kOwner, Rect(0, 0, 100, 100));
    const auto with = [&](auto change) {
        ServiceWindowInfo window = plain;
        window.windowID = 30;
        change(window);
        return window;
    };
    // Each window is preferred over `plain` by one property, although it is smaller and has a
    // higher window id.
    const std::vector<ServiceWindowInfo> preferred = {
        with([](ServiceWindowInfo& w) { w.isKeyWindow = true; }),
        with([](ServiceWindowInfo& w) { w.isMainWindow = true; }),
        with([](ServiceWindowInfo& w) { w.isFrontmost = true; }),
    };
    for (ServiceWindowInfo window : preferred) {
        window.bounds = Rect(0, 0, 10, 10);
        for (const auto intent : {WindowMutationIntent::general, WindowMutationIntent::restore}) {
            EXPECT_TRUE(WindowCandidateSelector::isPreferredMutationWindow(window, plain, intent));
            EXPECT_FALSE(WindowCandidateSelector::isPreferredMutationWindow(plain, window, intent));
        }
    }
    // `plain` is preferred over each of these by one property.
    const std::vector<ServiceWindowInfo> worse = {
        with([](ServiceWindowInfo& w) { w.isMinimized = true; }),
        with([](ServiceWindowInfo& w) { w.isOffScreen = true; }),
        with([](ServiceWindowInfo& w) { w.isOnScreen = false; }),
        with([](ServiceWindowInfo& w) { w.windowLevel = 3; }),
        with([](ServiceWindowInfo& w) { w.title = ""; }),
        with([](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 100, 99); }),
        with([](ServiceWindowInfo& w) { w.index = 1; }),
    };
    for (ServiceWindowInfo window : worse) {
        EXPECT_TRUE(
            WindowCandidateSelector::isPreferredMutationWindow(plain, window, WindowMutationIntent::general));
        EXPECT_FALSE(
            WindowCandidateSelector::isPreferredMutationWindow(window, plain, WindowMutationIntent::general));
    }
    // Equal in everything but the id: the lower id; never preferred over itself.
    EXPECT_TRUE(WindowCandidateSelector::isPreferredMutationWindow(plain, with([](auto&) {}),
                                                                   WindowMutationIntent::general));
    EXPECT_FALSE(
        WindowCandidateSelector::isPreferredMutationWindow(plain, plain, WindowMutationIntent::general));
    // The area is width times height: 50 × 300 beats 100 × 100.
    EXPECT_TRUE(WindowCandidateSelector::isPreferredMutationWindow(
        with([](ServiceWindowInfo& w) { w.bounds = Rect(0, 0, 50, 300); }), plain,
        WindowMutationIntent::general));

    // Through selection: equal areas give the lower index, equal indexes the lower id.
    ServiceWindowInfo lowIndex = pinnedWindow(40, "Same", kOwner, Rect(0, 0, 200, 200));
    ServiceWindowInfo highIndex = pinnedWindow(39, "Same", kOwner, Rect(10, 10, 200, 200));
    highIndex.index = 2;
    const auto general = WindowSelectionPolicy::preferredMutationWindow(WindowMutationIntent::general);
    EXPECT_EQ(WindowCandidateSelector::select({highIndex, lowIndex}, std::nullopt, general, kOwner).windowID,
              40);
    highIndex.index = 0;
    EXPECT_EQ(WindowCandidateSelector::select({lowIndex, highIndex}, std::nullopt, general, kOwner).windowID,
              39);
}

TEST_F(WindowCandidateSelectorTest, ValidationRequiresACompleteReceiptOfTheExpectedOwner) {
    const auto broken = [](auto change) {
        ServiceWindowInfo window = pinnedWindow(7, "Inbox", kOwner);
        change(window, *window.mutationIdentity);
        return window;
    };
    const std::vector<ServiceWindowInfo> incomplete = {
        broken([](ServiceWindowInfo& w, WindowMutationIdentity& id) { w.windowID = id.windowID = 0; }),
        broken(
            [](ServiceWindowInfo& w, WindowMutationIdentity& id) { w.windowID = id.windowID = 4294967296; }),
        broken([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.windowID = 8; }),
        broken([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.ownerProcessIdentifier = 0; }),
        broken([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.ownerProcessStartIdentity = 0; }),
        broken([](ServiceWindowInfo&, WindowMutationIdentity& id) { id.capturedBounds.reset(); }),
        broken([](ServiceWindowInfo& w, WindowMutationIdentity&) { w.bounds.origin.x += 1; }),
    };
    for (const ServiceWindowInfo& window : incomplete)
        EXPECT_EQ(planningError([&] { WindowCandidateSelector::validate(window, kOwner); }),
                  Error::incompleteWindowIdentity(window.windowID));

    const ServiceWindowInfo largest = pinnedWindow(4294967295, "Last", kOwner);
    WindowCandidateSelector::validate(largest, kOwner);
    WindowCandidateSelector::validate(largest, std::nullopt);
    const ApplicationProcessIdentity restarted{812, 778};
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::select({largest}, WindowSelector::id(4294967295),
                                                  WindowSelectionPolicy::explicit_(), restarted);
              }),
              Error::windowOwnerMismatch(4294967295, restarted));
    EXPECT_EQ(planningError([&] {
                  WindowCandidateSelector::validate(largest, ApplicationProcessIdentity{813, 777});
              }),
              Error::windowOwnerMismatch(4294967295, ApplicationProcessIdentity{813, 777}));
}

} // namespace
} // namespace tovik::automation
