#pragma once

// The demo desktop and a facade whose literal inserts the tests of inserting, settling and ending a
// paste drive alike.

#include <gtest/gtest.h>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "Platform/Desktop/InputGate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <set>
#include <utility>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGating.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+Keyboard.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::facade_literal_insert_tests {

using namespace std::chrono_literals;

constexpr std::uint32_t kInsertUntitled = 101;
constexpr std::uint32_t kInsertScratch = 202;
const std::string kInsertPrior = "Hello from the demo desktop";
// The V of Cmd+V.
constexpr std::int64_t kInsertVKeyCode = 9;
const std::string kInsertPending =
    "Cmd+V may still be pending. The clipboard holds the inserted text until the receiver shows it pasted or quits, "
    "which brings the previous clipboard back, or until something newer is copied or 60 s have passed, which sets "
    "the previous clipboard aside beside the paste lock file.";
const std::string kInsertPendingHint =
    "Until then clipboard writes, inserts and input into this application are refused; inspect the exact receiver "
    "before another input, and do not repeat the insertion blindly.";
// How a standing paste ends, as its refusals tell it.
const std::string kInsertStandingEnds =
    "The paste ends once its receiver shows the pasted text where it was meant (as it is, or with its letter case, "
    "spaces, quotes or number format changed), the receiving process ends or something newer is copied to the "
    "clipboard, and at the latest 60 s after its paste key.";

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
        environment.set("XDG_RUNTIME_DIR", runtime.path());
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
                    [this](const platform::cg::Event& event, std::int32_t pid) {
                        if (beforePost)
                            beforePost(event);
                        // Delivered as the service's own gate would, with nothing more to prove.
                        (void)platform::cg::InputGate::process(
                            pid, platform::cg::InputGate::ProcessPost::privateElsePublic,
                            [](const platform::cg::Event&) { return std::optional<std::string>{}; }, nullptr)
                            .post(event);
                    },
                    HotkeyService::ForegroundEventPoster{},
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
        // The host's own check of a paste an earlier host left standing, as the host sets it.
        ClipboardPasteTransactionGate::setPastedFieldCheck(facade->pastedFieldCheck());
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

    // A snapshot of the store that recorded `target`'s receipt as its window's focus and holds no
    // element of it: the receipt alone proves the receiver, as the insertions here mean.
    std::string snapshotOf(const UIAutomationTarget::ExactWindow& target) {
        const std::string id = snapshots->createSnapshot();
        ElementDetectionResult result =
            testing::exactWindowSnapshot(id, {"Notes", "com.example.Notes", "Untitled", target.identity(), target.bounds()});
        result.metadata.windowContext = result.metadata.windowContext->replacingFocusedElement(target.focusedElement());
        snapshots->storeDetectionResult(id, result);
        return id;
    }

    LiteralInsertResult insert(const std::string& text) { return insertInto(text, untitled()); }
    LiteralInsertResult insertInto(const std::string& text, const UIAutomationTarget::ExactWindow& target) {
        return platform::MainActor::run([&] {
            return facade->literalInsert(text, target, namedSnapshot ? *namedSnapshot : snapshotOf(target), clipboard,
                                         pasteGate, [this] {
                ++checks;
                if (duringCheck)
                    duringCheck(checks);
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
    // The greeting holding `text` with `length` units selected from `location`.
    void setGreetingSelected(const std::string& text, std::int64_t location, std::int64_t length) {
        setGreeting(text, location);
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                      *greeting, "AXSelectedTextRange",
                      platform::Value::box(platform::ValueBox::range({location, length}))),
                  0);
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
    // Notes takes its paste keys and handles them only when the test lands them, answering every
    // read meanwhile: a receiver whose key queue is behind. Its paste reads the clipboard when it
    // lands.
    void holdPastes(platform::sim::Desktop::PasteBehaviour::Change change = {}) {
        desktop.setPasteBehaviour(notes, {.kind = platform::sim::Desktop::PasteBehaviour::Kind::afterDelay,
                                          .delay = std::chrono::nanoseconds(0),
                                          .change = change});
        desktop.pauseLaterWork();
        laterWorkHeld = true;
    }
    // The copies of the user's clipboard set aside beside the lock file, each as it reads.
    std::vector<std::string> setAsideClipboards() const {
        std::vector<std::string> kept;
        const platform::fs::UniqueFd directory = platform::fs::openDirectory(runtime.path());
        const std::string prefix =
            "clipboard-paste-transaction-" + *desktop.pasteboards()->privateScope() + ".prior.set-aside-";
        for (const std::string& name : platform::fs::listDirectory(directory.get(), runtime.path()))
            if (name.starts_with(prefix))
                kept.push_back(contentsOf(runtime.path() + "/" + name).value_or(""));
        return kept;
    }
    // Removes every copy set aside beside the lock file, so that the next case counts its own.
    void removeSetAsideClipboards() const {
        for (const std::string& name :
             platform::fs::listDirectory(platform::fs::openDirectory(runtime.path()).get(), runtime.path()))
            if (name.find(".set-aside-") != std::string::npos)
                (void)std::remove((runtime.path() + "/" + name).c_str());
    }
    // Forgets what a case left for the next: the copies set aside, this host's paste, the clipboard.
    void startTheNextCase() {
        removeSetAsideClipboards();
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        desktop.setClipboard(kInsertPrior);
    }
    // The watch's look past the bound of the paste it watches, which ends the paste and the watch.
    void watchLooksPastTheBound() {
        const std::optional<platform::Task<void>> watch = testing::ClipboardPasteGateTesting::pendingPasteWatch();
        ASSERT_TRUE(watch.has_value());
        // Asleep before the clock moves, so that its next look comes with this move.
        pasteTiming.polls->waitForSleeperAt(pasteTiming.polls->now() + pasteTiming.interval());
        pasteTiming.polls->advance(ClipboardPasteTransactionGate::standingPasteBound);
        watch->value();
    }
    // Whether a copy kept or set aside holds the user's clipboard of this scene.
    static bool holdsTheUsersClipboard(const std::string& copy) {
        return copy.find(platform::base64Encode(platform::bytesOf(kInsertPrior))) != std::string::npos;
    }

    void releaseLaterWork() {
        if (laterWorkHeld)
            desktop.resumeLaterWork();
        laterWorkHeld = false;
    }
    // Lets the held key be handled, and waits until its paste has landed in the field (when one
    // was sent); keys that come after it are held again.
    void landHeldPaste(bool sent = true) {
        const std::string before = greetingText();
        desktop.resumeLaterWork();
        // The paste is queued behind the hold just let go: it lands, so this ends.
        while (sent && greetingText() == before)
            std::this_thread::yield();
        desktop.pauseLaterWork();
    }
    // Notes quits and a new process of it takes its pid before the workspace's word of the end
    // arrives.
    void relaunchNotesAtItsPid() {
        platform::sim::Desktop::AppSpec relaunched;
        relaunched.pid = notes;
        relaunched.name = "Notes";
        desktop.quit(notes);
        ASSERT_EQ(desktop.launch(relaunched), notes);
        desktop.waitForDeliveries();
    }
    void TearDown() override {
        releaseLaterWork();
        ClipboardPasteTransactionGate::setPastedFieldCheck({});
    }

    // What a host killed at this moment leaves: the lock file, the copy beside it, and the
    // pasteboard as the pasteboard server keeps it.
    struct KilledHost {
        std::string record;
        std::optional<std::string> prior;
        platform::sim::SimPasteboard::Held board;
    };
    // The installed lock file, in the test's own temporary directory of the user: the one a host
    // that starts settles.
    std::string lockFile() const {
        return runtime.path() + "/clipboard-paste-transaction-" + *desktop.pasteboards()->privateScope() + ".lock";
    }
    std::string priorFile() const {
        return runtime.path() + "/clipboard-paste-transaction-" + *desktop.pasteboards()->privateScope() + ".prior";
    }
    static std::optional<std::string> contentsOf(const std::string& path) {
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
            return std::nullopt;
        std::ostringstream contents;
        contents << stream.rdbuf();
        return contents.str();
    }
    static void writeContents(const std::string& path, const std::string& contents) {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << contents;
    }
    std::shared_ptr<platform::sim::SimPasteboard> general() const {
        return desktop.pasteboards()->simulated(platform::pasteboard::generalPasteboardName);
    }
    // The record the lock file holds, as written; "" when it holds none.
    std::string recordInLockFile() const {
        return ClipboardPasteRecordFile::read(contentsOf(lockFile()).value_or("")).json;
    }
    KilledHost killedNow() const { return {contentsOf(lockFile()).value_or(""), contentsOf(priorFile()), general()->held()}; }
    // The next host of the same user on the same pasteboard, after a kill: nothing of the killed
    // host's memory, the files and the pasteboard as the kill left them; it starts.
    void nextHostAfter(const KilledHost& killed, const std::function<void()>& meanwhile = {}) {
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        writeContents(lockFile(), killed.record);
        if (killed.prior)
            writeContents(priorFile(), *killed.prior);
        else
            (void)std::remove(priorFile().c_str());
        general()->restore(killed.board);
        if (meanwhile)
            meanwhile();
        ClipboardPasteTransactionGate::resumeAbandonedPaste();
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
                    lockFile(), 15s,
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
        // The word and the native outcome say one thing: the change confirmed by the read-back.
        ASSERT_TRUE(result.native_outcome.has_value());
        EXPECT_EQ(result.native_outcome->state(), DesktopActionOutcome::State::confirmedChange);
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

    // An insertion refused before its key went down: nothing pasted, the user's clipboard back.
    void expectRefusedBeforeTheKey(const LiteralInsertResult& result, const std::string& message) const {
        EXPECT_EQ(result.outcome, "refused");
        EXPECT_EQ(result.clipboard_cleanup, "restored");
        EXPECT_EQ(result.clipboard_ownership, "released");
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->message(), message);
        EXPECT_EQ(greetingText(), "Hello world") << "V was never pressed";
        EXPECT_EQ(clipboardText(), kInsertPrior);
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
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    // The lane and paste-lock waits never meet a real deadline: a starved machine that gets to a
    // free lock late must not pass for one somebody holds.
    const platform::ContinuousClock::time_point heldLockInstant = platform::ContinuousClock::now();
    std::function<platform::ContinuousClock::time_point()> heldLockClock() const {
        return [instant = heldLockInstant] { return instant; };
    }
    DesktopOperationLaneCoordinator coordinator{lanes.path(), std::chrono::seconds(15), heldLockClock()};
    // Each insertion's paste transaction, on the test's lock file and the held clock.
    class HeldLockPasteGate final : public ClipboardPasteTransactionGating {
    public:
        explicit HeldLockPasteGate(const LiteralInsertTest& test) : test_(test) {}
        void withExclusiveTransaction(const std::function<void()>& operation) const override {
            ClipboardPasteTransactionGate::withExclusiveTransaction(test_.lockFile(), 15s, test_.heldLockClock(),
                                                                    ClipboardPasteTransactionGate::defaultRetrySleep(),
                                                                    operation);
        }

    private:
        const LiteralInsertTest& test_;
    };
    const HeldLockPasteGate pasteGate{*this};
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
    // Runs before each event the hot-key service posts to a process.
    std::function<void(const platform::cg::Event&)> beforePost;
    bool laterWorkHeld = false;
    // The snapshot the insertions name, when a test recorded one; otherwise each names one of
    // its own that holds the receipt alone.
    std::optional<std::string> namedSnapshot;
};

} // namespace tovik::automation::facade_literal_insert_tests
