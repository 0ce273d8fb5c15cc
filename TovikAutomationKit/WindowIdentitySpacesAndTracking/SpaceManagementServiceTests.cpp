/*
 * Exercises the Space service against two kinds of window server. A simulated desktop with real
 * windows and displays covers moves, switches and normal reads, while a scripted backend supplies
 * odd answers such as malformed entries, unusual types and missing lists. Either one is put in
 * place through ScopedBackends, which has to be alive while the service is called. Tests that
 * switch Spaces use a recording sleeper instead of a real wait.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceManagementService.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Log/Level.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;
using SpaceType = SpaceInfo::SpaceType;
using Shape = Desktop::SpaceEntryShape;

// Uses the default sleeper, which really waits; the tests built on this helper only read, so none
// of them reaches it.
std::shared_ptr<SpaceManagementService> makeService() {
    return std::make_shared<SpaceManagementService>(std::make_shared<NoopAutomationFeedbackClient>());
}

class SpaceManagementServiceTests : public ::testing::Test {
protected:
    // Builds two displays side by side with one editor window on each, so that tests have a window
    // on the active Space and one on another.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        desktop.displays()->configure({{.id = 1, .bounds = Rect(0, 0, 1440, 900), .builtIn = true},
                                       {.id = 2, .bounds = Rect(1440, 0, 1920, 1080)}});
        editor = desktop.launch(platform::testing::editorApp());
        document = *desktop.windowID(editor, "document");
        // An x of 2000 falls within the second display, which spans 1440 to 3360. The layer of 3
        // is what the window level test later reads back.
        floating =
            desktop.openWindow(editor, {.name = "floating", .frame = Rect(2000, 100, 400, 300), .layer = 3});
    }

    // Declared before the desktop, so it is destroyed after it and outlives the poster the desktop
    // was given.
    platform::testing::ManualMainQueue queue;
    Desktop desktop;
    std::int32_t editor = 0;
    std::uint32_t document = 0;
    std::uint32_t floating = 0;
};

TEST_F(SpaceManagementServiceTests, ReadsAWindowsSpacesInEveryEntryShape) {
    const platform::ScopedBackends scoped(desktop.backends());
    const auto service = makeService();
    const auto main = service->getSpacesForWindow(document);
    ASSERT_EQ(main.size(), 1U);
    EXPECT_EQ(main[0].type, SpaceType::user);
    EXPECT_TRUE(main[0].isActive);
    // Only the per-display listing knows the display, so a window's own listing leaves it unset.
    EXPECT_EQ(main[0].displayID, std::nullopt);
    EXPECT_TRUE(main[0].name.has_value());
    EXPECT_TRUE(main[0].ownerPIDs.empty());
    const auto second = service->getSpacesForWindow(floating);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_NE(second[0].id, main[0].id);
    EXPECT_FALSE(second[0].isActive);

    // The same Space is sent in turn as a bare number and under each accepted key. Whole values
    // are compared, so type, name and owners must not depend on the shape either.
    for (const Shape shape : {Shape::number, Shape::managedSpaceID, Shape::id64, Shape::id}) {
        desktop.setSpaceEntryShape(shape);
        EXPECT_EQ(service->getSpacesForWindow(document), main) << static_cast<int>(shape);
        EXPECT_EQ(service->getSpacesForWindow(floating), second) << static_cast<int>(shape);
    }
    // An ID that belongs to no window gives an empty list, not an error.
    EXPECT_TRUE(service->getSpacesForWindow(9999).empty());
}

TEST_F(SpaceManagementServiceTests, WindowLevelsComeFromTheWindowServer) {
    const platform::ScopedBackends scoped(desktop.backends());
    const auto service = makeService();
    EXPECT_EQ(service->getWindowLevel(document), 0);
    EXPECT_EQ(service->getWindowLevel(floating), 3);
    EXPECT_EQ(service->getWindowLevel(9999), std::nullopt);
}

TEST_F(SpaceManagementServiceTests, WithoutAConnectionTheDiagnosticsGoToTheLogNotStandardOutput) {
    desktop.setSpacesConnectionAvailable(false);
    const platform::ScopedBackends scoped(desktop.backends());
    // In place before the service is created, so the one-time connection warning is captured too.
    const platform::testing::LogCapture log;
    ::testing::internal::CaptureStdout();
    const auto service = makeService();
    EXPECT_TRUE(service->getSpacesForWindow(document).empty());
    EXPECT_EQ(service->getWindowLevel(document), std::nullopt);
    // The failed connection is kept, not retried, even once the window server would answer.
    desktop.setSpacesConnectionAvailable(true);
    EXPECT_TRUE(service->getSpacesForWindow(document).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    using Level = platform::log::Level;
    const auto records = log.records();
    // One warning from the first attempt to connect, then one error for each of the three calls.
    // The third call adds no second warning, which shows that the stored 0 was reused.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0], (platform::log::Record{Level::warning, "app.tovik.core", "SpaceManagement",
                                                 "WARNING: Failed to get CGS connection"}));
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i], (platform::log::Record{Level::error, "app.tovik.core", "SpaceManagement",
                                                     "ERROR: Invalid CGS connection"}));
    }
}

// A window server answering what a test scripts, for the answers the simulated desktop never
// gives (other Space types, malformed entries and owners).
class ScriptedSpaces final : public platform::cgs::Backend {
public:
    std::optional<Value> entries;
    std::map<std::uint64_t, std::int32_t> types;
    std::map<std::uint64_t, Value> owners;
    std::uint64_t active = 0;

    // Any number other than 0 gets the service past its connection check; the value itself is
    // verified in copySpacesForWindows().
    std::uint32_t defaultConnection() override { return 7; }
    std::uint64_t getActiveSpace(std::uint32_t) override { return active; }
    // Never answers, which lets the per-display test also reach the error branch of
    // getAllSpaces().
    std::optional<Value> copySpaces(std::uint32_t, std::int32_t) override { return std::nullopt; }
    std::optional<Value> copySpacesForWindows(std::uint32_t connection, std::int32_t mask,
                                              const Value& ids) override {
        // The expectations sit inside the fake so that each lookup checks what the service sends.
        // Connection and mask are both 7 but independent: one is the number returned above, the
        // other the all-Spaces mask. The ID check relies on signed and unsigned 42 comparing equal
        // as values.
        EXPECT_EQ(connection, 7U);
        EXPECT_EQ(mask, 7);
        EXPECT_EQ(ids, Value::array({Value::integer(42)}));
        return entries;
    }
    std::optional<Value> copyManagedDisplaySpaces(std::uint32_t) override { return displays; }
    std::optional<Value> displays;
    // Indexing the map adds a 0 for an unlisted Space, which the service reads as user.
    std::int32_t spaceGetType(std::uint32_t, std::uint64_t space) override { return types[space]; }
    std::optional<std::string> spaceCopyName(std::uint32_t, std::uint64_t space) override {
        return "Space " + std::to_string(space);
    }
    std::optional<Value> spaceCopyOwners(std::uint32_t, std::uint64_t space) override {
        const auto found = owners.find(space);
        // A Space without scripted owners gives no answer at all, which differs from an empty
        // array but must lead to the same empty list.
        if (found == owners.end())
            return std::nullopt;
        return found->second;
    }
    LevelRead getWindowLevel(std::uint32_t, std::uint32_t) override {
        return {platform::cgs::kCGErrorSuccess, 24};
    }
};

TEST(SpaceManagementServiceScriptedTests, TypesMapOwnersAreReadOnlyAsIntegersAndUnusableEntriesAreSkipped) {
    const auto spaces = std::make_shared<ScriptedSpaces>();
    auto dictionary = [](const char* key, Value id) {
        return Value::dictionary({{Value::string(key), std::move(id)}});
    };
    // Ten entries, of which six are usable. The text, the dictionary with only uuid, the
    // ManagedSpaceID holding text and the -1 are skipped. Space 3 comes from the dictionary whose
    // ManagedSpaceID is 2.5, through its id key.
    spaces->entries = Value::array({
        Value::integer(1),
        dictionary("id64", Value::integer(2)),
        Value::string("not a space"),
        dictionary("uuid", Value::integer(99)),
        dictionary("ManagedSpaceID", Value::string("3")), // not an integer: the next key is tried
        Value::dictionary(
            {{Value::string("ManagedSpaceID"), Value::real(2.5)}, {Value::string("id"), Value::integer(3)}}),
        Value::integer(4),
        Value::integer(5),
        Value::integer(6),
        Value::integer(-1),
    });
    // Covers the four defined types plus 3 and -7, which both have to come out as unknown.
    spaces->types = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, -7}};
    // Three situations: integers only, an integer next to a text, and a text in place of the
    // array. Only the first may yield owners.
    spaces->owners = {{1, Value::array({Value::integer(501), Value::integer(502)})},
                      {2, Value::array({Value::integer(501), Value::string("x")})},
                      {3, Value::string("501")}};
    spaces->active = 2;
    // Only the Spaces backend is filled in, as this path never resolves a display.
    platform::Backends backends;
    backends.spaces = spaces;
    const platform::ScopedBackends scoped(backends);

    const auto read = makeService()->getSpacesForWindow(42);
    std::vector<std::uint64_t> ids;
    for (const auto& space : read)
        ids.push_back(space.id);
    // Compares the whole sequence, so it checks the order of the entries as well as which ones
    // were skipped.
    ASSERT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(read[0], (SpaceInfo{1, SpaceType::user, false, std::nullopt, "Space 1", {501, 502}}));
    EXPECT_EQ(read[1], (SpaceInfo{2, SpaceType::fullscreen, true, std::nullopt, "Space 2", {}}));
    EXPECT_EQ(read[2].type, SpaceType::system);
    EXPECT_TRUE(read[2].ownerPIDs.empty());
    EXPECT_EQ(read[3].type, SpaceType::unknown);
    EXPECT_EQ(read[4].type, SpaceType::tiled);
    EXPECT_EQ(read[5].type, SpaceType::unknown);
    EXPECT_EQ(makeService()->getWindowLevel(42), 24);

    // No answer at all, as opposed to an answer without usable entries.
    spaces->entries = std::nullopt;
    EXPECT_TRUE(makeService()->getSpacesForWindow(42).empty());
}

TEST_F(SpaceManagementServiceTests, ThePerDisplayListingKeepsTheLaterOfTwoEntriesAndLeavesOutEntriesWithoutSpaces) {
    const auto spaces = std::make_shared<ScriptedSpaces>();
    // Real identifiers of the simulated displays are needed, because the service looks them up
    // through the display services.
    const std::string main = *desktop.displays()->displayIdentifier(1);
    const std::string second = *desktop.displays()->displayIdentifier(2);
    // Adds the ID to whatever fields a test passes, so each Space spells out only what is special
    // about it.
    const auto space = [](std::int64_t id, Value::Dictionary more) {
        more.emplace_back(Value::string("ManagedSpaceID"), Value::integer(id));
        return Value::dictionary(std::move(more));
    };
    const auto display = [](std::optional<std::string> identifier, Value::Array list) {
        Value::Dictionary fields{{Value::string("Spaces"), Value::array(std::move(list))}};
        if (identifier)
            fields.emplace_back(Value::string("Display Identifier"), Value::string(*identifier));
        return Value::dictionary(std::move(fields));
    };
    spaces->active = 12;
    // The second entry for the main display replaces the first, so Space 10 disappears. The other
    // display has only an id64 entry, which this listing does not accept, and so is left out. The
    // last three fail for want of an identifier, a matching display and a dictionary.
    spaces->displays = Value::array({
        display(main, {space(10, {})}),
        display(main, {space(11, {{Value::string("Name"), Value::string("Later")}}),
                       space(12, {{Value::string("type"), Value::integer(5)},
                                  {Value::string("Owners"), Value::array({Value::integer(77)})}})}),
        display(second, {Value::dictionary({{Value::string("id64"), Value::integer(20)}})}),
        display(std::nullopt, {space(30, {})}),
        display("no such display", {space(40, {})}),
        Value::string("not a display"),
    });
    // Keeps the simulated displays so that identifiers resolve, and replaces only the Spaces
    // backend.
    auto backends = desktop.backends();
    backends.spaces = spaces;
    const platform::ScopedBackends scoped(backends);
    const auto byDisplay = makeService()->getAllSpacesByDisplay();
    ASSERT_EQ(byDisplay.size(), 1U);
    // Space 11 has no type and so becomes user, with its name found under the second spelling of
    // the key. Space 12 has type 5, hence tiled, equals the scripted active ID, and takes its
    // owner from Owners.
    EXPECT_EQ(byDisplay.at(1), (std::vector<SpaceInfo>{{11, SpaceType::user, false, 1U, "Later", {}},
                                                       {12, SpaceType::tiled, true, 1U, std::nullopt, {77}}}));

    const platform::testing::LogCapture log;
    EXPECT_TRUE(makeService()->getAllSpaces().empty());
    // The scripted connection is valid, so the missing list is the only thing logged.
    ASSERT_EQ(log.records().size(), 1U);
    EXPECT_EQ(log.records()[0].message, "ERROR: CGSCopySpaces returned nil");
}

// The desktop's main display with two user Spaces, the first one active.
class TwoSpacesTests : public SpaceManagementServiceTests {
protected:
    void SetUp() override {
        SpaceManagementServiceTests::SetUp();
        // Runs after the base setup, which has opened the windows and configured display 1. The
        // identity is captured last, from the document window as it then stands.
        desktop.setSpaces(1, {{kFirst, "First"}, {kSecond, "Second"}}, kFirst);
        identity = *SystemIdentityResolver::windowMutationIdentity(document);
    }
    SpaceManagementService service() {
        return SpaceManagementService(std::make_shared<NoopAutomationFeedbackClient>(),
                                      [this](std::chrono::nanoseconds wait) {
                                          // The wait is recorded before the possible throw, so
                                          // failed settles count too. The flag is read at the time
                                          // of the call, which lets a test set it after creating
                                          // the service.
                                          settles.push_back(wait);
                                          if (settleFails)
                                              throw platform::CancellationError();
                                      });
    }
    // Some outcomes are returned and others arrive inside a thrown DesktopActionFailure. Folding
    // both into one value lets a test compare the state without caring which way it came.
    static DesktopActionOutcome outcomeOf(const std::function<UIAutomationActionResult<>()>& call) {
        try {
            return *call().outcome;
        } catch (const DesktopActionFailure& failure) {
            return failure.outcome();
        }
    }

    static constexpr std::uint64_t kFirst = 501;
    static constexpr std::uint64_t kSecond = 502;
    // Member initializers run before SetUp(), so the simulated backends are already in place when
    // SetUp() asks for the window's identity. The desktop they come from belongs to the base class
    // and is built earlier still.
    const platform::ScopedBackends scoped{desktop.backends()};
    WindowMutationIdentity identity;
    std::vector<std::chrono::nanoseconds> settles;
    bool settleFails = false;
};

TEST_F(TwoSpacesTests, ListsTheSpacesAndTheActiveOne) {
    auto spaces = service();
    const auto all = spaces.getAllSpaces();
    std::vector<std::uint64_t> ids;
    for (const auto& space : all)
        ids.push_back(space.id);
    // Counts only the two configured Spaces, since the full list may also hold Spaces of the
    // second display.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kFirst) + std::count(ids.begin(), ids.end(), kSecond), 2);
    EXPECT_EQ(spaces.getCurrentSpace(), (SpaceInfo{kFirst, SpaceType::user, true, std::nullopt, "First", {}}));
    const auto byDisplay = spaces.getAllSpacesByDisplay();
    ASSERT_EQ(byDisplay.count(1), 1U);
    ASSERT_EQ(byDisplay.at(1).size(), 2U);
    // No name here, although the Space was set up as "Second": this listing takes names from the
    // display's dictionary, while getCurrentSpace() above asks the backend for them.
    EXPECT_EQ(byDisplay.at(1)[1], (SpaceInfo{kSecond, SpaceType::user, false, 1U, std::nullopt, {}}));
}

TEST_F(TwoSpacesTests, AnExactMoveIsAdditiveFirstAndProvenAndASwitchIsDispatchedUnverified) {
    auto spaces = service();
    const auto moved = spaces.moveWindowToSpaceResult(document, identity, kSecond);
    EXPECT_EQ(moved.outcome->state(), DesktopActionOutcome::State::confirmedChange);
    // Two units are the add to the new Space and the removal from the old one.
    EXPECT_EQ(moved.outcome->dispatchState().unitCount()->rawValue(), 2);
    EXPECT_EQ(desktop.windowSpaces(document), (std::vector<std::uint64_t>{kSecond}));
    EXPECT_EQ(spaces.moveWindowToSpaceResult(document, identity, kSecond).outcome->state(),
              DesktopActionOutcome::State::confirmedNoChange);

    const auto switched = spaces.switchToWindowSpaceResult(document, identity);
    EXPECT_EQ(switched.outcome->state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(spaces.getCurrentSpace()->id, kSecond);
    // One switch means exactly one wait of 300 milliseconds, which is the service's switchSettle.
    EXPECT_EQ(settles, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(300)}));
    EXPECT_EQ(spaces.switchToWindowSpaceResult(document, identity).outcome->state(),
              DesktopActionOutcome::State::confirmedNoChange);

    // Already in the current Space alone: nothing is dispatched.
    EXPECT_EQ(spaces.moveWindowToCurrentSpaceResult(document, identity).outcome->state(),
              DesktopActionOutcome::State::confirmedNoChange);
    // The add is accepted but changes nothing. The old Space still appears in the final list
    // below, so the window was not removed from it after the add had failed to take effect.
    desktop.setSpaceFaults({.addHasNoEffect = true});
    EXPECT_EQ(outcomeOf([&] { return spaces.moveWindowToSpaceResult(document, identity, kFirst); }).state(),
              DesktopActionOutcome::State::suspectedNoop);
    // Now the add works and the removal does not, so the window ends up in both 501 and 502; half
    // the move is done, hence partial.
    desktop.setSpaceFaults({.removeHasNoEffect = true});
    EXPECT_EQ(outcomeOf([&] { return spaces.moveWindowToSpaceResult(document, identity, kFirst); }).state(),
              DesktopActionOutcome::State::partial);
    EXPECT_EQ(desktop.windowSpaces(document), (std::vector<std::uint64_t>{kFirst, kSecond}));
}

TEST_F(TwoSpacesTests, ThePlainFormsMoveAndSwitchWithoutChecks) {
    auto spaces = service();
    // The plain form needs no identity, in contrast to the calls ending in Result that take one.
    spaces.moveWindowToSpace(document, kSecond);
    EXPECT_EQ(desktop.windowSpaces(document), (std::vector<std::uint64_t>{kSecond}));
    spaces.switchToWindowSpace(document);
    EXPECT_EQ(spaces.getCurrentSpace()->id, kSecond);
    spaces.switchToWindowSpace(document); // already active: nothing more
    // Counted before the next switch adds another: the first call waited once and the repeated one
    // returned early.
    EXPECT_EQ(settles.size(), 1U);
    spaces.switchToSpace(kFirst);
    // Space 501 has just become current, so the window returns there from 502.
    spaces.moveWindowToCurrentSpace(document);
    EXPECT_EQ(desktop.windowSpaces(document), (std::vector<std::uint64_t>{kFirst}));
    EXPECT_EQ(spaces.switchToSpaceResult(kFirst).outcome->state(), DesktopActionOutcome::State::confirmedNoChange);
    try {
        // An unknown window has no Spaces, so the call throws before it attempts a switch.
        spaces.switchToWindowSpace(9999);
        ADD_FAILURE() << "switched";
    } catch (const SpaceError& error) {
        EXPECT_EQ(error.localizedDescription(), "Window with ID 9999 is not in any Space");
    }
}

TEST_F(TwoSpacesTests, ASettleThatFailsAfterTheSwitchIsIndeterminateAndNoCurrentSpaceRefusesTheMove) {
    auto spaces = service();
    // Makes the recording sleeper throw a cancellation error, which arrives after the switch
    // request has been sent.
    settleFails = true;
    try {
        (void)spaces.switchToSpaceResult(kSecond);
        ADD_FAILURE() << "switched";
    } catch (const DesktopActionFailure& failure) {
        // The cancellation must not escape as such: by then the Space may have changed, and the
        // caller has to learn that.
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(failure.message(), "Space switch was dispatched, but post-dispatch settling failed.");
        EXPECT_EQ(failure.hint(),
                  "Observe the active Space before retrying; replaying may switch away from the intended desktop.");
    }

    desktop.setSpacesConnectionAvailable(false);
    // A new service is needed here, because the first one has already stored a working connection
    // and would go on using it.
    auto disconnected = service();
    try {
        (void)disconnected.moveWindowToCurrentSpaceResult(document, identity);
        ADD_FAILURE() << "moved";
    } catch (const DesktopActionFailure& failure) {
        // Refused, not indeterminate, because nothing was dispatched; the plain form below reports
        // the same situation as a SpaceError.
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.message(), "Could not resolve the current Space before moving the window.");
    }
    EXPECT_THROW(disconnected.moveWindowToCurrentSpace(document), SpaceError);
}

TEST(SpaceManagementServiceScriptedTests, ConstructionConnectsTheFeedbackClientOnTheMainQueue) {
    class ConnectingClient final : public AutomationFeedbackClient {
    public:
        // Lets the test wait for the asynchronous connect instead of polling for it.
        platform::Latch connected{1};
        void connect() override { connected.countDown(); }
    };
    const auto client = std::make_shared<ConnectingClient>();
    const SpaceManagementService service(client);
    EXPECT_EQ(service.feedbackClient(), client);
    // The constructor only queues the connect, so it may not have run yet when the constructor
    // returns; waiting on the latch closes that gap.
    EXPECT_TRUE(client->connected.wait());
}

TEST(SpaceManagementServiceScriptedTests, TheTypeMappingAndRawValues) {
    // Includes the gaps 3 and 4, the neighbours -1 and 6 just outside the defined values, and
    // 4294967296, whose lower 32 bits are all 0 and would match user if the value were narrowed.
    const std::pair<std::int64_t, SpaceType> cases[] = {
        {0, SpaceType::user},     {1, SpaceType::fullscreen}, {2, SpaceType::system},
        {3, SpaceType::unknown},  {4, SpaceType::unknown},    {5, SpaceType::tiled},
        {-1, SpaceType::unknown}, {6, SpaceType::unknown},    {4294967296, SpaceType::unknown},
    };
    for (const auto& [raw, type] : cases)
        EXPECT_EQ(SpaceInfo::spaceType(raw), type) << raw;
    EXPECT_EQ(platform::rawValue(SpaceType::fullscreen), "fullscreen");
    EXPECT_EQ(platform::fromRawValue<SpaceType>("tiled"), SpaceType::tiled);
    // Raw values are matched with their case, so a capitalised spelling is rejected.
    EXPECT_EQ(platform::fromRawValue<SpaceType>("Tiled"), std::nullopt);
}

} // namespace
} // namespace tovik::automation
