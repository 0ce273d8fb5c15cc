#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/ElementDetection/ManualDetectionClock.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kInsertUntitled = 101;
constexpr std::uint32_t kInsertScratch = 202;
const std::string kInsertPrior = "Hello from the demo desktop";
const std::string kInsertPending = "Cmd+V may still be pending. The previous clipboard was not restored.";
const std::string kInsertPendingHint =
    "Inspect the exact receiver before another input; do not repeat the insertion blindly.";

// What happens to a receiver while its paste stands, named for the trace.
struct ReceiverRoute {
    std::string name;
    std::function<void()> meanwhile;
};

// The demo desktop (Notes in front, its field `greeting` focused with "Hello world" and the
// caret at its end, the general pasteboard holding one text item) and a facade whose hot-key
// service reaches it as the host's does, except that holds are recorded. Each insertion runs in
// a paste transaction on a lock file of the test's own; the verification poll's clock moves only
// by its sleeps, each of which first runs the test's `duringPoll`.
class LiteralInsertTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        greeting = desktop.element(notes, "greeting");
        ASSERT_TRUE(greeting);
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced, UIInputPolicy::currentBehavior(), nullptr, nullptr,
            nullptr, nullptr,
            [this](const HotkeyServiceFactoryContext& context) {
                return std::make_shared<HotkeyService>(
                    UIInputPolicy::currentBehavior(), std::make_shared<ActionInputDriver>(),
                    HotkeyService::FocusedTextHotkey{}, HotkeyService::PostEventAccessEvaluator{},
                    HotkeyService::EventPoster{}, HotkeyService::ForegroundEventPoster{},
                    HotkeyService::FrontmostApplicationResolver{},
                    HotkeyService::RunningApplicationResolver{}, context.processStartIdentityProvider,
                    HotkeyService::ClipboardChangeCountProvider{},
                    [this](std::uint64_t nanoseconds) { holds.push_back(nanoseconds); },
                    HotkeyService::HeldInterEventDelay{}, HotkeyService::BackgroundWindowPreparer{},
                    context.desktopOperationExecutor, context.operationFinalizer);
            },
            std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, coordinator);
        facade->setLiteralInsertPollTiming(
            UIAutomationService::LiteralInsertPollTiming{[this] { return pollStart + pollElapsed; },
                                                         [this](std::chrono::nanoseconds duration) {
                                                             ++sleeps;
                                                             if (duringPoll)
                                                                 duringPoll(sleeps);
                                                             pollElapsed += duration;
                                                         }});
        // The detached reads never time out here: a read of 65,000 characters on a loaded machine
        // must not pass for a focus that moved.
        facade->setDetachedReadClock(readClock);
        clipboard = std::make_shared<ClipboardService>(platform::pasteboard::server()->general(), 10'485'760);
    }

    // The window as an observation pins it, with the receipt of its focused `receiver`.
    static UIAutomationTarget::ExactWindow exactWindow(std::uint32_t window, std::int32_t pid,
                                                       const platform::ax::ElementRef& receiver) {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(window);
        EXPECT_TRUE(identity && identity->capturedBounds);
        const auto snapshot = DetachedExactWindowFocusReader::read(receiver, pid, std::nullopt);
        EXPECT_TRUE(snapshot.has_value());
        return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds,
                                               DetachedAXMutationReader::identity(*snapshot));
    }
    UIAutomationTarget::ExactWindow untitled() const {
        return exactWindow(kInsertUntitled, notes, *greeting);
    }

    LiteralInsertResult insert(const std::string& text) { return insertInto(text, untitled()); }
    LiteralInsertResult insertInto(const std::string& text, const UIAutomationTarget::ExactWindow& target) {
        return platform::MainActor::run([&] {
            return ClipboardPasteTransactionGate::withExclusiveTransaction(
                lock.path("Tovik/clipboard-paste-transaction.lock"), 15s,
                heldLockClock(),
                ClipboardPasteTransactionGate::defaultRetrySleep(), [&] {
                    return facade->literalInsert(text, target, clipboard, [this] {
                        ++checks;
                        if (duringCheck)
                            duringCheck(checks);
                    });
                });
        });
    }
    // The refusal an insertion throws.
    std::string refusalOf(const std::string& text,
                          const std::optional<UIAutomationTarget::ExactWindow>& target = {}) {
        try {
            (void)insertInto(text, target ? *target : untitled());
            ADD_FAILURE() << "answered";
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::targetUnavailable);
            return failure.message();
        }
        return {};
    }

    // Edits the greeting as the user would, from a thread of the test's own: it may be called from
    // a pause of the facade's poll, on the main actor, where nothing asks an application anything.
    void setGreeting(const std::string& text, std::int64_t caret) {
        const auto ax = platform::ax::backend();
        const auto written = platform::Task<std::pair<std::int32_t, std::int32_t>>::detached([&] {
                                 return std::pair{
                                     ax->setAttributeValue(*greeting, "AXValue", platform::Value::string(text)),
                                     ax->setAttributeValue(
                                         *greeting, "AXSelectedTextRange",
                                         platform::Value::box(platform::ValueBox::range({caret, 0})))};
                             }).value();
        ASSERT_EQ(written, (std::pair<std::int32_t, std::int32_t>{0, 0}));
    }
    std::string greetingText() const { return desktop.text(notes, "greeting").value_or("<none>"); }
    std::optional<std::string> clipboardText() const {
        return platform::pasteboard::server()->general()->string("public.utf8-plain-text");
    }
    std::int64_t changeCount() const { return platform::pasteboard::server()->general()->changeCount(); }
    // Whether a routed left mouse-down reached the window (as a background preparation's
    // title-bar click does).
    bool mouseDownReached(std::uint32_t window) const {
        const auto log = desktop.windowEventLog(window);
        return std::any_of(log.begin(), log.end(), [](const platform::sim::Desktop::RoutedEvent& event) {
            return event.type == platform::cg::EventType::leftMouseDown;
        });
    }
    void pasteNever() {
        desktop.setPasteBehaviour(notes, {.kind = platform::sim::Desktop::PasteBehaviour::Kind::never});
    }
    // An insertion of " again" into the greeting whose paste was never seen: left reserved, with
    // its payload on the clipboard.
    void insertUnverified() {
        setGreeting("Hello world", 11);
        pollElapsed = {};
        const LiteralInsertResult result = insert(" again");
        EXPECT_EQ(result.consumption, "unverified");
        EXPECT_EQ(result.clipboard_ownership, "reserved");
        EXPECT_EQ(clipboardText(), " again");
    }
    // The next clipboard write of any client: "admitted" (its write made, and `before` the
    // clipboard it found before writing), or its refusal.
    std::string nextWrite(std::optional<std::string>* before = nullptr) {
        try {
            return platform::MainActor::run([&] {
                return ClipboardPasteTransactionGate::withExclusiveTransaction(
                    lock.path("Tovik/clipboard-paste-transaction.lock"), 15s,
                    heldLockClock(), ClipboardPasteTransactionGate::defaultRetrySleep(),
                    [&] {
                        if (before)
                            *before = clipboardText();
                        (void)clipboard->setActionResult(ClipboardWriteRequest{
                            ClipboardWriteRequest::textRepresentations(platform::bytesOf("next")), std::nullopt,
                            false});
                        return std::string("admitted");
                    });
            });
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.message();
        }
    }
    std::string unresolved() const {
        return "A previous clipboard paste to process " + std::to_string(notes) + ", window 101 remains unresolved.";
    }

    // An insertion whose edit the poll observed: the prior clipboard back, the reservation
    // released, the receiver to be observed afresh, the chord held 50 ms.
    void expectObservedAndRestored(const LiteralInsertResult& result, std::int32_t pid,
                                   std::uint32_t window) const {
        EXPECT_EQ(result.outcome, "completed");
        EXPECT_EQ(result.consumption, "observed");
        EXPECT_TRUE(result.clipboard_changed);
        EXPECT_EQ(result.clipboard_cleanup, "restored");
        EXPECT_EQ(result.clipboard_ownership, "released");
        EXPECT_TRUE(result.requires_fresh_observation);
        EXPECT_EQ(result.error, std::nullopt);
        ASSERT_TRUE(result.target_receipt().has_value());
        EXPECT_EQ(result.target_receipt()->pid(), pid);
        EXPECT_EQ(result.target_receipt()->window_id(), window);
        EXPECT_EQ(clipboardText(), kInsertPrior);
        EXPECT_EQ(holds, std::vector<std::uint64_t>{50'000'000});
    }

    static void expectError(const LiteralInsertResult& result, const std::string& code,
                            const std::string& message,
                            const std::optional<std::string>& hint = std::nullopt) {
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code(), code);
        EXPECT_EQ(result.error->message(), message);
        EXPECT_EQ(result.error->hint, hint);
    }

    // The gate's watch of a standing paste looks only when told, and a receiver's time to paste
    // passes only when the test says.
    testing::HeldPendingPasteTiming pasteTiming;
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    // The background preparation's and the hot-key driver's detached reads never meet a
    // real-clock deadline; a read left behind ends before the desktop goes away.
    testing::HeldDetachedReads detachedReads;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::optional<platform::ax::ElementRef> greeting;
    platform::testing::TempDir storage;
    platform::testing::TempDir lanes;
    platform::testing::TempDir lock;
    // The lane and paste-lock waits never meet a real deadline: a starved machine that gets to a
    // free lock late must not pass for one somebody holds.
    const platform::ContinuousClock::time_point heldLockInstant = platform::ContinuousClock::now();
    std::function<platform::ContinuousClock::time_point()> heldLockClock() const {
        return [instant = heldLockInstant] { return instant; };
    }
    DesktopOperationLaneCoordinator coordinator{lanes.path(), std::chrono::seconds(15), heldLockClock()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    std::shared_ptr<UIAutomationService> facade;
    const std::shared_ptr<ManualDetectionClock> readClock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<ClipboardService> clipboard;
    std::vector<std::uint64_t> holds;
    const platform::ContinuousClock::time_point pollStart = platform::ContinuousClock::now();
    std::chrono::nanoseconds pollElapsed{0};
    std::int64_t sleeps = 0;
    std::int64_t checks = 0;
    std::function<void(std::int64_t)> duringPoll;
    std::function<void(std::int64_t)> duringCheck;
};

TEST_F(LiteralInsertTest, ThePasteLandsAtTheSelectionAndIsObservedThenThePriorClipboardComesBack) {
    struct Row {
        std::string name;
        std::int64_t location;
        std::int64_t length;
        std::string text;
        std::string expected;
    };
    const std::vector<Row> rows{
        {"at the caret", 11, 0, " again", "Hello world again"},
        {"over the whole text", 0, 11, "Hi", "Hi"},
        {"over a word", 6, 5, "there", "Hello there"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setGreeting("Hello world", row.location);
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *greeting, "AXSelectedTextRange",
                      platform::Value::box(platform::ValueBox::range({row.location, row.length}))),
                  0);
        holds.clear();
        const LiteralInsertResult result = insert(row.text);
        EXPECT_EQ(greetingText(), row.expected);
        expectObservedAndRestored(result, notes, kInsertUntitled);
    }
}

TEST_F(LiteralInsertTest,
       AReceiverThatShowsTheEditOnTheThirdReadCompletesAndOneThatNeverDoesKeepsThePayload) {
    pasteNever();
    std::optional<std::string> heldDuringPoll;
    duringPoll = [&](std::int64_t sleep) {
        heldDuringPoll = clipboardText();
        if (sleep == 2)
            setGreeting("Hello world again", 17);
    };
    const LiteralInsertResult late = insert(" again");
    EXPECT_EQ(sleeps, 2) << "observed on the third read";
    EXPECT_EQ(heldDuringPoll, " again");
    EXPECT_EQ(late.outcome, "completed");
    EXPECT_EQ(late.consumption, "observed");
    EXPECT_EQ(late.clipboard_cleanup, "restored");
    EXPECT_EQ(late.clipboard_ownership, "released");
    EXPECT_EQ(late.error, std::nullopt);
    EXPECT_EQ(clipboardText(), kInsertPrior);

    // Never shown: the poll gives up after 2 s of its own clock, the paste stays reserved and
    // its payload stays for the receiver.
    setGreeting("Hello world", 11);
    duringPoll = {};
    sleeps = 0;
    pollElapsed = {};
    const LiteralInsertResult never = insert(" again");
    EXPECT_EQ(sleeps, 100);
    EXPECT_EQ(never.outcome, "unknown");
    EXPECT_EQ(never.consumption, "unverified");
    EXPECT_TRUE(never.clipboard_changed);
    EXPECT_EQ(never.clipboard_cleanup, "retained_unverified");
    EXPECT_EQ(never.clipboard_ownership, "reserved");
    EXPECT_TRUE(never.requires_fresh_observation);
    expectError(never, "INSERTION_UNVERIFIED", kInsertPending, kInsertPendingHint);
    EXPECT_EQ(clipboardText(), " again");

    // The receiver reads the paste late: the next transaction learns it from the release check
    // and is admitted at once, without a single retry on its scripted clock.
    setGreeting("Hello world again", 17);
    std::int64_t retries = 0;
    const auto admittedAt = platform::ContinuousClock::now();
    const bool admitted = platform::MainActor::run([&] {
        return ClipboardPasteTransactionGate::withExclusiveTransaction(
            lock.path("Tovik/clipboard-paste-transaction.lock"), 15s,
            [&] { return admittedAt + retries * 10ms; }, [&] { ++retries; },
            [] { return !ClipboardPasteTransactionGate::hasUnresolvedPaste(); });
    });
    EXPECT_TRUE(admitted);
    EXPECT_EQ(retries, 0);
    // Nothing newer was written: releasing the reservation put the user's clipboard back.
    EXPECT_EQ(clipboardText(), kInsertPrior);
}

// A paste left reserved because its edit was never seen keeps the user's clipboard with it. The
// next transaction frees it once it is settled one way or another, and only then: the receiver
// shows the edit or quits (the user's clipboard comes back), or the user copies something (their
// copy stays). While none of this happened, every transaction is refused.
TEST_F(LiteralInsertTest, AnUnverifiedPasteIsFreedOnceSettledAndTheUsersClipboardComesBackUnlessNewer) {
    pasteNever();
    const auto nextTransaction = [this]() -> std::string {
        try {
            return platform::MainActor::run([&] {
                return ClipboardPasteTransactionGate::withExclusiveTransaction(
                    lock.path("Tovik/clipboard-paste-transaction.lock"), 15s,
                    heldLockClock(), ClipboardPasteTransactionGate::defaultRetrySleep(),
                    [] { return ClipboardPasteTransactionGate::hasUnresolvedPaste() ? "reserved" : "admitted"; });
            });
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.message();
        }
    };

    insertUnverified();
    EXPECT_EQ(nextTransaction(), unresolved());
    EXPECT_EQ(clipboardText(), " again") << "the payload stays while the paste may be pending";
    desktop.setClipboard("copied by the user");
    EXPECT_EQ(nextTransaction(), "admitted");
    EXPECT_EQ(clipboardText(), "copied by the user");

    desktop.setClipboard(kInsertPrior);
    insertUnverified();
    setGreeting("Hello world again", 17);
    EXPECT_EQ(nextTransaction(), "admitted");
    EXPECT_EQ(clipboardText(), kInsertPrior);

    insertUnverified();
    desktop.quit(notes);
    EXPECT_EQ(nextTransaction(), "admitted");
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextTransaction(), "admitted");
}

// A reservation never outlives its reason. With the payload still on the clipboard it ends, the
// user's clipboard back before anything else is written, once the receiver pasted late and its
// field was edited since (the proof of the exact edit can never come then), once its field was
// edited at all (a keystroke after the paste key is handled after it), or once it has had its
// time and answers a read without having pasted. Until one of these, the reservation stands, so
// that a late paste still finds the payload.
TEST_F(LiteralInsertTest, AReservationEndsOnceTheReceiverPastedAndWasEditedOrHadItsTime) {
    pasteNever();
    const std::vector<ReceiverRoute> rows{
        {"a late paste, then the field typed into",
         [&] {
             setGreeting("Hello world again", 17);
             setGreeting("Hello world again!", 18);
         }},
        {"no paste, the field typed into", [&] { setGreeting("Hello world!", 12); }},
        {"no paste, the receiver's time passed", [&] { pasteTiming.passReceiversTime(); }},
    };
    for (const ReceiverRoute& row : rows) {
        SCOPED_TRACE(row.name);
        insertUnverified();
        EXPECT_EQ(nextWrite(), unresolved()) << "the paste may still be pending";
        EXPECT_EQ(clipboardText(), " again");
        row.meanwhile();
        // The watch's next look: the user's clipboard back before any write.
        ClipboardPasteTransactionGate::settlePendingPaste();
        EXPECT_EQ(clipboardText(), kInsertPrior);
        std::optional<std::string> before;
        EXPECT_EQ(nextWrite(&before), "admitted");
        EXPECT_EQ(before, kInsertPrior);
        EXPECT_EQ(clipboardText(), "next");
        desktop.setClipboard(kInsertPrior);
    }

    // Just short of its time, with its field as it was, the receiver keeps the payload.
    insertUnverified();
    pasteTiming.deadlines->advance(ClipboardPasteTransactionGate::receiverPasteTime - 1ms);
    ClipboardPasteTransactionGate::settlePendingPaste();
    EXPECT_EQ(clipboardText(), " again");
    EXPECT_EQ(nextWrite(), unresolved());
}

// A receiver still busy after its time (the usual cause of a late paste) does not answer a read of
// its field, and so keeps the payload: its paste may still come. Once it answers, unchanged, the
// user's clipboard comes back.
TEST_F(LiteralInsertTest, AReceiverStillBusyAfterItsTimeKeepsThePayloadUntilItAnswers) {
    pasteNever();
    insertUnverified();
    pasteTiming.passReceiversTime();
    desktop.setHung(notes, true);
    // The look's read waits for the busy receiver until its budget has passed.
    std::thread budget([&] {
        desktop.waitUntilBlocked(notes, 1);
        readClock->advance(1s);
    });
    ClipboardPasteTransactionGate::settlePendingPaste();
    budget.join();
    EXPECT_EQ(clipboardText(), " again");
    desktop.setHung(notes, false);
    ClipboardPasteTransactionGate::settlePendingPaste();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
}

// The receiver's end gives the clipboard back at once: the workspace's word of it is enough, and
// nothing has to be written for the user's clipboard to come back.
TEST_F(LiteralInsertTest, AReceiverThatQuitsGivesTheClipboardBackAtOnce) {
    pasteNever();
    insertUnverified();
    desktop.quit(notes);
    desktop.waitForDeliveries();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
}

// A receiver that quits and is relaunched at once, the new process taking its pid before the
// workspace's word of the end arrives, still gives the clipboard back: the pid names another
// generation.
TEST_F(LiteralInsertTest, AReceiverRelaunchedAtItsOwnPidGivesTheClipboardBackAtOnce) {
    pasteNever();
    insertUnverified();
    platform::sim::Desktop::AppSpec relaunched;
    relaunched.pid = notes;
    relaunched.name = "Notes";
    desktop.quit(notes);
    ASSERT_EQ(desktop.launch(relaunched), notes);
    desktop.waitForDeliveries();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
}

// A receiver whose field can no longer be read (the focus moved away, the window closed) keeps the
// payload until it has had its time, and then as long as it answers nothing (a receiver still
// busy with the paste key); once it answers after its time, the user's clipboard comes back.
TEST_F(LiteralInsertTest, AReceiverWhoseFieldIsGoneGivesTheClipboardBackOnceItHadItsTimeAndAnswers) {
    pasteNever();
    const std::vector<ReceiverRoute> rows{
        {"the focus moved to the note", [&] { desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt); }},
        {"the window closed", [&] { desktop.closeWindow(kInsertUntitled); }},
    };
    for (const ReceiverRoute& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.setFocusedElement(*greeting, platform::Range{11, 0});
        insertUnverified();
        row.meanwhile();
        ClipboardPasteTransactionGate::settlePendingPaste();
        EXPECT_EQ(clipboardText(), " again") << "not yet its time";
        pasteTiming.passReceiversTime();
        // Busy: every message to it outlasts its time-out.
        desktop.setLatency(notes, 1s);
        ClipboardPasteTransactionGate::settlePendingPaste();
        EXPECT_EQ(clipboardText(), " again") << "it answers nothing";
        EXPECT_EQ(nextWrite(), unresolved());
        desktop.setLatency(notes, 0s);
        ClipboardPasteTransactionGate::settlePendingPaste();
        EXPECT_EQ(clipboardText(), kInsertPrior);
        EXPECT_EQ(nextWrite(), "admitted");
        desktop.setClipboard(kInsertPrior);
    }
}

// The host's stop lets go of the reservation it left standing and gives the user's clipboard
// back, unless somebody copied something since; a host killed instead leaves the user's
// clipboard beside the lock for the next one.
TEST_F(LiteralInsertTest, TheHostsStopOrTheNextHostAfterAKillGivesTheClipboardBack) {
    pasteNever();
    insertUnverified();
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");

    desktop.setClipboard(kInsertPrior);
    insertUnverified();
    desktop.setClipboard("copied by the user");
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(clipboardText(), "copied by the user");
    EXPECT_EQ(nextWrite(), "admitted");

    // A host killed with its paste standing: the next host finds the user's clipboard kept beside
    // the lock and puts it back once the receiver has had its time.
    platform::sim::Desktop::AppSpec hostApp;
    hostApp.name = "Host";
    const std::int32_t host = desktop.launch(hostApp);
    desktop.setCurrentProcess(host);
    desktop.setClipboard(kInsertPrior);
    insertUnverified();
    ClipboardPasteTransactionGate::forgetPendingPaste();
    desktop.quit(host);
    EXPECT_EQ(nextWrite(), unresolved()) << "not yet the receiver's time";
    pasteTiming.passReceiversTime();
    std::optional<std::string> before;
    EXPECT_EQ(nextWrite(&before), "admitted");
    EXPECT_EQ(before, kInsertPrior);
}

TEST_F(LiteralInsertTest, ACopyByTheUserDuringThePollStopsItAndTheNewerClipboardStays) {
    pasteNever();
    duringPoll = [&](std::int64_t) { desktop.setClipboard("copied by the user"); };
    const LiteralInsertResult result = insert(" again");
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(result.consumption, "unverified");
    EXPECT_EQ(result.clipboard_cleanup, "preserved_newer_contents");
    expectError(result, "INSERTION_UNVERIFIED", kInsertPending, kInsertPendingHint);
    EXPECT_EQ(clipboardText(), "copied by the user");
}

// The user's clipboard never comes back empty: whatever representation the pasteboard refuses
// (one of the user's, or the payload's own type, which the user's text shares), the others come
// back byte for byte and the result names what stayed out.
TEST_F(LiteralInsertTest, ARefusedRepresentationNeverCostsTheUserTheRestOfTheirClipboard) {
    using platform::pasteboard::PasteboardItem;
    const PasteboardItem textAndHtml({{"public.utf8-plain-text", platform::bytesOf(kInsertPrior)},
                                      {"public.html", platform::bytesOf("<p>Hello</p>")}});
    const std::string refusal = "Failed to write to clipboard: Unable to restore the prior clipboard items: the "
                                "pasteboard refused ";
    struct Row {
        std::string name;
        std::string refused;
        std::string outcome;
        std::string cleanup;
        std::string code;
        std::optional<std::string> cause;
        std::vector<PasteboardItem> after;
        std::string greeting;
    };
    const std::vector<Row> rows{
        {"the user's HTML", "public.html", "completed", "failed", "CLIPBOARD_CLEANUP_FAILED",
         refusal + "public.html (item 1); the rest was put back",
         {PasteboardItem({{"public.utf8-plain-text", platform::bytesOf(kInsertPrior)}})}, "Hello world again"},
        {"the payload's plain text", "public.plain-text", "refused", "restored", "LITERAL_INSERT_FAILED",
         std::nullopt, {textAndHtml}, "Hello world"},
        {"the payload's string type, the user's text too", "public.utf8-plain-text", "refused", "failed",
         "LITERAL_INSERT_FAILED",
         "restoring the prior clipboard: " + refusal + "public.utf8-plain-text (item 1); the rest was put back",
         {PasteboardItem({{"public.html", platform::bytesOf("<p>Hello</p>")}})}, "Hello world"},
    };
    const auto general = desktop.pasteboards()->simulated(platform::pasteboard::generalPasteboardName);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setGreeting("Hello world", 11);
        general->setFaults({});
        general->clearContents();
        ASSERT_TRUE(general->writeItems({textAndHtml}));
        general->setFaults({.refusedTypes = {row.refused}});
        const LiteralInsertResult result = insert(" again");
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_TRUE(result.clipboard_changed);
        EXPECT_EQ(result.clipboard_cleanup, row.cleanup);
        EXPECT_EQ(result.clipboard_ownership, "released");
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->code(), row.code);
        EXPECT_EQ(result.error->cause, row.cause);
        EXPECT_EQ(general->items(), row.after);
        EXPECT_EQ(greetingText(), row.greeting);
    }
    general->setFaults({});
}

TEST_F(LiteralInsertTest, TheActivityCheckEndsTheAttemptWhereItFails) {
    const std::int64_t before = changeCount();
    // Before the write (its third call): nothing reached the clipboard, so the check's failure
    // is thrown as a refusal.
    duringCheck = [](std::int64_t call) {
        if (call == 3)
            throw platform::CancellationError();
    };
    EXPECT_EQ(refusalOf(" again"), platform::CancellationError().localizedDescription());
    EXPECT_EQ(changeCount(), before);

    // Between the write and the chord (its fourth call): nothing was sent, the prior clipboard
    // comes back and the result says so.
    checks = 0;
    duringCheck = [](std::int64_t call) {
        if (call == 4)
            throw platform::CancellationError();
    };
    const LiteralInsertResult result = insert(" again");
    EXPECT_EQ(result.outcome, "refused");
    EXPECT_TRUE(result.clipboard_changed);
    EXPECT_EQ(result.clipboard_cleanup, "restored");
    EXPECT_FALSE(result.requires_fresh_observation);
    expectError(result, "LITERAL_INSERT_FAILED", platform::CancellationError().localizedDescription());
    EXPECT_EQ(greetingText(), "Hello world");
    EXPECT_EQ(clipboardText(), kInsertPrior);
}

TEST_F(LiteralInsertTest,
       AnAppThatLosesTheFrontBeforeTheKeyDownIsRefusedAndOneInTheBackgroundHasItsWindowPrepared) {
    // Frontmost at the start, the viewer comes forward while the chord is checked.
    duringCheck = [this](std::int64_t call) {
        if (call == 5)
            desktop.activate(viewer);
    };
    const LiteralInsertResult refused = insert(" again");
    EXPECT_EQ(refused.outcome, "refused");
    EXPECT_EQ(refused.clipboard_cleanup, "restored");
    EXPECT_EQ(refused.clipboard_ownership, "released");
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->message(),
              "The exact receiving app is no longer active; observe it before another insertion.");
    EXPECT_EQ(greetingText(), "Hello world") << "V was never pressed";
    EXPECT_EQ(clipboardText(), kInsertPrior);

    // In the background from the start: the chord asks for the window to be prepared instead of
    // refusing the app for being inactive. This scene's window chrome cannot be proven blank, so
    // the preparation refuses before any key and the prior clipboard comes back.
    duringCheck = {};
    const LiteralInsertResult background = insert(" again");
    EXPECT_EQ(background.outcome, "refused");
    ASSERT_TRUE(background.error.has_value());
    EXPECT_EQ(
        background.error->message(),
        "Cannot prove a blank, unchanged standard-window chrome point for background keyboard preparation.");
    EXPECT_EQ(background.clipboard_cleanup, "restored");
    EXPECT_EQ(greetingText(), "Hello world");
    EXPECT_EQ(clipboardText(), kInsertPrior);
}

// Viewer stays behind Notes with Scratch's editor focused: the chord prepares Scratch (its
// activation record and a title-bar click) without bringing Viewer forward, Command-V pastes into
// the editor, and the read-back poll observes the edit at its first read, so the prior clipboard
// comes back and the reservation is released.
TEST_F(LiteralInsertTest, AnInsertIntoABackgroundAppIsPastedIntoItsPreparedWindowAndObservedByThePoll) {
    const auto scratchText = desktop.element(viewer, "scratchText");
    ASSERT_TRUE(scratchText.has_value());
    ASSERT_EQ(
        platform::ax::backend()->setAttributeValue(*scratchText, "AXValue", platform::Value::string("Draft")),
        0);
    desktop.setFocusedElement(*scratchText, platform::Range{5, 0});
    desktop.activate(notes);
    const std::int64_t before = changeCount();

    const LiteralInsertResult result =
        insertInto(" notes", exactWindow(kInsertScratch, viewer, *scratchText));
    EXPECT_EQ(desktop.text(viewer, "scratchText"), "Draft notes");
    EXPECT_EQ(desktop.frontmostPid(), notes);
    EXPECT_EQ(sleeps, 0) << "observed at the poll's first read";
    expectObservedAndRestored(result, viewer, kInsertScratch);
    ASSERT_TRUE(result.native_outcome.has_value());
    EXPECT_EQ(result.native_outcome->state(), DesktopActionOutcome::State::dispatchedUnverified);
    // The activation record and the title-bar click before the key events.
    EXPECT_EQ(result.native_outcome->delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::composite,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    EXPECT_TRUE(mouseDownReached(kInsertScratch));
    EXPECT_GT(changeCount(), before);
}

TEST_F(LiteralInsertTest, InputsAndEditsBeyondTheLimitsAreRefusedBeforeTheClipboardIsTouched) {
    const std::string inputRefusal =
        "Literal insertion requires 1–8192 UTF-16 units and an exact focused receiver.";
    const auto target = untitled();
    const UIAutomationTarget::ExactWindow withoutReceipt(target.identity(), target.bounds(), std::nullopt);
    std::string emoji;
    for (int i = 0; i < 4097; ++i)
        emoji += "\U0001F600";
    const std::int64_t before = changeCount();
    EXPECT_EQ(refusalOf(std::string(8193, 'a')), inputRefusal);
    EXPECT_EQ(refusalOf(""), inputRefusal);
    EXPECT_EQ(refusalOf(emoji), inputRefusal);
    EXPECT_EQ(refusalOf("a", withoutReceipt), inputRefusal);
    EXPECT_EQ(checks, 0) << "refused before anything else";

    setGreeting(std::string(65'000, 'a'), 65'000);
    EXPECT_EQ(refusalOf(std::string(600, 'b')),
              "The intended edit exceeds the complete text verification limit.");
    EXPECT_EQ(changeCount(), before);
}


} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation
