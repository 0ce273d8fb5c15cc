/*
 * Checks how a snapshot target receipt is built, what it refuses, and which refusal wins when its
 * coordinates are asked for. The first test covers the identifier, the merging of evidence and the
 * sentences reported for refusals before dispatch. The second runs a table whose rows start from
 * one matching context and vary either that context or the evidence, so the resulting error can be
 * tied to the row's change. Errors are compared as values, not only by type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Error = DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;
using TargetEvidence = SnapshotTargetReceipt::TargetEvidence;

const std::string kSnapshot = "snap-1";

// A context that agrees with the pinned window on all three points checked later: reference,
// window and bounds. A row can then spoil one of them and leave the others matching.
CaptureCoordinateContext windowContext() {
    CaptureCoordinateContext context;
    context.referenceID = kSnapshot;
    context.logicalBounds = kWindowBounds;
    context.window =
        CaptureCoordinateContext::WindowIdentity{kWindowID, "Editor", 0, std::nullopt, std::nullopt};
    return context;
}

// The defaults describe a receipt that is not invalidated and has a matching context, so a caller
// states only what differs.
SnapshotTargetReceipt receipt(std::vector<Evidence> evidence,
                              std::optional<CaptureCoordinateContext> context = windowContext(),
                              bool invalidated = false) {
    return SnapshotTargetReceipt(kSnapshot, evidence, invalidated, "com.example.editor", "Editor",
                                 std::move(context));
}

std::string preDispatchMessage(const Error& error) {
    return SnapshotTargetReceiptPreDispatchError(error).localizedDescription();
}

TEST(SnapshotTargetReceiptTest, ConstructionKeepsTheIdentifierAndMergesOrInvalidates) {
    // Whitespace alone counts as blank, including a lone newline; the case after the loop shows
    // that spaces around real text are kept.
    for (const char* blank : {"", "   ", "\n"}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(thrown<Error>([&] {
                      SnapshotTargetReceipt(blank, {}, false, std::nullopt, std::nullopt, std::nullopt);
                  }),
                  Error::invalidSnapshotIdentifier());
    }
    EXPECT_EQ(
        SnapshotTargetReceipt(" snap ", {}, false, std::nullopt, std::nullopt, std::nullopt).snapshotID(),
        " snap ");

    // Two sources that name different processes, 1 and 2, and nothing else, so the process
    // identifier is the one thing they can contradict each other on.
    const std::vector<Evidence> contradictory = {
        Evidence(1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        Evidence(2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    // The error comes from the constructor itself: the lambda calls nothing else on the receipt.
    EXPECT_EQ(thrown<Error>([&] { receipt(contradictory); }), Error::contradictoryProcessIdentifier());
    // The same contradictory evidence no longer throws once the receipt is marked invalidated,
    // which shows that the evidence is not merged in that case.
    const SnapshotTargetReceipt invalidated = receipt(contradictory, windowContext(), true);
    EXPECT_EQ(invalidated.targetEvidence(), TargetEvidence::invalidated());
    EXPECT_EQ(invalidated.identity(), std::nullopt);
    EXPECT_EQ(thrown<Error>([&] { invalidated.requireIdentity(); }), Error::invalidatedSnapshotReceipt());
    EXPECT_EQ(preDispatchMessage(Error::invalidatedSnapshotReceipt()),
              "Snapshot target receipt is invalid: Snapshot target receipt was invalidated by contradictory "
              "or removed "
              "metadata.");

    // Having no evidence is not a construction error. The refusal comes later, when an identity is
    // required.
    const SnapshotTargetReceipt missing = receipt({});
    EXPECT_EQ(missing.targetEvidence(), TargetEvidence::missing());
    EXPECT_EQ(thrown<Error>([&] { missing.requireIdentity(); }), Error::missingProcessGeneration());
    EXPECT_EQ(preDispatchMessage(Error::missingProcessGeneration()),
              "Snapshot target receipt has no capture-time process-generation receipt.");
    EXPECT_EQ(preDispatchMessage(Error::incompleteExactWindow()),
              "Snapshot target receipt is incomplete: exact-window identity and immutable captured bounds "
              "are required.");
    EXPECT_EQ(preDispatchMessage(Error::coordinateWindowMismatch()),
              "Snapshot target receipt is invalid: Capture coordinate metadata identifies a different exact "
              "window.");

    // A focused element survives in the pinned identity; the coordinate test below shows that it
    // is dropped from the authority.
    const SnapshotTargetReceipt pinned = receipt({Evidence(windowTarget(focusedField()))});
    EXPECT_EQ(pinned.requireIdentity(), windowTarget(focusedField()));
    EXPECT_EQ(pinned.applicationName(), "Editor");
}

TEST(SnapshotTargetReceiptTest, CoordinateAuthorityChecksInOrder) {
    struct Row {
        const char* name;
        std::vector<Evidence> evidence;
        std::function<void(std::optional<CaptureCoordinateContext>&)> change;
        std::optional<Error> error;
    };
    // Evidence for an exact window without a focused element, shared by the rows that vary only
    // the context.
    const std::vector<Evidence> window = {Evidence(windowTarget())};
    const auto keep = [](std::optional<CaptureCoordinateContext>&) {};
    // The rows follow the order of the checks: target, then reference, window and bounds. With no
    // context at all, all three would fail, and the reference error is the one expected.
    const std::vector<Row> rows = {
        {"missing", {}, keep, Error::missingProcessGeneration()},
        {"process target", {Evidence(processTarget())}, keep, Error::incompleteExactWindow()},
        {"no context, before a window check", window, [](auto& context) { context.reset(); },
         Error::coordinateReferenceMismatch()},
        {"no reference", window, [](auto& context) { context->referenceID.reset(); },
         Error::coordinateReferenceMismatch()},
        {"reference differs by case", window, [](auto& context) { context->referenceID = "SNAP-1"; },
         Error::coordinateReferenceMismatch()},
        {"no window", window, [](auto& context) { context->window.reset(); },
         Error::coordinateWindowMismatch()},
        {"other window with the same bounds", window, [](auto& context) { context->window->windowID = 1; },
         Error::coordinateWindowMismatch()},
        {"no source bounds", window, [](auto& context) { context->logicalBounds.reset(); },
         Error::coordinateBoundsMismatch()},
        {"source bounds half a point off", window,
         [](auto& context) { context->logicalBounds->size.width += 0.5; }, Error::coordinateBoundsMismatch()},
        {"viewport source bounds win over logical bounds", window,
         [](auto& context) {
             // The logical bounds are made wrong on purpose: the row can pass only if the
             // viewport's first rectangle is the one compared with the window.
             context->logicalBounds = platform::Rect(0, 0, 10, 10);
             context->viewport = CaptureViewport{kWindowBounds, {}, {}, platform::Rect(0, 0, 10, 10), {}};
         },
         std::nullopt},
        {"viewport source bounds must match", window,
         [](auto& context) {
             // The reverse case: the logical bounds still match the window, yet the viewport's
             // differing source rectangle decides and the row is refused.
             context->viewport = CaptureViewport{platform::Rect(0, 0, 10, 10), {}, {}, kWindowBounds, {}};
         },
         Error::coordinateBoundsMismatch()},
        {"focused window", {Evidence(windowTarget(focusedField()))}, keep, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<CaptureCoordinateContext> context = windowContext();
        row.change(context);
        // The context is passed as a copy, so the local one stays available for the comparison
        // with the authority below.
        const SnapshotTargetReceipt subject = receipt(row.evidence, context);
        if (row.error) {
            EXPECT_EQ(thrown<Error>([&] { subject.requireCoordinateAuthority(); }), row.error);
            continue;
        }
        const SnapshotTargetReceipt::CoordinateAuthority authority = subject.requireCoordinateAuthority();
        // The authority must carry the context as the row changed it, while its source bounds
        // equal the window's bounds even where the logical bounds were altered.
        EXPECT_EQ(authority, (SnapshotTargetReceipt::CoordinateAuthority{kSnapshot, exactWindow(),
                                                                         kWindowBounds, *context}));
        EXPECT_EQ(authority.target.focusedElement(), std::nullopt);
    }
}

} // namespace
} // namespace tovik::automation
