#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using Process = UIAutomationTarget::Process;
using ExactWindow = UIAutomationTarget::ExactWindow;

const TovikError kBoundsStale =
    TovikError::snapshotStale("Exact-window receipt bounds do not match the captured window identity");
const TovikError kIdentifiersStale = TovikError::snapshotStale(
    "Exact-window identifiers do not match the capture-time process-generation receipt");
const TovikError kGenerationsStale =
    TovikError::snapshotStale("Process and exact-window receipts refer to different process generations");

TovikError invalidTarget(const std::string& reason) {
    return TovikError::invalidInput("target", reason);
}

Process pinnedProcess(std::uint64_t start = kStart) {
    return Process(kPid, ApplicationProcessIdentity{kPid, start});
}

TEST(UIAutomationTargetTest, ProcessRefusesAReceiptOfAnotherPid) {
    EXPECT_EQ(thrown<TovikError>([] {
                  Process(813, ApplicationProcessIdentity{kPid, kStart});
              }),
              TovikError::invalidInput("Target PID does not match its process-generation receipt"));
    EXPECT_EQ(Process(kPid, std::nullopt).identity(), std::nullopt);
}

TEST(UIAutomationTargetTest, ExactWindowChecksBoundsThenTheFocusedElementInOrder) {
    struct Row {
        const char* name;
        std::function<void(WindowMutationIdentity&, platform::Rect&, FocusedElementIdentity&)> change;
        std::optional<TovikError> error;
    };
    const Row rows[] = {
        {"valid", [](auto&, auto&, auto&) {}, std::nullopt},
        {"half a point off the captured bounds, before a foreign element",
         [](auto&, auto& bounds, auto& element) { bounds.origin.x += 0.5, element.windowID = 1; },
         kBoundsStale},
        {"no captured bounds accepts any bounds",
         [](auto& identity, auto& bounds, auto& element) {
             identity.capturedBounds.reset(), bounds.origin.x += 50, element.frame.origin.x += 50;
         },
         std::nullopt},
        {"element of another process",
         [](auto&, auto&, auto& element) { element.processIdentifier = 813, element.role = " "; },
         invalidTarget("Focused-element receipt does not belong to the exact target window")},
        {"element of another window", [](auto&, auto&, auto& element) { element.windowID = 4712; },
         invalidTarget("Focused-element receipt does not belong to the exact target window")},
        {"blank role", [](auto&, auto&, auto& element) { element.role = "  \n"; },
         invalidTarget("Focused-element receipt has no accessibility role")},
        {"padded role passes", [](auto&, auto&, auto& element) { element.role = "  AXTextField "; },
         std::nullopt},
        {"empty frame", [](auto&, auto&, auto& element) { element.frame.size.height = 0; },
         invalidTarget("The focused element has no non-empty accessibility frame.")},
        {"centre on the right edge",
         [](auto&, auto&, auto& element) {
             element.frame = {800, 300, 200, 20};
         },
         invalidTarget("The focused element frame is outside the exact target window bounds.")},
        {"centre on the bottom edge",
         [](auto&, auto&, auto& element) {
             element.frame = {300, 790, 20, 20};
         },
         invalidTarget("The focused element frame is outside the exact target window bounds.")},
        {"centre on the left and top edges",
         [](auto&, auto&, auto& element) {
             element.frame = {90, 190, 20, 20};
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowMutationIdentity identity = windowIdentity();
        platform::Rect bounds = kWindowBounds;
        FocusedElementIdentity element = focusedField();
        row.change(identity, bounds, element);
        if (row.error) {
            EXPECT_EQ(thrown<TovikError>([&] { ExactWindow(identity, bounds, element); }), row.error);
        } else {
            const ExactWindow window(identity, bounds, element);
            EXPECT_EQ(window.focusedElement()->role, element.role); // stored untrimmed
        }
    }
}

TEST(UIAutomationTargetTest, ExactWindowFromIdsAndFromListedWindows) {
    EXPECT_EQ(thrown<TovikError>(
                  [] { ExactWindow(813, kWindowID, windowIdentity(), kWindowBounds, std::nullopt); }),
              kIdentifiersStale);
    EXPECT_EQ(thrown<TovikError>([] { ExactWindow(kPid, 1, windowIdentity(), kWindowBounds, std::nullopt); }),
              kIdentifiersStale);
    EXPECT_EQ(ExactWindow(kPid, kWindowID, windowIdentity(), kWindowBounds, std::nullopt), exactWindow());

    ServiceWindowInfo listed;
    listed.windowID = kWindowID;
    listed.bounds = kWindowBounds;
    EXPECT_EQ(thrown<TovikError>([&] { ExactWindow(listed, std::nullopt); }),
              invalidTarget("The selected window has no process-generation receipt; capture fresh UI state"));
    listed.mutationIdentity = windowIdentity();
    EXPECT_EQ(ExactWindow(listed, focusedField()), exactWindow(focusedField()));
    listed.windowID = 4712;
    EXPECT_EQ(thrown<TovikError>([&] { ExactWindow(listed, std::nullopt); }), kIdentifiersStale);
}

TEST(UIAutomationTargetTest, ExactWindowEqualityLeavesOutOnlyTheMinimizedState) {
    const ExactWindow base = exactWindow(focusedField());
    EXPECT_EQ(ExactWindow(windowIdentity().withMinimizedState(true), kWindowBounds, focusedField()), base);
    EXPECT_NE(ExactWindow(windowIdentity(std::nullopt), kWindowBounds, focusedField()), base);
    EXPECT_NE(exactWindow(), base);
    FocusedElementIdentity retitled = focusedField();
    retitled.title = "name"; // byte for byte: case matters
    EXPECT_NE(exactWindow(retitled), base);
    EXPECT_EQ(UIAutomationTarget::foreground(), UIAutomationTarget::foreground());
    EXPECT_NE(UIAutomationTarget::process(Process(kPid, std::nullopt)),
              UIAutomationTarget::process(pinnedProcess()));
}

TEST(UIAutomationTargetTest, DerivedValues) {
    const UIAutomationTarget window = UIAutomationTarget::exactWindow(exactWindow(focusedField()));
    EXPECT_EQ(window.processIdentifier(), kPid);
    EXPECT_EQ(window.processIdentity(), (ApplicationProcessIdentity{kPid, kStart}));
    EXPECT_EQ(window.exactWindow()->keyboardTarget(),
              (ExactWindowKeyboardTarget{windowIdentity(), kWindowBounds, focusedField()}));
    EXPECT_EQ(exactWindow().keyboardTarget(), std::nullopt);
    const UIAutomationTarget unpinned = UIAutomationTarget::process(Process(9, std::nullopt));
    EXPECT_EQ(unpinned.processIdentifier(), 9);
    EXPECT_EQ(unpinned.processIdentity(), std::nullopt);
    EXPECT_EQ(unpinned.exactWindow(), std::nullopt);
    EXPECT_EQ(UIAutomationTarget::foreground().processIdentifier(), std::nullopt);
}

TEST(UIAutomationTargetTest, RefiningNarrowsOnlyWithinOneGenerationAndWindow) {
    const ExactWindow exact = exactWindow();
    const UIAutomationTarget expected = UIAutomationTarget::exactWindow(exact);
    EXPECT_EQ(UIAutomationTarget::foreground().refined(exact), expected);
    EXPECT_EQ(UIAutomationTarget::process(Process(kPid, std::nullopt)).refined(exact), expected);
    EXPECT_EQ(UIAutomationTarget::process(pinnedProcess()).refined(exact), expected);
    EXPECT_EQ(expected.refined(exact), expected);

    const auto refusal = [&](const UIAutomationTarget& target) {
        return thrown<TovikError>([&] { target.refined(exact); });
    };
    EXPECT_EQ(refusal(UIAutomationTarget::process(Process(813, std::nullopt))), kGenerationsStale);
    EXPECT_EQ(refusal(UIAutomationTarget::process(pinnedProcess(778))), kGenerationsStale);
    WindowMutationIdentity restarted = windowIdentity();
    restarted.ownerProcessStartIdentity = 778;
    EXPECT_EQ(refusal(UIAutomationTarget::exactWindow(ExactWindow(restarted, kWindowBounds, std::nullopt))),
              kGenerationsStale);
    EXPECT_EQ(refusal(UIAutomationTarget::exactWindow(exactWindow(focusedField()))),
              TovikError::snapshotStale("Exact-window receipts refer to different window identities"));
}

TEST(UIAutomationTargetTest, BackgroundKeyboardForOneWindow) {
    EXPECT_EQ(UIAutomationTarget::backgroundKeyboard(pinnedProcess(), exactWindow()),
              UIAutomationTarget::exactWindow(exactWindow()));
    EXPECT_EQ(thrown<TovikError>(
                  [] { UIAutomationTarget::backgroundKeyboard(Process(kPid, std::nullopt), exactWindow()); }),
              invalidTarget("Background keyboard delivery requires a process-generation receipt"));
    EXPECT_EQ(
        thrown<TovikError>([] { UIAutomationTarget::backgroundKeyboard(pinnedProcess(778), exactWindow()); }),
        kGenerationsStale);
}

TEST(UIAutomationTargetTest, BackgroundKeyboardAmongEligibleWindows) {
    const ExactWindow moved(windowIdentity(std::nullopt), platform::Rect(0, 0, 10, 10), std::nullopt);
    WindowMutationIdentity otherIdentity = windowIdentity();
    otherIdentity.windowID = 4712;
    const ExactWindow other(otherIdentity, kWindowBounds, std::nullopt);
    WindowMutationIdentity foreignIdentity = windowIdentity();
    foreignIdentity.ownerProcessStartIdentity = 1;
    const ExactWindow foreign(foreignIdentity, kWindowBounds, std::nullopt);
    const ExactWindow unpinnedBounds(windowIdentity(std::nullopt), kWindowBounds, std::nullopt);
    const ExactWindow unpinnedMoved(windowIdentity(std::nullopt), platform::Rect(5, 5, 10, 10), std::nullopt);

    EXPECT_EQ(UIAutomationTarget::backgroundKeyboard(pinnedProcess(), {}, false),
              UIAutomationTarget::process(pinnedProcess()));
    // The same identity with other bounds counts once; the first copy is the target.
    EXPECT_EQ(UIAutomationTarget::backgroundKeyboard(pinnedProcess(), {unpinnedBounds, unpinnedMoved}, false),
              UIAutomationTarget::exactWindow(unpinnedBounds));

    const auto refusal = [](const Process& process, std::vector<ExactWindow> windows, bool explicitOnly) {
        return thrown<TovikError>(
            [&] { UIAutomationTarget::backgroundKeyboard(process, windows, explicitOnly); });
    };
    EXPECT_EQ(refusal(Process(kPid, std::nullopt), {}, true),
              invalidTarget("Background keyboard delivery requires a process-generation receipt"));
    EXPECT_EQ(
        refusal(pinnedProcess(), {exactWindow()}, true),
        invalidTarget("Background raw key presses require an explicit exact-window or snapshot receipt"));
    EXPECT_EQ(
        refusal(pinnedProcess(), {exactWindow(), other}, false),
        invalidTarget(
            "The selected process has multiple eligible windows; add a window selector or fresh snapshot"));
    // The ownership check covers every window before duplicates are removed.
    EXPECT_EQ(refusal(pinnedProcess(), {exactWindow(), foreign}, false),
              TovikError::snapshotStale(
                  "Eligible keyboard windows do not belong to the selected process generation"));
    // Captured bounds are part of the duplicate key.
    EXPECT_EQ(
        refusal(pinnedProcess(), {exactWindow(), moved}, false),
        invalidTarget(
            "The selected process has multiple eligible windows; add a window selector or fresh snapshot"));
}

TEST(UIAutomationTargetTest, PinningTheFocusedElementRechecksIt) {
    EXPECT_EQ(UIAutomationTarget::exactWindow(exactWindow()).pinningFocusedElement(focusedField()),
              UIAutomationTarget::exactWindow(exactWindow(focusedField())));
    FocusedElementIdentity outside = focusedField();
    outside.frame = platform::Rect(0, 0, 10, 10);
    EXPECT_EQ(thrown<TovikError>(
                  [&] { UIAutomationTarget::exactWindow(exactWindow()).pinningFocusedElement(outside); }),
              invalidTarget("The focused element frame is outside the exact target window bounds."));
    EXPECT_EQ(thrown<TovikError>(
                  [] { UIAutomationTarget::process(pinnedProcess()).pinningFocusedElement(focusedField()); }),
              invalidTarget("Focused-element keyboard pinning requires an exact-window receipt"));
}

TEST(UIAutomationTargetTest, RecordsCodeMemberwiseAndDecodeUnchecked) {
    platform::testing::expectJsonEquals(
        json::encode(pinnedProcess(), json::CoderOptions::plain()),
        R"({"processIdentifier":812,"identity":{"processIdentifier":812,"processStartIdentity":777}})");
    platform::testing::expectJsonEquals(json::encode(Process(9, std::nullopt), json::CoderOptions::plain()),
                                        R"({"processIdentifier":9})");
    // A receipt naming another pid and bounds that disagree with the capture are taken as they come.
    const auto process = json::decode<Process>(
        R"({"processIdentifier":1,"identity":{"processIdentifier":2,"processStartIdentity":3},"extra":0})",
        json::CoderOptions::plain());
    EXPECT_EQ(process.identity()->processIdentifier, 2);
    EXPECT_EQ(
        json::decode<Process>(R"({"processIdentifier":1,"identity":null})", json::CoderOptions::plain()),
        Process(1, std::nullopt));
    const auto window = json::decode<ExactWindow>(
        R"({"identity":{"windowID":4711,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":777,
            "capturedBounds":[[0,0],[1,1]]},"bounds":[[100,200],[800,600]],"focusedElement":null})",
        json::CoderOptions::plain());
    EXPECT_EQ(window.bounds(), kWindowBounds);
    EXPECT_EQ(window.identity().capturedBounds, platform::Rect(0, 0, 1, 1));

    const ExactWindow focused = exactWindow(focusedField());
    EXPECT_EQ(json::decode<ExactWindow>(json::encode(focused, json::CoderOptions::plain()),
                                        json::CoderOptions::plain()),
              focused);
    EXPECT_THROW(json::decode<ExactWindow>(R"({"bounds":[[0,0],[1,1]]})", json::CoderOptions::plain()),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
