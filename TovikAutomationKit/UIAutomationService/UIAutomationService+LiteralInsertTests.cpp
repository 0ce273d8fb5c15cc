#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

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
        ASSERT_NO_FATAL_FAILURE(setGreetingSelected("Hello world", row.location, row.length));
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
            lockFile(), 15s,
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
                    lockFile(), 15s,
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

// A reservation ends once the receiver's field shows exactly the edit its paste makes, and only
// then while the receiver lives: a field changed otherwise (the payload with anything after it
// included), or gone, says nothing of a paste key still queued.
TEST_F(LiteralInsertTest, AReservationEndsOnceTheFieldShowsThePayloadWhereItWasMeant) {
    pasteNever();
    const std::vector<ReceiverRoute> released{
        {"a late paste", [&] { setGreeting("Hello world again", 17); }},
    };
    for (const ReceiverRoute& row : released) {
        SCOPED_TRACE(row.name);
        insertUnverified();
        EXPECT_EQ(nextWrite(), unresolved()) << "the paste may still be pending";
        EXPECT_EQ(clipboardText(), " again");
        row.meanwhile();
        // The watch's next look: the user's clipboard back before any write.
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(clipboardText(), kInsertPrior);
        std::optional<std::string> before;
        EXPECT_EQ(nextWrite(&before), "admitted");
        EXPECT_EQ(before, kInsertPrior);
        EXPECT_EQ(clipboardText(), "next");
        desktop.setClipboard(kInsertPrior);
    }

    const std::vector<ReceiverRoute> standing{
        {"the payload, then the field typed into",
         [&] {
             setGreeting("Hello world again", 17);
             setGreeting("Hello world again!", 18);
         }},
        {"the field typed into before the paste", [&] { setGreeting("Hello world!", 12); }},
        {"the text before the insertion edited", [&] { setGreeting("Hi world again", 14); }},
        {"the focus moved to the note", [&] { desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt); }},
        {"the window closed", [&] { desktop.closeWindow(kInsertUntitled); }},
    };
    for (const ReceiverRoute& row : standing) {
        SCOPED_TRACE(row.name);
        desktop.setFocusedElement(*greeting, platform::Range{11, 0});
        insertUnverified();
        row.meanwhile();
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(clipboardText(), " again");
        EXPECT_EQ(nextWrite(), unresolved());
        // The user's copy lets it go: whatever the key pastes now is theirs.
        desktop.setClipboard("copied by the user");
        std::optional<std::string> before;
        EXPECT_EQ(nextWrite(&before), "admitted");
        EXPECT_EQ(before, "copied by the user");
        desktop.setClipboard(kInsertPrior);
    }
}

// While a paste of this host stands, its own input into the receiver is refused on every road
// that writes there (a value write, the payload typed again at the exact window, a key, a
// selection, a click), naming the paste and how it ends, during the insertion's own verification
// too: any of them could show the payload where it was meant without the key. The key lands after
// them and pastes the payload; the field then shows the edit, and the user's clipboard comes back.
TEST_F(LiteralInsertTest, WhileAPasteStandsThisHostsOwnInputIntoTheReceiverIsRefused) {
    holdPastes();
    const UIAutomationTarget::ExactWindow window = untitled();
    const ExactWindowKeyboardTarget keyboard{window.identity(), window.bounds(), *window.focusedElement()};
    const std::string snapshot = snapshots->createSnapshot();
    snapshots->storeDetectionResult(
        snapshot, testing::exactWindowSnapshot(snapshot, {"Notes", "", "Untitled", window.identity(), window.bounds()}));
    const std::string standing =
        "A clipboard paste to process " + std::to_string(notes) + ", window 101 may still be pending, so no input was sent to ";
    const std::string refusal = standing + "that process.";
    const std::string hint = kInsertStandingEnds + " Observe the receiver before another input.";
    // The refusal an input of this host meets; "sent" when it was not refused for the paste.
    const auto refusalOf = [&](const std::function<void()>& input) -> std::string {
        try {
            input();
        } catch (const tovik::DesktopActionFailure& failure) {
            if (failure.message().starts_with(standing)) {
                EXPECT_EQ(failure.hint(), hint);
                EXPECT_EQ(failure.outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
            }
            return failure.message();
        } catch (const platform::Error&) {
        }
        return "sent";
    };
    struct Writer {
        std::string name;
        std::function<void()> write;
        std::string refusal;
    };
    const std::vector<Writer> writers{
        {"an accessibility write of the edit",
         [&] { (void)facade->setValueWithOutcome("greeting", UIElementValue::string("Hello world again"), snapshot); },
         refusal},
        {"the payload typed at the exact window",
         [&] {
             (void)facade->typeActionsWithOutcome({TypeAction::text(" again")}, TypingCadence::fixed(0), std::nullopt,
                                                  keyboard);
         },
         refusal},
        {"Cmd+V pressed again", [&] { (void)facade->hotkeyWithOutcome("cmd,v", 50, keyboard); }, refusal},
        {"keys to the process", [&] { (void)facade->hotkeyWithOutcome("cmd,a", 50, notes); }, refusal},
        {"a selection", [&] { (void)facade->selectText("greeting", TextSelectionRequest{"world", std::nullopt, std::nullopt}, snapshot); },
         refusal},
        {"a click into the window",
         [&] {
             (void)facade->clickWithOutcome(ClickTarget::coordinates({window.bounds().midX(), window.bounds().midY()}),
                                            ClickType::single, snapshot,
                                            ExactWindowClickEvidence{window.identity(), window.bounds()}, true);
         },
         refusal},
        {"keys that name no receiver", [&] { (void)facade->hotkeyWithOutcome("cmd,v", 50); },
         standing + "a receiver this request does not name."},
    };
    // During the insertion's own verification, the payload typed again is refused too.
    std::optional<std::string> duringTheVerification;
    duringPoll = [&](std::int64_t sleep) {
        if (sleep == 1)
            duringTheVerification = refusalOf(writers[1].write);
    };
    setGreeting("Hello world", 11);
    EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
    duringPoll = {};
    EXPECT_EQ(duringTheVerification, refusal);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        EXPECT_EQ(refusalOf(writer.write), writer.refusal);
        EXPECT_EQ(greetingText(), "Hello world");
        EXPECT_EQ(clipboardText(), " again");
    }
    // Left to the next host, the paste stands there the same way.
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    ClipboardPasteTransactionGate::resumeAbandonedPaste();
    EXPECT_EQ(refusalOf(writers[1].write), refusal) << "the next host";
    // A host that meets it first at a clipboard request (killed, nothing of it remembered) too.
    testing::ClipboardPasteGateTesting::forgetPendingPaste();
    EXPECT_EQ(nextWrite(), unresolved());
    EXPECT_EQ(refusalOf(writers[1].write), refusal) << "met at a request";

    landHeldPaste();
    EXPECT_EQ(greetingText(), "Hello world again") << "the payload, never the user's clipboard";
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_NE(refusalOf(writers[0].write), refusal) << "no paste stands any more";
}

// Input of this host into the receiver admitted before the paste's key went (waiting for its
// lanes behind the insertion, it would reach the field after the key was reserved) keeps the key
// from going: nothing is pasted, the user's clipboard comes back, and input into another
// application is no hindrance.
TEST_F(LiteralInsertTest, InputOfThisHostStillOnItsWayKeepsThePasteKeyFromGoing) {
    pasteNever();
    {
        const ClipboardPasteInput elsewhere = ClipboardPasteInput::admit(viewer);
        setGreeting("Hello world", 11);
        holds.clear();
        const LiteralInsertResult admitted = insert(" again");
        EXPECT_EQ(holds.size(), 1u) << "the key went";
        EXPECT_EQ(admitted.clipboard_ownership, "reserved");
    }
    desktop.setClipboard("copied by the user");
    EXPECT_EQ(nextWrite(), "admitted");
    desktop.setClipboard(kInsertPrior);
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "input into the receiver" : "input that names no receiver");
        const ClipboardPasteInput onItsWay = named ? ClipboardPasteInput::admit(notes) : ClipboardPasteInput::admitUnnamed();
        setGreeting("Hello world", 11);
        holds.clear();
        expectRefusedBeforeTheKey(insert(" again"), "Other input of this host to process " + std::to_string(notes) +
                                                        " is under way; the paste key was not sent.");
        EXPECT_TRUE(holds.empty()) << "V was never pressed";
    }
}

// What no reading of a field can tell from a paste key handled proves nothing more than it must:
// another program's write that begins with a one-character payload (or any payload followed by
// more) lets nothing go, and the late key pastes the payload, never the user's clipboard.
TEST_F(LiteralInsertTest, AWriteThatOnlyBeginsWithThePayloadLetsNothingGo) {
    holdPastes();
    setGreeting("", 0);
    EXPECT_EQ(insert("H").clipboard_ownership, "reserved");
    setGreeting("Hello world! said the user", 26);
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(clipboardText(), "H") << "the key may be pending";
    EXPECT_EQ(nextWrite(), unresolved());
    landHeldPaste();
    EXPECT_EQ(greetingText(), "Hello world! said the userH") << "the payload, never the user's clipboard";
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(nextWrite(), unresolved()) << "no reading tells the key handled now";
    desktop.setClipboard("copied by the user");
    EXPECT_EQ(nextWrite(), "admitted");
}

// A paste key the receiver has not handled yet pastes whatever the clipboard holds when it is
// handled. Nothing that proves nothing of the key queue (the field changed by an accessibility
// write, a receiver that answers every read of the watch, the host's stop) puts the user's
// clipboard back under it (a selection that already began with the payload, which shows it where
// it was meant before any key, is never pasted over: see
// AnInsertNoReadingCouldProveIsRefusedBeforeTheClipboardIsTouched): when the key lands, the field gets the payload, never the
// user's clipboard, and the user's clipboard comes back once the field shows the payload or the
// receiver has ended.
TEST_F(LiteralInsertTest, AQueuedPasteKeyNeverPastesTheUsersClipboardWhateverHappensMeanwhile) {
    holdPastes();
    struct Row {
        std::string name;
        std::function<void()> meanwhile;
        std::string landed;
        bool settledByTheLanding;
        // The field and its selection when the insertion begins.
        std::string field = "Hello world";
        std::int64_t location = 11;
        std::int64_t length = 0;
    };
    const std::vector<Row> rows{
        {"the field written by accessibility", [&] { setGreeting("Hello world!", 12); }, "Hello world! again", false},
        {"the receiver answering every look of the watch",
         [&] {
             for (int look = 0; look < 3; ++look)
                 testing::ClipboardPasteGateTesting::settlePendingPaste();
         },
         "Hello world again", true},
        // The stop leaves it to the next host, whose watch reads the field as this one would.
        {"the host's stop, then the next host's start",
         [&] {
             ClipboardPasteTransactionGate::relinquishPendingPaste();
             ClipboardPasteTransactionGate::resumeAbandonedPaste();
         },
         "Hello world again", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(setGreetingSelected(row.field, row.location, row.length));
        pollElapsed = {};
        const LiteralInsertResult result = insert(" again");
        EXPECT_EQ(result.clipboard_ownership, "reserved");
        EXPECT_EQ(greetingText(), row.field) << "the key is queued";
        row.meanwhile();
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(clipboardText(), " again");
        EXPECT_EQ(nextWrite(), unresolved());
        landHeldPaste();
        EXPECT_EQ(greetingText(), row.landed);
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        if (row.settledByTheLanding) {
            EXPECT_EQ(clipboardText(), kInsertPrior);
            EXPECT_EQ(nextWrite(), "admitted");
        } else {
            EXPECT_EQ(clipboardText(), " again");
            EXPECT_EQ(nextWrite(), unresolved());
            desktop.setClipboard("copied by the user");
            EXPECT_EQ(nextWrite(), "admitted");
        }
        desktop.setClipboard(kInsertPrior);
    }

    // Left standing at a stop, it is the next host's, which puts the user's clipboard back once
    // the receiver has ended (the key it held ended with it).
    setGreeting("Hello world", 11);
    pollElapsed = {};
    EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(clipboardText(), " again");
    ClipboardPasteTransactionGate::resumeAbandonedPaste();
    EXPECT_EQ(clipboardText(), " again") << "the receiver still holds the key";
    releaseLaterWork();
    desktop.quit(notes);
    desktop.waitForDeliveries();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
}

// A paste left standing at a stop is the next host's, which reads the receiver's field as the host
// that sent the key reads it, only reading. The key handled late: the field holds the payload,
// never the user's clipboard, and the user's clipboard is back for the next host's first request.
// Whatever else happens to the field proves nothing of the key queue and is judged as before: the
// next host refuses until the receiver ends or the user copies something, whose copy stays.
TEST_F(LiteralInsertTest, TheNextHostPutsTheUsersClipboardBackOnceTheFieldShowsTheKeyHandledLate) {
    const auto stopWithTheKeyPending = [&] {
        setGreeting("Hello world", 11);
        pollElapsed = {};
        EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
        ClipboardPasteTransactionGate::relinquishPendingPaste();
        ClipboardPasteTransactionGate::resumeAbandonedPaste();
        EXPECT_EQ(clipboardText(), " again") << "the key may be pending";
    };
    holdPastes();
    stopWithTheKeyPending();
    EXPECT_EQ(nextWrite(), unresolved()) << "the key is still queued";
    landHeldPaste();
    EXPECT_EQ(greetingText(), "Hello world again");
    std::optional<std::string> before;
    EXPECT_EQ(nextWrite(&before), "admitted");
    EXPECT_EQ(before, kInsertPrior);
    EXPECT_EQ(greetingText(), "Hello world again") << "the payload, never the user's clipboard";
    EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
    releaseLaterWork();
    desktop.setClipboard(kInsertPrior);

    pasteNever();
    const auto handledLate = [&] { setGreeting("Hello world again", 17); };
    struct Row {
        std::string name;
        std::function<void()> meanwhile;
        // What the next host's first request finds on the clipboard; none: it is refused.
        std::optional<std::string> admittedOver;
    };
    const std::vector<Row> rows{
        {"the key handled late, seen by the next host's watch", handledLate, kInsertPrior},
        {"the field changed to something else", [&] { setGreeting("Hello world!", 12); }, std::nullopt},
        {"the payload typed where it was not meant", [&] { setGreeting(" againHello world", 6); }, std::nullopt},
        {"another element of the window showing the edit",
         [&] {
             const auto note = desktop.element(notes, "note");
             ASSERT_TRUE(note);
             ASSERT_EQ(platform::ax::backend()->setAttributeValue(*note, "AXValue",
                                                                 platform::Value::string("Hello world again")),
                       0);
             desktop.setFocusedElement(*note, platform::Range{17, 0});
         },
         std::nullopt},
        {"an older host's copy, kept without the field, the key handled late",
         [&] {
             const std::string prior = contentsOf(priorFile()).value_or("");
             const auto field = prior.find(R"(,"receiverField")");
             ASSERT_NE(field, std::string::npos) << prior;
             writeContents(priorFile(), prior.substr(0, field) + "}");
             handledLate();
         },
         std::nullopt},
        {"the user's copy, then the key handled late",
         [&] {
             desktop.setClipboard("copied by the user");
             handledLate();
         },
         "copied by the user"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.setFocusedElement(*greeting, platform::Range{11, 0});
        stopWithTheKeyPending();
        row.meanwhile();
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        std::optional<std::string> found;
        if (row.admittedOver) {
            EXPECT_EQ(clipboardText(), *row.admittedOver) << "back before any write";
            EXPECT_EQ(nextWrite(&found), "admitted");
            EXPECT_EQ(found, *row.admittedOver);
        } else {
            EXPECT_EQ(clipboardText(), " again");
            EXPECT_EQ(nextWrite(), unresolved());
            desktop.setClipboard("copied by the user");
            EXPECT_EQ(nextWrite(&found), "admitted");
            EXPECT_EQ(found, "copied by the user");
        }
        desktop.setClipboard(kInsertPrior);
    }

    // Another generation at the receiver's pid is the receiver's end: its field is never read.
    desktop.setFocusedElement(*greeting, platform::Range{11, 0});
    stopWithTheKeyPending();
    ASSERT_NO_FATAL_FAILURE(relaunchNotesAtItsPid());
    std::optional<std::string> found;
    EXPECT_EQ(nextWrite(&found), "admitted");
    EXPECT_EQ(found, kInsertPrior);
}

// A receiver that quits gives the clipboard back at once: the workspace's word of it is enough,
// and nothing has to be written for the user's clipboard to come back.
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
    ASSERT_NO_FATAL_FAILURE(relaunchNotesAtItsPid());
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
}

// The host's stop settles what its proof settles (the field shows the payload: the user's
// clipboard back) and leaves what it cannot (a key that may be pending: the payload stays,
// somebody's copy stays).
TEST_F(LiteralInsertTest, TheHostsStopSettlesWhatItsProofSettlesAndLeavesAPendingKeyItsPayload) {
    pasteNever();
    insertUnverified();
    setGreeting("Hello world again", 17);
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");

    desktop.setClipboard(kInsertPrior);
    insertUnverified();
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(clipboardText(), " again");
    EXPECT_EQ(nextWrite(), unresolved());
    desktop.setClipboard("copied by the user");
    ClipboardPasteTransactionGate::relinquishPendingPaste();
    EXPECT_EQ(nextWrite(), "admitted");
    EXPECT_EQ(recordInLockFile(), "");
    EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
}

// A host killed at any moment while its payload may be on the clipboard leaves the user's
// clipboard to the next host: before the paste key was sent, the next host's first request finds
// it back (or finds the user's newer copy whole); once the key may be pending, the payload stays
// for the receiver, which pastes it, never the user's clipboard, and the user's clipboard comes
// back with the receiver's end.
TEST_F(LiteralInsertTest, AHostKilledAtAnyStepLeavesTheUsersClipboardToTheNextHost) {
    pasteNever();
    const auto recordOf = [](const std::string& bytes) { return ClipboardPasteRecordFile::read(bytes).json; };
    const auto recordOnDisk = [&] { return recordInLockFile(); };
    const auto stageOnDisk = [&](const std::string& stage) {
        return recordOnDisk().find(R"("stage":")" + stage + R"(")") != std::string::npos;
    };
    struct Row {
        std::string name;
        // Whether this check call is the moment: the host is killed there.
        std::function<bool(std::int64_t)> atCheck;
        std::string stage;
        bool userCopiesBeforeTheNextHost;
    };
    // Up to the key's down the key has not gone: the next host's first request finds the user's
    // clipboard back (or the user's newer copy whole).
    const std::vector<Row> rows{
        {"after the snapshot and the copy kept", [](std::int64_t call) { return call == 2; }, "kept", false},
        {"after the payload write", [](std::int64_t call) { return call == 4; }, "kept", false},
        {"after the payload write, the user copying since", [](std::int64_t call) { return call == 4; }, "kept", true},
        {"before the key, as its delivery is checked", [](std::int64_t call) { return call == 5; }, "kept", false},
        {"with the reservation written, its key not gone",
         [&](std::int64_t) { return stageOnDisk("reserved"); }, "reserved", false},
        {"with the reservation written, its key not gone, the user copying since",
         [&](std::int64_t) { return stageOnDisk("reserved"); }, "reserved", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setGreeting("Hello world", 11);
        checks = 0;
        std::optional<KilledHost> killed;
        duringCheck = [&](std::int64_t call) {
            if (!killed && row.atCheck(call)) {
                killed = killedNow();
                throw platform::CancellationError(); // what the killed host did next never happened
            }
        };
        try {
            (void)insert(" again");
        } catch (const tovik::DesktopActionFailure&) {
            // Refused before the clipboard was written: the moment before the payload.
        }
        duringCheck = {};
        ASSERT_TRUE(killed.has_value());
        EXPECT_NE(recordOf(killed->record).find(R"("stage":")" + row.stage + R"(")"), std::string::npos)
            << recordOf(killed->record);
        EXPECT_TRUE(killed->prior.has_value()) << "the user's clipboard is on disk at this moment";
        nextHostAfter(*killed, [&] {
            if (row.userCopiesBeforeTheNextHost)
                desktop.setClipboard("copied by the user");
        });
        EXPECT_EQ(clipboardText(), row.userCopiesBeforeTheNextHost ? "copied by the user" : kInsertPrior);
        EXPECT_EQ(recordOnDisk(), "");
        EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
        EXPECT_EQ(nextWrite(), "admitted");
        EXPECT_EQ(greetingText(), "Hello world");
        desktop.setClipboard(kInsertPrior);
    }

    // Once the key is marked going it may be pending: the payload stays for the receiver, which
    // pastes it, never the user's clipboard; the user's newer copy lets it go; the receiver's end
    // gives the user's clipboard back.
    holdPastes();
    struct Pending {
        std::string name;
        bool keyQueued;
    };
    const std::vector<Pending> pending{
        {"with the key marked going, not yet down", false},
        {"after the key", true},
        {"during the verification", true},
        {"during the watch", true},
    };
    for (std::size_t index = 0; index < pending.size(); ++index) {
        SCOPED_TRACE(pending[index].name);
        setGreeting("Hello world", 11);
        pollElapsed = {};
        sleeps = 0;
        checks = 0;
        std::optional<KilledHost> killed;
        beforePost = [&](const platform::cg::Event& event) {
            if (!killed && index == 0 && event.type() == platform::cg::EventType::keyDown &&
                event.integerValueField(platform::cg::EventField::keyboardEventKeycode) == kInsertVKeyCode) {
                EXPECT_FALSE(stageOnDisk("reserved")) << "marked going before the key";
                killed = killedNow();
                throw platform::CancellationError(); // the key never left the killed host
            }
        };
        duringPoll = [&](std::int64_t sleep) {
            if (!killed && ((index == 1 && sleep == 1) || (index == 2 && sleep == 50)))
                killed = killedNow();
        };
        (void)insert(" again");
        beforePost = {};
        duringPoll = {};
        if (!killed)
            killed = killedNow();
        EXPECT_TRUE(killed->prior.has_value());
        nextHostAfter(*killed);
        EXPECT_EQ(clipboardText(), " again") << "the key may be pending";
        EXPECT_EQ(nextWrite(), unresolved());
        landHeldPaste(pending[index].keyQueued);
        EXPECT_EQ(greetingText(), pending[index].keyQueued ? "Hello world again" : "Hello world")
            << "the payload, never the user's clipboard";
        if (index + 1 < pending.size()) {
            desktop.setClipboard("copied by the user");
            std::optional<std::string> before;
            EXPECT_EQ(nextWrite(&before), "admitted");
            EXPECT_EQ(before, "copied by the user");
            desktop.setClipboard(kInsertPrior);
        }
    }
    releaseLaterWork();
    desktop.quit(notes);
    desktop.waitForDeliveries();
    EXPECT_EQ(clipboardText(), kInsertPrior);
    EXPECT_EQ(nextWrite(), "admitted");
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

// A user's clipboard that the pasteboard would not take back (its HTML, or its text, the type the
// payload shares) is never replaced: the insertion is refused before anything is cleared, and the
// clipboard stays byte for byte. A payload type it refuses alone fails the write, and the user's
// clipboard comes back whole.
TEST_F(LiteralInsertTest, AClipboardThatCouldNotBePutBackIsNeverReplacedAndARefusedPayloadComesBackWhole) {
    using platform::pasteboard::PasteboardItem;
    const PasteboardItem textAndHtml({{"public.utf8-plain-text", platform::bytesOf(kInsertPrior)},
                                      {"public.html", platform::bytesOf("<p>Hello</p>")}});
    const auto board = general();
    const auto putUsersClipboard = [&](std::set<std::string> refused) {
        setGreeting("Hello world", 11);
        board->setFaults({});
        board->clearContents();
        ASSERT_TRUE(board->writeItems({textAndHtml}));
        board->setFaults({.refusedTypes = std::move(refused)});
    };
    for (const std::string& refused : {std::string("public.html"), std::string("public.utf8-plain-text")}) {
        SCOPED_TRACE(refused);
        putUsersClipboard({refused});
        const std::int64_t before = changeCount();
        EXPECT_EQ(refusalOf(" again"),
                  "Literal insertion could not establish its read-only preflight: Failed to write to clipboard: The "
                  "pasteboard would not take back " +
                      refused + " (item 1) of the prior clipboard; nothing was written");
        EXPECT_EQ(changeCount(), before);
        EXPECT_EQ(board->items(), std::vector<PasteboardItem>{textAndHtml});
        EXPECT_EQ(greetingText(), "Hello world");
    }

    putUsersClipboard({"public.plain-text"});
    const LiteralInsertResult result = insert(" again");
    EXPECT_EQ(result.outcome, "refused");
    EXPECT_TRUE(result.clipboard_changed);
    EXPECT_EQ(result.clipboard_cleanup, "restored");
    EXPECT_EQ(result.clipboard_ownership, "released");
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code(), "LITERAL_INSERT_FAILED");
    EXPECT_EQ(board->items(), std::vector<PasteboardItem>{textAndHtml});
    EXPECT_EQ(greetingText(), "Hello world");
    EXPECT_EQ(recordInLockFile(), "");
    board->setFaults({});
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
    expectRefusedBeforeTheKey(insert(" again"),
                              "The exact receiving app is no longer active; observe it before another insertion.");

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
    EXPECT_EQ(result.native_outcome->state(), DesktopActionOutcome::State::confirmedChange);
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

// An insert over a selection that begins with its text could never be proven by any reading of the
// field (the edit is a caret move or a deletion away), so it is refused before the clipboard is
// touched, naming why: nothing is written, nothing pasted, the user's clipboard and its change count
// as they were, nothing left on disk. Those a reading can prove complete and give the clipboard back.
TEST_F(LiteralInsertTest, AnInsertNoReadingCouldProveIsRefusedBeforeTheClipboardIsTouched) {
    struct Row {
        std::string name;
        std::string field;
        std::int64_t location;
        std::int64_t length;
        std::string text;
        // What the field holds once the paste is done; nothing: the insert is refused.
        std::optional<std::string> inserted;
    };
    const std::vector<Row> rows{
        {"the whole field selected, its first word inserted", "Hello world", 0, 11, "Hello", std::nullopt},
        {"a selected word inserted as itself", "Hello world", 6, 5, "world", std::nullopt},
        {"the whole text inserted again", "Hello world", 0, 11, "Hello world", std::nullopt},
        {"a selection that begins with the text, at the end of the field", "Hello world again!", 11, 7, " again",
         std::nullopt},
        {"a selection that begins with the text, before the rest of the field", "Hello world again there!", 11, 12,
         " again", std::nullopt},
        {"at the caret", "Hello world", 11, 0, " again", "Hello world again"},
        {"over a selection that holds the text further on", "Hello world", 0, 11, "world", "world"},
        {"a word by another", "Hello world", 6, 5, "there", "Hello there"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(setGreetingSelected(row.field, row.location, row.length));
        holds.clear();
        const std::int64_t before = changeCount();
        if (row.inserted) {
            const LiteralInsertResult result = insert(row.text);
            EXPECT_EQ(greetingText(), *row.inserted);
            expectObservedAndRestored(result, notes, kInsertUntitled);
            continue;
        }
        try {
            (void)insert(row.text);
            ADD_FAILURE() << "answered";
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "The selection already begins with the text to insert, so no reading of the field could tell "
                      "that the paste was handled; nothing was inserted and the clipboard was not touched.");
            EXPECT_EQ(failure.hint(), "Put the caret where the text goes, or select only what it replaces (delete a "
                                      "selection that begins with the text first), then insert again.");
            EXPECT_EQ(failure.outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
            EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        }
        EXPECT_EQ(changeCount(), before) << "the clipboard was never touched";
        EXPECT_EQ(clipboardText(), kInsertPrior);
        EXPECT_EQ(greetingText(), row.field);
        EXPECT_TRUE(holds.empty()) << "no key went";
        EXPECT_EQ(recordInLockFile(), "");
        EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
        EXPECT_EQ(nextWrite(), "admitted") << "nothing stands";
        desktop.setClipboard(kInsertPrior);
    }
}

// A receiver that changes what it pastes (upper-cases it, formats the number, trims it) shows its
// key handled by the changed edit. Pasted at once, the insert completes, says the receiver changed
// the text, and gives the clipboard back; pasted late, the paste stands until the field shows the
// changed edit, and the watch then ends it, the user's clipboard back. Either way the text is pasted
// once, and nothing more lands.
TEST_F(LiteralInsertTest, AReceiverThatChangesWhatItPastesEndsThePasteAndGivesTheClipboardBack) {
    using Change = platform::sim::Desktop::PasteBehaviour::Change;
    struct Row {
        std::string name;
        Change change;
        std::string field;
        std::string text;
        std::string pasted;
    };
    const std::vector<Row> rows{
        {"upper-cased", Change::upperCase, "Hello world", " again", "Hello world AGAIN"},
        {"a number formatted", Change::formatNumber, "Total: ", "1234567", "Total: 1,234,567"},
        {"trimmed", Change::trim, "Hello world", "  again\n", "Hello worldagain"},
    };
    for (const bool late : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name + (late ? ", pasted late" : ", pasted at once"));
            setGreeting(row.field, platform::text::utf16Length(row.field));
            holds.clear();
            pollElapsed = {};
            if (late)
                holdPastes(row.change);
            else
                desktop.setPasteBehaviour(
                    notes, {.kind = platform::sim::Desktop::PasteBehaviour::Kind::atOnce, .change = row.change});
            const LiteralInsertResult result = insert(row.text);
            EXPECT_EQ(holds, std::vector<std::uint64_t>{50'000'000}) << "one key";
            if (!late) {
                EXPECT_EQ(result.outcome, "completed");
                ASSERT_TRUE(result.native_outcome.has_value());
                EXPECT_EQ(result.native_outcome->state(), DesktopActionOutcome::State::confirmedChange);
                EXPECT_EQ(result.consumption, "observed");
                EXPECT_EQ(result.clipboard_cleanup, "restored");
                EXPECT_EQ(result.clipboard_ownership, "released");
                expectError(result, "INSERTION_CHANGED",
                            "The receiver changed the text as it pasted it (its letter case, spaces, quotes or number "
                            "format); the field does not hold it exactly as sent.",
                            "Inspect the field for what it holds before relying on it.");
            } else {
                EXPECT_EQ(result.outcome, "unknown");
                EXPECT_EQ(result.clipboard_ownership, "reserved");
                expectError(result, "INSERTION_UNVERIFIED", kInsertPending, kInsertPendingHint);
                EXPECT_EQ(clipboardText(), row.text) << "the payload stays for the key";
                EXPECT_EQ(nextWrite(), unresolved());
                landHeldPaste();
                testing::ClipboardPasteGateTesting::settlePendingPaste();
                releaseLaterWork();
            }
            EXPECT_EQ(greetingText(), row.pasted);
            EXPECT_EQ(clipboardText(), kInsertPrior);
            EXPECT_EQ(recordInLockFile(), "");
            EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
            EXPECT_TRUE(setAsideClipboards().empty());
            EXPECT_EQ(nextWrite(), "admitted");
            EXPECT_EQ(greetingText(), row.pasted) << "pasted once";
            desktop.setClipboard(kInsertPrior);
        }
    }
}

// A paste no reading settles (a receiver that never pastes, or pastes late) stands at most its
// bound from its key: meanwhile clipboard writes and inserts, and this host's input into the
// receiver, are refused, saying how it ends and in how long, while input into other applications goes on.
// At the bound it ends with its key possibly pending, so the user's clipboard is not put back under
// it: the payload stays, the user's clipboard is set aside beside the lock file, never removed, and
// everything goes on; a key that lands late pastes the payload, once, never the user's clipboard.
TEST_F(LiteralInsertTest, APasteNoReadingSettlesEndsAtItsBoundWithTheUsersClipboardSetAside) {
    holdPastes();
    setGreeting("Hello world", 11);
    const auto keyWent = pasteTiming.polls->now();
    const LiteralInsertResult result = insert(" again");
    expectError(result, "INSERTION_UNVERIFIED", kInsertPending, kInsertPendingHint);
    EXPECT_EQ(result.clipboard_cleanup, "retained_unverified");
    const std::string inputRefusal =
        "A clipboard paste to process " + std::to_string(notes) + ", window 101 may still be pending, so no input was "
        "sent to that process.";
    // This host's input into an application: "admitted", or the refusal with its hint.
    const auto inputInto = [](std::int32_t pid) -> std::string {
        try {
            const ClipboardPasteInput admitted = ClipboardPasteInput::admit(pid);
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.message() + " " + failure.hint().value_or("");
        }
        return "admitted";
    };
    // The next clipboard write's refusal, with its hint.
    const auto writeRefusal = [&]() -> std::string {
        try {
            platform::MainActor::run([&] {
                pasteGate.withExclusiveTransaction([] { ADD_FAILURE() << "admitted"; });
            });
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.message() + " " + failure.hint().value_or("");
        }
        return "admitted";
    };
    for (const std::int64_t left : {60, 1}) {
        SCOPED_TRACE(std::to_string(left) + " s before the bound");
        EXPECT_EQ(writeRefusal(), unresolved() + " No new clipboard mutation was sent. " + kInsertStandingEnds +
                                      " Retry then; a clipboard read goes on meanwhile.");
        EXPECT_EQ(inputInto(notes),
                  inputRefusal + " " + kInsertStandingEnds + " Observe the receiver before another input.");
        EXPECT_EQ(inputInto(viewer), "admitted") << "input into another application goes on";
        EXPECT_EQ(clipboardText(), " again");
        EXPECT_TRUE(holdsTheUsersClipboard(contentsOf(priorFile()).value_or(""))) << "kept beside the lock";
        if (left == 60) {
            // The watch looks 59 s on, and sleeps again.
            pasteTiming.polls->waitForSleeperAt(keyWent + pasteTiming.interval());
            pasteTiming.polls->advance(59s);
            pasteTiming.polls->waitForSleeperAt(keyWent + 59s + pasteTiming.interval());
        }
    }
    // Its look at the bound ends the paste, and the watch with it.
    const std::optional<platform::Task<void>> watch = testing::ClipboardPasteGateTesting::pendingPasteWatch();
    ASSERT_TRUE(watch.has_value());
    pasteTiming.polls->advance(1s);
    watch->value();
    EXPECT_EQ(clipboardText(), " again") << "the key may be pending: the payload stays";
    EXPECT_EQ(recordInLockFile(), "");
    EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
    const std::vector<std::string> aside = setAsideClipboards();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holdsTheUsersClipboard(aside.front())) << "the user's clipboard, set aside";
    EXPECT_EQ(inputInto(notes), "admitted");
    landHeldPaste();
    EXPECT_EQ(greetingText(), "Hello world again") << "the payload, never the user's clipboard";
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(clipboardText(), " again") << "nothing put back after the bound";
    std::optional<std::string> before;
    EXPECT_EQ(nextWrite(&before), "admitted");
    EXPECT_EQ(before, " again");
    EXPECT_EQ(greetingText(), "Hello world again") << "pasted once";
}

// While a paste stands, the user's own copy ends it: theirs stays on the clipboard, and the user's
// clipboard kept beside the lock, which they copied over without seeing it gone, is set aside
// there, never removed; the same when the host that sent the key was killed first.
TEST_F(LiteralInsertTest, TheUsersCopyOverAStandingPasteSetsTheirClipboardAsideNeverRemovingIt) {
    pasteNever();
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the host killed first" : "the host's own paste");
        insertUnverified();
        std::optional<KilledHost> left;
        if (killed)
            left = killedNow();
        if (left)
            nextHostAfter(*left, [&] { desktop.setClipboard("copied by the user"); });
        else
            desktop.setClipboard("copied by the user");
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(clipboardText(), "copied by the user");
        EXPECT_EQ(recordInLockFile(), "");
        EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
        const std::vector<std::string> aside = setAsideClipboards();
        ASSERT_EQ(aside.size(), killed ? 2u : 1u);
        EXPECT_TRUE(holdsTheUsersClipboard(aside.back()) && holdsTheUsersClipboard(aside.front()));
        EXPECT_EQ(nextWrite(), "admitted");
        desktop.setClipboard(kInsertPrior);
    }
}

// A host killed at each moment of the paste's new endings leaves the next host to end it the same
// way: with the bound passed (the paste still standing, or its copy set aside and the record not yet
// emptied), the payload stays and the user's clipboard is in its set-aside file, the late key
// pasting the payload; with the user's copy since, theirs stays (the late key pastes theirs) and the
// user's clipboard is set aside; with the changed paste landed since, the field proves the key
// handled and the user's clipboard comes back.
TEST_F(LiteralInsertTest, AHostKilledAtEachMomentOfAPastesEndingLeavesTheNextHostToEndItSo) {
    using Change = platform::sim::Desktop::PasteBehaviour::Change;
    struct Row {
        std::string name;
        // What happened between the kill and the next host.
        std::function<void()> meanwhile;
        // Killed after the copy was set aside, before the record was emptied.
        bool copySetAside;
        // What the clipboard holds once the next host looked, and the field once the key landed.
        std::string clipboard;
        bool usersClipboardSetAside;
        std::string landed;
    };
    const auto boundPassed = [&] { pasteTiming.polls->advance(60s); };
    const auto userCopies = [&] { desktop.setClipboard("copied by the user"); };
    const std::vector<Row> rows{
        {"standing when its bound passed", boundPassed, false, " again", true, "Hello world AGAIN"},
        {"its bound passed, killed between the set-aside and the record's end", boundPassed, true, " again", true,
         "Hello world AGAIN"},
        {"the user copying since", userCopies, false, "copied by the user", true, "Hello worldCOPIED BY THE USER"},
        {"the user copying since, killed between the set-aside and the record's end", userCopies, true,
         "copied by the user", true, "Hello worldCOPIED BY THE USER"},
        {"the key handled since, the text upper-cased", [&] { landHeldPaste(); }, false, kInsertPrior, false,
         "Hello world AGAIN"},
    };
    const std::string setAsideByTheKilledHost = runtime.path() + "/clipboard-paste-transaction-" +
                                                *desktop.pasteboards()->privateScope() + ".prior.set-aside-killed";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        holdPastes(Change::upperCase);
        setGreeting("Hello world", 11);
        pollElapsed = {};
        EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
        KilledHost killed = killedNow();
        ASSERT_TRUE(killed.prior.has_value());
        if (row.copySetAside) {
            // What the killed host's set-aside left: the copy under its set-aside name, none beside
            // the lock, the record as it stood.
            writeContents(setAsideByTheKilledHost, *killed.prior);
            killed.prior.reset();
        }
        nextHostAfter(killed, row.meanwhile);
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(clipboardText(), row.clipboard);
        EXPECT_EQ(recordInLockFile(), "");
        EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
        const std::vector<std::string> aside = setAsideClipboards();
        ASSERT_EQ(aside.size(), row.usersClipboardSetAside ? 1u : 0u);
        if (!aside.empty()) {
            EXPECT_TRUE(holdsTheUsersClipboard(aside.front()));
        }
        if (greetingText() == "Hello world")
            landHeldPaste();
        EXPECT_EQ(greetingText(), row.landed) << "never the user's clipboard";
        EXPECT_EQ(nextWrite(), "admitted");
        releaseLaterWork();
        removeSetAsideClipboards();
        desktop.setClipboard(kInsertPrior);
    }
}

// The verification ends by the request's own deadline, when that comes before its 2 s: its answer
// then still reaches the agent, saying the key may be pending.
TEST_F(LiteralInsertTest, TheVerificationEndsByTheRequestsDeadline) {
    pasteNever();
    setGreeting("Hello world", 11);
    // The poll's clock an hour ahead of real time, and the request's deadline 500 ms past it: the
    // reads the insertion makes, which race the deadline in real time, never meet it.
    const auto ahead = pollStart + 1h;
    facade->setLiteralInsertPollTiming(UIAutomationService::LiteralInsertPollTiming{
        [&] { return ahead + pollElapsed; }, [&](std::chrono::nanoseconds duration) {
            ++sleeps;
            pollElapsed += duration;
        }});
    const LiteralInsertResult result = desktopOperationDeadline().withValue(
        platform::Deadline::at(ahead + 500ms), [&] { return insert(" again"); });
    EXPECT_EQ(sleeps, 25) << "500 ms of 20 ms pauses";
    expectError(result, "INSERTION_UNVERIFIED", kInsertPending, kInsertPendingHint);
}


} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation
