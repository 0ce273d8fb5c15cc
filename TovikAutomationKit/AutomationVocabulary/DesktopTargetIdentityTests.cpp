#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using Error = DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;
using Projection = DesktopTargetIdentity::Projection;
namespace Coalescer = DesktopTargetPlanning::DesktopTargetIdentityCoalescer;

Evidence pid(std::int32_t value) {
    Evidence evidence;
    evidence.processIdentifier = value;
    return evidence;
}
Evidence generation(std::int32_t processIdentifier, std::uint64_t start) {
    Evidence evidence;
    evidence.processIdentity = ApplicationProcessIdentity{processIdentifier, start};
    return evidence;
}
Evidence windowNumber(std::int64_t value) {
    Evidence evidence;
    evidence.windowID = value;
    return evidence;
}
Evidence bounds(platform::Rect value) {
    Evidence evidence;
    evidence.windowBounds = value;
    return evidence;
}
Evidence focus(FocusedElementIdentity value) {
    Evidence evidence;
    evidence.focusedElement = std::move(value);
    return evidence;
}
Evidence window(WindowMutationIdentity value) {
    Evidence evidence;
    evidence.windowIdentity = std::move(value);
    return evidence;
}
WindowMutationIdentity windowWith(std::int64_t id, std::int32_t owner, std::uint64_t start) {
    return WindowMutationIdentity{id, owner, start, kWindowBounds, std::nullopt};
}
FocusedElementIdentity focusChanged(void (*change)(FocusedElementIdentity&)) {
    FocusedElementIdentity element = focusedField();
    change(element);
    return element;
}

// The error `resolve` throws, or nothing when it resolves.
std::optional<Error> refusal(const std::vector<Evidence>& evidence) {
    try {
        Coalescer::resolve(evidence);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(DesktopTargetIdentityCoalescerTest, RaisesEachRefusalInItsOrder) {
    const Evidence exact = window(windowIdentity());
    const Evidence seen = bounds(kWindowBounds);
    struct Row {
        const char* name;
        std::vector<Evidence> evidence;
        Error error;
    };
    const std::vector<Row> rows = {
        // During the walk, at the first evidence that breaks a rule.
        {"pid 0 fails at once, before a later contradiction",
         {pid(0), generation(1, 1), generation(2, 2)},
         Error::invalidProcessIdentifier()},
        {"negative pid", {pid(-1)}, Error::invalidProcessIdentifier()},
        {"window id 0", {windowNumber(0)}, Error::invalidWindowIdentifier()},
        {"negative window id", {windowNumber(-1)}, Error::invalidWindowIdentifier()},
        {"window id above 32 bits", {windowNumber(4294967296)}, Error::invalidWindowIdentifier()},
        {"window identity id 0", {window(windowWith(0, kPid, kStart))}, Error::invalidWindowIdentifier()},
        {"two pids", {pid(1), pid(2)}, Error::contradictoryProcessIdentifier()},
        {"two generations of one pid",
         {generation(kPid, 1), generation(kPid, 2)},
         Error::contradictoryProcessGeneration()},
        {"two window ids", {windowNumber(1), windowNumber(2)}, Error::contradictoryWindowIdentifier()},
        {"bounds half a point apart",
         {seen, bounds(platform::Rect(100.5, 200, 800, 600))},
         Error::contradictoryWindowBounds()},
        {"two focused elements",
         {focus(focusedField()), focus(focusChanged([](auto& e) { e.title = "name"; }))},
         Error::contradictoryFocusedElement()},
        {"captured bounds on one identity only",
         {exact, window(windowIdentity(std::nullopt))},
         Error::contradictoryWindowIdentity()},
        {"identities of two windows",
         {exact, window(windowWith(4712, kPid, kStart))},
         Error::contradictoryWindowIdentity()},
        {"walk order: bounds before window identity",
         {Evidence(std::nullopt, std::nullopt, std::nullopt, windowIdentity(), kWindowBounds, std::nullopt),
          Evidence(std::nullopt, std::nullopt, std::nullopt, windowWith(1, 1, 1), platform::Rect(0, 0, 1, 1),
                   std::nullopt)},
         Error::contradictoryWindowBounds()},
        // After the walk.
        {"pid alone", {pid(42)}, Error::missingProcessGeneration()},
        {"pid against the window owner", {pid(813), exact, seen}, Error::contradictoryProcessIdentifier()},
        {"window id against the window identity",
         {windowNumber(1), exact, seen},
         Error::contradictoryWindowIdentifier()},
        {"pid against the generation",
         {pid(813), generation(kPid, kStart)},
         Error::contradictoryProcessIdentifier()},
        {"generation of another pid than the owner",
         {generation(813, kStart), exact, seen},
         Error::contradictoryProcessIdentifier()},
        {"generation of another start than the owner",
         {generation(kPid, 778), exact, seen},
         Error::contradictoryProcessGeneration()},
        {"generation with pid 0 is refused only after the walk",
         {generation(0, 5), generation(0, 6)},
         Error::contradictoryProcessGeneration()},
        {"generation with pid 0", {generation(0, 5)}, Error::invalidProcessIdentifier()},
        {"generation with start 0", {generation(kPid, 0)}, Error::missingProcessGeneration()},
        {"window owner with start 0",
         {window(windowWith(kWindowID, kPid, 0)), seen},
         Error::missingProcessGeneration()},
        {"bounds without a window", {generation(kPid, kStart), seen}, Error::incompleteExactWindow()},
        {"focused element without a window",
         {generation(kPid, kStart), focus(focusedField())},
         Error::incompleteExactWindow()},
        {"window id without window identity",
         {generation(kPid, kStart), windowNumber(kWindowID), seen},
         Error::incompleteExactWindow()},
        {"no window bounds", {exact}, Error::incompleteExactWindow()},
        {"no captured bounds", {window(windowIdentity(std::nullopt)), seen}, Error::incompleteExactWindow()},
        {"empty captured bounds",
         {window(windowIdentity(platform::Rect(100, 200, 0, 600))), bounds(platform::Rect(100, 200, 0, 600))},
         Error::incompleteExactWindow()},
        {"captured bounds differ from the seen ones",
         {exact, bounds(platform::Rect(100, 200, 800, 600.5))},
         Error::contradictoryWindowBounds()},
        {"focused element of another window",
         {exact, seen, focus(focusChanged([](auto& e) { e.windowID = 1; }))},
         Error::contradictoryFocusedElement()},
        {"focused element of another process",
         {exact, seen, focus(focusChanged([](auto& e) { e.processIdentifier = 1; }))},
         Error::contradictoryFocusedElement()},
        {"blank role",
         {exact, seen, focus(focusChanged([](auto& e) { e.role = " \n\t"; }))},
         Error::invalidFocusedElement()},
        {"flat frame",
         {exact, seen, focus(focusChanged([](auto& e) { e.frame.size.height = 0; }))},
         Error::invalidFocusedElement()},
        {"frame centre outside",
         {exact, seen, focus(focusChanged([](auto& e) { e.frame.origin.y = 900; }))},
         Error::invalidFocusedElement()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal(row.evidence), row.error);
    }
}

TEST(DesktopTargetIdentityCoalescerTest, ResolvesWhatTheClaimsAgreeOn) {
    EXPECT_EQ(Coalescer::resolve({}), std::nullopt);
    EXPECT_EQ(Coalescer::resolve({Evidence(), Evidence()}), std::nullopt);
    EXPECT_EQ(Coalescer::coalesce({}), std::nullopt);
    EXPECT_EQ(Coalescer::coalesce({std::nullopt, std::nullopt}), std::nullopt);

    EXPECT_EQ(Coalescer::resolve({generation(42, 777)}), processTarget(42, 777));
    EXPECT_EQ(Coalescer::resolve({pid(kPid), generation(kPid, kStart), pid(kPid)}), processTarget());
    EXPECT_EQ(Coalescer::resolve({window(windowIdentity()), bounds(kWindowBounds)}), windowTarget());
    EXPECT_EQ(Coalescer::resolve({windowNumber(4294967295), window(windowWith(4294967295, kPid, kStart)),
                                  bounds(kWindowBounds)})
                  ->exactWindow()
                  ->identity()
                  .windowID,
              4294967295);

    // The minimized state may differ; the first one is kept.
    const std::optional<DesktopTargetIdentity> minimized =
        Coalescer::resolve({window(windowIdentity().withMinimizedState(true)), window(windowIdentity()),
                            bounds(kWindowBounds), focus(focusedField()), focus(focusedField())});
    EXPECT_EQ(minimized->exactWindow()->identity().isMinimized, true);
    EXPECT_EQ(*minimized, windowTarget(focusedField()));

    EXPECT_EQ(Coalescer::coalesce({std::nullopt, windowTarget(), processTarget()}), windowTarget());
}

TEST(DesktopTargetIdentityCoalescerTest, IdentitiesRoundTripThroughEvidence) {
    const DesktopTargetIdentity focused = windowTarget(focusedField());
    EXPECT_EQ(Evidence(focused), Evidence(kPid, ApplicationProcessIdentity{kPid, kStart}, kWindowID,
                                          windowIdentity(), kWindowBounds, focusedField()));
    EXPECT_EQ(Evidence(processTarget()), Evidence(kPid, ApplicationProcessIdentity{kPid, kStart},
                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(Coalescer::resolve({Evidence(focused)}), focused);

    EXPECT_EQ(windowTarget().coalescing(processTarget()), windowTarget());
    EXPECT_EQ(processTarget().coalescing(processTarget()), processTarget());
    EXPECT_EQ(thrown<Error>([] { windowTarget().coalescing(processTarget(kPid, 778)); }),
              Error::contradictoryProcessGeneration());
    EXPECT_EQ(thrown<Error>([] { windowTarget().coalescing(processTarget(813)); }),
              Error::contradictoryProcessIdentifier());
}

TEST(DesktopTargetIdentityCoalescerTest, ExactWindowOfAListedWindow) {
    ServiceWindowInfo listed;
    listed.windowID = kWindowID;
    listed.bounds = kWindowBounds;
    EXPECT_EQ(thrown<Error>([&] { Coalescer::exactWindow(listed); }), Error::missingProcessGeneration());
    listed.mutationIdentity = windowIdentity(std::nullopt);
    EXPECT_EQ(thrown<Error>([&] { Coalescer::exactWindow(listed); }), Error::incompleteExactWindow());
    listed.mutationIdentity = windowIdentity(platform::Rect(0, 0, 5, 5));
    EXPECT_EQ(thrown<Error>([&] { Coalescer::exactWindow(listed); }), Error::contradictoryWindowBounds());
    listed.mutationIdentity = windowWith(4712, kPid, kStart);
    EXPECT_EQ(thrown<Error>([&] { Coalescer::exactWindow(listed); }), Error::contradictoryWindowIdentifier());
    listed.mutationIdentity = windowIdentity();
    EXPECT_EQ(Coalescer::exactWindow(listed), exactWindow());
}

TEST(DesktopTargetIdentityTest, ConstructionAndDerivedValues) {
    EXPECT_EQ(thrown<Error>([] { processTarget(-1); }), Error::invalidProcessIdentifier());
    EXPECT_EQ(thrown<Error>([] { processTarget(0); }), Error::invalidProcessIdentifier());
    EXPECT_EQ(processTarget(5, 0).processIdentity(),
              (ApplicationProcessIdentity{5, 0})); // judged when merged
    EXPECT_EQ(processTarget().exactWindow(), std::nullopt);
    EXPECT_EQ(windowTarget().processIdentity(), (ApplicationProcessIdentity{kPid, kStart}));
    EXPECT_EQ(windowTarget().exactWindow(), exactWindow());
    EXPECT_EQ(windowTarget(), DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                  windowIdentity().withMinimizedState(true), kWindowBounds, std::nullopt)));
    EXPECT_NE(windowTarget(), windowTarget(focusedField()));
}

TEST(DesktopTargetIdentityTest, ErrorTexts) {
    const std::pair<Error, const char*> rows[] = {
        {Error::invalidProcessIdentifier(), "Target PID must be positive."},
        {Error::invalidWindowIdentifier(), "Target window ID must be between 1 and 4294967295."},
        {Error::contradictoryProcessIdentifier(), "Target receipt sources identify different processes."},
        {Error::contradictoryProcessGeneration(),
         "Target receipt sources identify different process generations."},
        {Error::contradictoryWindowIdentifier(), "Target receipt sources identify different windows."},
        {Error::contradictoryWindowIdentity(),
         "Target receipt sources contain contradictory exact-window identities."},
        {Error::contradictoryWindowBounds(),
         "Target receipt sources contain contradictory exact-window bounds."},
        {Error::contradictoryFocusedElement(),
         "Target receipt sources contain contradictory focused-element identities."},
        {Error::invalidFocusedElement(), "Target receipt contains an invalid focused-element identity."},
        {Error::missingProcessGeneration(), "Target receipt has no process-generation identity."},
        {Error::incompleteExactWindow(),
         "Target receipt has incomplete exact-window identity or bounds evidence."},
        {Error::invalidatedSnapshotReceipt(),
         "Snapshot target receipt was invalidated by contradictory or removed metadata."},
        {Error::invalidSnapshotIdentifier(), "Snapshot identifier must not be empty."},
        {Error::snapshotSourceMismatch(),
         "Snapshot receipt sources refer to a different snapshot identifier."},
        {Error::coordinateReferenceMismatch(),
         "Capture coordinate reference does not identify the selected snapshot."},
        {Error::coordinateWindowMismatch(),
         "Capture coordinate metadata identifies a different exact window."},
        {Error::coordinateBoundsMismatch(),
         "Capture coordinate source bounds do not match the exact-window receipt."},
    };
    std::int64_t position = 0;
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.localizedDescription(), text);
        EXPECT_EQ(error.code(), position++);
    }
}

TEST(DesktopTargetIdentityTest, ProjectionCarriesTheWholeStartIdentityInDecimal) {
    const json::CoderOptions plain = json::CoderOptions::plain();
    const Projection process = processTarget(42, 777).projection();
    EXPECT_EQ(process, Projection(Projection::Kind::process, 42, "777", std::nullopt));
    platform::testing::expectJsonEquals(
        json::encode(process, plain),
        R"({"kind":"process","pid":42,"process_start_identity_decimal":"777"})");

    const DesktopTargetIdentity largest = DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{4294967295, kPid, 18446744073709551615ULL, kWindowBounds, std::nullopt},
        kWindowBounds, std::nullopt));
    const std::string text = json::encode(Projection(largest), plain);
    platform::testing::expectJsonEquals(
        text,
        R"({"kind":"window","pid":812,"process_start_identity_decimal":"18446744073709551615","window_id":4294967295})");
    EXPECT_EQ(json::decode<Projection>(text, plain), largest.projection());

    // No other check on read; a missing window id is accepted.
    EXPECT_EQ(
        json::decode<Projection>(R"({"kind":"window","pid":-3,"process_start_identity_decimal":"x"})", plain),
        Projection(Projection::Kind::window, -3, "x", std::nullopt));
    const RefusedText refused[] = {
        {R"({"pid":1,"process_start_identity_decimal":"1"})", json::DecodingError::Kind::keyNotFound, "kind"},
        {R"({"kind":"process","process_start_identity_decimal":"1"})", json::DecodingError::Kind::keyNotFound,
         "pid"},
        {R"({"kind":"process","pid":1})", json::DecodingError::Kind::keyNotFound,
         "process_start_identity_decimal"},
        {R"({"kind":"Window","pid":1,"process_start_identity_decimal":"1"})",
         json::DecodingError::Kind::dataCorrupted, "kind"},
    };
    for (const RefusedText& row : refused)
        expectRefused<Projection>(row);
}

} // namespace
} // namespace tovik::automation
