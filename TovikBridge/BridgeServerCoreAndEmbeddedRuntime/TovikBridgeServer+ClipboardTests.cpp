/*
 * Runs the server's clipboard handlers against a simulated general pasteboard and a real lock file
 * in a temporary directory. The fixture puts one item on the pasteboard, builds a server over it
 * and hands it a gate that counts the transactions it runs. Most checks rest on two numbers: the
 * pasteboard's change count, which shows whether anything was written, and the transaction count,
 * which shows whether a request got as far as the lock. A scripted client connection lets a test
 * make the client vanish at a chosen activity check. Together the tests cover reads, writes,
 * refusals, cancellation, an unusable lock and a missing clipboard.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClipboardWriteFailure.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace server_clipboard_tests {

using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;
using platform::sim::SimPasteboard;

// The provider of the fakes with a clipboard on the simulated general pasteboard.
class ClipboardServices final : public fakes::FakeServices {
public:
    explicit ClipboardServices(std::shared_ptr<automation::ClipboardService> clipboard)
        : FakeServices(std::nullopt), clipboard_(std::move(clipboard)) {}
    std::shared_ptr<automation::ClipboardService> clipboard() const override { return clipboard_; }

private:
    std::shared_ptr<automation::ClipboardService> clipboard_;
};

// The real gate on a lock file of the test, counting the transactions it ran.
class CountingClipboardGate final : public automation::ClipboardPasteTransactionGating {
public:
    explicit CountingClipboardGate(std::string lockPath) : lockPath_(std::move(lockPath)) {}
    // Uses the real locking with the production clock and retry sleep and a limit of 15 seconds,
    // on the test's own path, so it doesn't contend with a lock used elsewhere.
    void withExclusiveTransaction(const std::function<void()>& operation) const override {
        automation::ClipboardPasteTransactionGate::withExclusiveTransaction(
            lockPath_, std::chrono::seconds(15), automation::ClipboardPasteTransactionGate::defaultNow(),
            automation::ClipboardPasteTransactionGate::defaultRetrySleep(), [&] {
                // Counted once the lock is held and before the operation runs. A lock that can't
                // be taken adds nothing, while an operation that throws has already been counted.
                ++*transactions;
                operation();
            });
    }
    // Behind a pointer because the counting method is const; a plain int member could not be
    // incremented there.
    std::shared_ptr<int> transactions = std::make_shared<int>(0);

private:
    std::string lockPath_;
};

// Builds the expected outcome from its parts, so the comparison fails if the server's own
// declaration changes.
DesktopActionOutcome clipboardDeclaredMutation() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, automation::ClipboardMutationResultSemantics::delivery(),
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
}

// Two by two pixels with four bytes each, 16 bytes in all: red, green, blue and white, fully
// opaque. The result is a complete PNG that passes validation.
platform::Bytes clipboardServerPng() {
    const platform::Bytes pixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return platform::graphics::encodePNG(
        *platform::graphics::Image::make(2, 2, platform::graphics::ImageAlphaInfo::last, 8, pixels));
}

class TovikBridgeServerClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the server exists, so that the reads and read-backs in the tests are allowed
        // from the first one.
        general->setAccessBehavior(platform::pasteboard::kAccessBehaviorAlwaysAllow);
        // One item carries both a text and a file URL, so the text read and the file read can each
        // find something. It holds no image, which the image read relies on.
        platform::pasteboard::PasteboardItem item;
        item.setString("Hello", "public.utf8-plain-text");
        item.setString("file:///Users/demo/Todo.txt", "public.file-url");
        ASSERT_TRUE(general->writeItems({item}));
        // Ten mebibytes, far above what the tests write; the size refusal uses a second server
        // with its own small limit.
        server = makeServer(10485760);
    }

    // The servers built here share one pasteboard and one gate, so transactions add up across them
    // within a test.
    std::shared_ptr<TovikBridgeServer> makeServer(std::int64_t sizeLimit) {
        auto parameters =
            fakes::serverParameters(std::make_shared<ClipboardServices>(
                                        std::make_shared<automation::ClipboardService>(general, sizeLimit)),
                                    temp);
        parameters.clipboardPasteTransactionGate = gate;
        return fakes::makeServer(std::move(parameters));
    }

    // Gives nothing unless the pasteboard holds exactly one item, so comparing it with a text also
    // proves that a write replaced the content and didn't add a second item.
    std::optional<std::string> generalText() const {
        const auto items = general->items();
        if (!items || items->size() != 1)
            return std::nullopt;
        return items->front().string("public.utf8-plain-text");
    }

    // `call` under a client whose connection answers the checks in turn, gone from check `goneAt` on.
    template <typename F> auto withClientGoneAt(int goneAt, F&& call) {
        // With `goneAt` 2, the first check counts 1, and 1 < 2 means still connected; the second
        // counts 2 and means gone. Later checks stay gone, since the counter just rises.
        auto checks = std::make_shared<int>(0);
        return TovikBridgeRequestContext::clientConnectionProbe().withValue(
            [checks, goneAt] { return ++*checks < goneAt; }, std::forward<F>(call));
    }

    // Returns void because ASSERT_TRUE needs that. A failed ASSERT leaves this helper but not the
    // calling test.
    static void expectDeclaredWriteMutation(const TovikBridgeHandledResponse& handled) {
        ASSERT_TRUE(handled.mutation.has_value());
        EXPECT_EQ(handled.mutation->outcome, clipboardDeclaredMutation());
        EXPECT_TRUE(
            handled.mutation->target.is<TovikBridgeHandledResponse::Mutation::TargetDisposition::Global>());
        EXPECT_EQ(handled.selectedLeafEvidence, std::nullopt);
        EXPECT_EQ(handled.readTargetIdentity, std::nullopt);
    }

    // Declaration order matters: members are built from top to bottom, so the desktop must precede
    // the backends and the pasteboard taken from it, and the directory must precede the gate whose
    // path lies in it.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<SimPasteboard> general =
        desktop.pasteboards()->simulated(platform::pasteboard::generalPasteboardName);
    platform::testing::TempDir temp;
    // The "Tovik" directory isn't made here; the test with the unusable lock depends on that when
    // it creates the directory itself.
    std::shared_ptr<CountingClipboardGate> gate =
        std::make_shared<CountingClipboardGate>(temp.path("Tovik/clipboard-paste-transaction.lock"));
    std::shared_ptr<TovikBridgeServer> server;
};

TEST_F(TovikBridgeServerClipboard, ReadsAnswerTheContentsWithoutLockOrMutation) {
    // Taken before the reads: the text and file answers must carry this very count, and it must be
    // unchanged at the end.
    const std::int64_t count = general->changeCount();
    const auto text = server->handleAuthorized(Request::clipboardTextRead(), std::nullopt, {});
    ASSERT_TRUE(text.response.is<Response::ClipboardText>());
    EXPECT_EQ(text.response.as<Response::ClipboardText>()->value,
              (automation::ClipboardTextContents{true, "Hello", count}));

    const auto files = server->handleAuthorized(Request::clipboardFilesRead(), std::nullopt, {});
    ASSERT_TRUE(files.response.is<Response::ClipboardFiles>());
    EXPECT_EQ(
        files.response.as<Response::ClipboardFiles>()->value,
        (automation::ClipboardFilesContents{true,
                                            std::vector<automation::ClipboardFilesContents::File>{
                                                {"file:///Users/demo/Todo.txt", "/Users/demo/Todo.txt"}},
                                            count}));

    const auto image = server->handleAuthorized(Request::clipboardImageRead(), std::nullopt, {});
    ASSERT_TRUE(image.response.is<Response::ClipboardImage>());
    // A clipboard without an image is a normal answer with `present` false, not an error.
    EXPECT_FALSE(image.response.as<Response::ClipboardImage>()->value.present);

    for (const auto* handled : {&text, &files, &image}) {
        EXPECT_EQ(handled->mutation, std::nullopt);
    }
    EXPECT_EQ(*gate->transactions, 0);
    EXPECT_EQ(general->changeCount(), count);
}

TEST_F(TovikBridgeServerClipboard, ATextWriteReplacesTheClipboardUnderTheLockUpTo8192Units) {
    // Each character takes four bytes in UTF-8 and two units in UTF-16, so 4096 of them are 8192
    // units, exactly the limit. One more "a" makes 8193 and is refused. A limit counted in bytes
    // would already refuse the first text, at 16384.
    std::string astral;
    for (int index = 0; index < 4096; ++index)
        astral += "\xF0\x9F\x98\x80";
    for (const std::string& text : {std::string("hi"), astral}) {
        const std::int64_t before = general->changeCount();
        const auto handled = server->handleAuthorized(Request::clipboardTextWrite(text), std::nullopt, {});
        ASSERT_TRUE(handled.response.is<Response::ClipboardTextWrite>());
        const auto& result = handled.response.as<Response::ClipboardTextWrite>()->value;
        // "completed" requires a confirmed outcome, so the service must have read the clipboard
        // back and found the text there.
        EXPECT_EQ(result.outcome, "completed");
        EXPECT_TRUE(result.clipboard_changed);
        EXPECT_EQ(result.native_outcome.state(), DesktopActionOutcome::State::confirmedChange);
        EXPECT_FALSE(result.error.has_value()) << (result.error ? result.error->message() : "");
        // The declared mutation stays unverified although the result itself is confirmed; the two
        // are reported separately.
        expectDeclaredWriteMutation(handled);
        // Compared inside EXPECT_TRUE, so a mismatch doesn't print 16 KB of text.
        EXPECT_TRUE(generalText() == text);
        EXPECT_GT(general->changeCount(), before);
    }
    EXPECT_EQ(*gate->transactions, 2);

    const auto refused = fakes::thrownFailure(
        [&] { server->handleAuthorized(Request::clipboardTextWrite(astral + "a"), std::nullopt, {}); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message(), "Clipboard text must contain at most 8192 UTF-16 code units.");
    EXPECT_EQ(refused->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
    EXPECT_EQ(refused->outcome().route(), DesktopActionOutcome::Route::local);
    EXPECT_EQ(refused->hint(), std::nullopt);
    // Still 2: the length check comes before the gate. The clipboard also keeps the last text that
    // was accepted.
    EXPECT_EQ(*gate->transactions, 2);
    EXPECT_TRUE(generalText() == astral);
}

// Three refusals by the service, each inside the transaction and each returned as a normal
// response. After each one the change count and the text "Hello" must be what they were before.
TEST_F(TovikBridgeServerClipboard, AFailedWriteIsReportedInTheResultWithTheDeclaredMutation) {
    // Over the size limit nothing reaches the pasteboard.
    const auto small = makeServer(1);
    const std::int64_t before = general->changeCount();
    const auto refused = small->handleAuthorized(Request::clipboardTextWrite("hi"), std::nullopt, {});
    ASSERT_TRUE(refused.response.is<Response::ClipboardTextWrite>());
    const auto& notWritten = refused.response.as<Response::ClipboardTextWrite>()->value;
    EXPECT_EQ(notWritten.outcome, "refused");
    EXPECT_FALSE(notWritten.clipboard_changed);
    // The result's own outcome says that nothing was sent, while the declared mutation checked
    // below is the same as for a success. A client must look at the result to tell them apart.
    EXPECT_FALSE(notWritten.native_outcome.dispatchState().mutationDispatched());
    ASSERT_TRUE(notWritten.error.has_value());
    // The bridge's failure comes back in the result's error with a code, and the call itself
    // doesn't throw.
    EXPECT_EQ(notWritten.error->code(), "CLIPBOARD_WRITE_FAILED");
    // What was refused and why is the message: the wire's error has no other place for it.
    EXPECT_EQ(notWritten.error->message(),
              "Clipboard write blocked: size 4 bytes exceeds 1 bytes. Write a smaller text or image.");
    EXPECT_EQ(notWritten.error->hint, "Correct the clipboard request before retrying.");
    EXPECT_EQ(notWritten.error->cause, std::nullopt);
    expectDeclaredWriteMutation(refused);
    EXPECT_EQ(general->changeCount(), before);
    EXPECT_EQ(generalText(), "Hello");

    // A type the platform refuses, over a clipboard it could not take back (the user's text is of
    // that type): refused before anything is cleared.
    general->setFaults(SimPasteboard::Faults{.refusedTypes = {"public.utf8-plain-text"}});
    // Uses the fixture's normal server again, so the size limit plays no part and the refused type
    // alone causes the failure.
    const auto kept = server->handleAuthorized(Request::clipboardTextWrite("hi"), std::nullopt, {});
    ASSERT_TRUE(kept.response.is<Response::ClipboardTextWrite>());
    const auto& untouched = kept.response.as<Response::ClipboardTextWrite>()->value;
    EXPECT_EQ(untouched.outcome, "refused");
    EXPECT_FALSE(untouched.clipboard_changed);
    ASSERT_TRUE(untouched.error.has_value());
    EXPECT_EQ(untouched.error->message(),
              "Failed to write to clipboard: The pasteboard refuses public.utf8-plain-text; nothing was written");
    EXPECT_EQ(general->changeCount(), before);
    EXPECT_EQ(generalText(), "Hello");

    // A type the platform refuses over a clipboard it could take back: the pasteboard says so
    // beforehand, so the write is refused before anything is cleared, and another program's
    // copy, which would land on the first write, finds nothing to land on.
    general->setFaults(SimPasteboard::Faults{
        .refusedTypes = {"public.plain-text"},
        .externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::setData, 1, "theirs"}});
    const auto failed = server->handleAuthorized(Request::clipboardTextWrite("hi"), std::nullopt, {});
    ASSERT_TRUE(failed.response.is<Response::ClipboardTextWrite>());
    const auto& refusedFirst = failed.response.as<Response::ClipboardTextWrite>()->value;
    EXPECT_EQ(refusedFirst.outcome, "refused");
    EXPECT_FALSE(refusedFirst.clipboard_changed);
    EXPECT_FALSE(refusedFirst.native_outcome.dispatchState().mutationDispatched());
    ASSERT_TRUE(refusedFirst.error.has_value());
    EXPECT_EQ(refusedFirst.error->code(), "CLIPBOARD_WRITE_FAILED");
    EXPECT_EQ(refusedFirst.error->message(),
              "Failed to write to clipboard: The pasteboard refuses public.plain-text; nothing was written");
    expectDeclaredWriteMutation(failed);
    // The simulated other program writes at the first `setData`, so an unchanged count and text
    // prove that the server never got that far.
    EXPECT_EQ(general->changeCount(), before);
    EXPECT_EQ(generalText(), "Hello");
    // One for each of the three writes, across both servers: these refusals come from the service,
    // which runs after the lock is taken.
    EXPECT_EQ(*gate->transactions, 3);
}

// Covers a good image, stored and described, and then two bytes that are no image, refused with
// the lock untouched.
TEST_F(TovikBridgeServerClipboard, AnImageWriteIsValidatedBeforeTheLockAndDescribesWhatItWrote) {
    const platform::Bytes png = clipboardServerPng();
    const auto handled = server->handleAuthorized(Request::clipboardImageWrite(png), std::nullopt, {});
    ASSERT_TRUE(handled.response.is<Response::ClipboardImageWrite>());
    const auto& result = handled.response.as<Response::ClipboardImageWrite>()->value;
    EXPECT_EQ(result.outcome, "completed");
    EXPECT_TRUE(result.clipboard_changed);
    // The description comes from the validated input: its type, the byte count of the PNG as sent
    // and its size of 2 by 2 pixels.
    EXPECT_EQ(result.source, (automation::ClipboardImageContents::Source{
                                 "public.png", "image/png", static_cast<std::int64_t>(png.size()), 2, 2, 1}));
    expectDeclaredWriteMutation(handled);
    const auto items = general->items();
    ASSERT_TRUE(items && items->size() == 1);
    // The stored bytes must equal those sent, so the image is written as it came and not encoded
    // again.
    EXPECT_EQ(items->front().data("public.png"), png);
    EXPECT_EQ(*gate->transactions, 1);

    const std::int64_t before = general->changeCount();
    // Bad image data is thrown as an error, unlike the write failures above, which come back in a
    // result.
    const auto invalid = fakes::thrownFailure([&] {
        server->handleAuthorized(Request::clipboardImageWrite(platform::Bytes{'n', 'o'}), std::nullopt, {});
    });
    ASSERT_TRUE(invalid.has_value());
    EXPECT_EQ(invalid->message(),
              "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.");
    EXPECT_FALSE(invalid->outcome().dispatchState().mutationDispatched());
    // Still 1 from the good image: validation failed before the gate was entered.
    EXPECT_EQ(*gate->transactions, 1);
    EXPECT_EQ(general->changeCount(), before);
}

// Walks through the activity checks of both write handlers. Text has two, at the start and inside
// the transaction; an image has a third between them, after validation. Adding or removing a check
// shifts these numbers.
TEST_F(TovikBridgeServerClipboard, AClientGoneAtAnyCheckStopsTheWriteBeforeThePasteboard) {
    struct Case {
        const char* name;
        Request request;
        // The number of the check at which the client is found gone, counted from 1.
        int goneAt;
        // How many transactions the case itself adds: 1 when the client goes inside the gate,
        // since the gate counts before the check runs, and otherwise 0.
        int transactions;
    };
    const Case cases[] = {
        {"text, at the start", Request::clipboardTextWrite("hi"), 1, 0},
        {"text, inside the transaction", Request::clipboardTextWrite("hi"), 2, 1},
        {"image, at the start", Request::clipboardImageWrite(clipboardServerPng()), 1, 0},
        {"image, after validation", Request::clipboardImageWrite(clipboardServerPng()), 2, 0},
        {"image, inside the transaction", Request::clipboardImageWrite(clipboardServerPng()), 3, 1},
    };
    // A running total, because the gate and its counter are shared by the cases: after all five it
    // is 2.
    int transactions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = general->changeCount();
        EXPECT_THROW(
            withClientGoneAt(c.goneAt, [&] { return server->handleAuthorized(c.request, std::nullopt, {}); }),
            platform::CancellationError);
        transactions += c.transactions;
        EXPECT_EQ(*gate->transactions, transactions);
        // Cancellation must leave the pasteboard alone even where the lock had already been taken.
        EXPECT_EQ(general->changeCount(), before);
    }
    // A read after its own read checks again; the text read does not.
    EXPECT_THROW(
        withClientGoneAt(
            2, [&] { return server->handleAuthorized(Request::clipboardFilesRead(), std::nullopt, {}); }),
        platform::CancellationError);
    // With the same setting the text read succeeds: it makes one check, the counter stops at 1,
    // and the client is never found gone.
    EXPECT_NO_THROW(withClientGoneAt(
        2, [&] { return server->handleAuthorized(Request::clipboardTextRead(), std::nullopt, {}); }));
}

// A paste lock that cannot be used (a link put in its place) refuses every write before anything
// reaches the pasteboard, naming the file; the client answers it as refused, nothing changed.
TEST_F(TovikBridgeServerClipboard, ALockThatCannotBeUsedRefusesTheWriteNamingTheFile) {
    // Has to be the same path as the fixture's gate, or the link would have no effect.
    const std::string lockPath = temp.path("Tovik/clipboard-paste-transaction.lock");
    // Made by hand because no transaction has run yet in this test; an existing directory would
    // fail the assertion.
    ASSERT_EQ(::mkdir(temp.path("Tovik").c_str(), 0700), 0);
    const std::string elsewhere = temp.path("elsewhere");
    // The link points to a real file, so it is the link itself that is refused and not a dangling
    // target.
    std::ofstream(elsewhere) << "kept";
    ASSERT_EQ(::symlink(elsewhere.c_str(), lockPath.c_str()), 0);
    const std::int64_t before = general->changeCount();
    for (const Request& request : {Request::clipboardTextWrite("hi"), Request::clipboardImageWrite(clipboardServerPng())}) {
        SCOPED_TRACE(std::string(platform::rawValue(request.operation())));
        // The failure is raised by the gate, outside the helper that turns service failures into
        // results, so here the handler throws where a refused type would have produced a response.
        const auto refused = fakes::thrownFailure([&] { server->handleAuthorized(request, std::nullopt, {}); });
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->message(), "Shared clipboard ownership could not be verified before this operation.");
        ASSERT_TRUE(refused->hint().has_value());
        EXPECT_NE(refused->hint()->find(lockPath), std::string::npos) << *refused->hint();
        EXPECT_EQ(refused->outcome().state(), DesktopActionOutcome::State::refused);
        // Applies the same conversion by hand to show that this exception, too, reads as refused
        // with the clipboard unchanged.
        const auto answered = TovikBridgeClipboardWriteFailure::of(*refused);
        EXPECT_EQ(answered.outcome, "refused");
        EXPECT_FALSE(answered.clipboard_changed);
    }
    // The counter sits inside the lock, so zero means that neither write got hold of it.
    EXPECT_EQ(*gate->transactions, 0);
    EXPECT_EQ(general->changeCount(), before);
    EXPECT_EQ(generalText(), "Hello");
}

// First each write handler is called directly with the other one's request, then the five
// clipboard operations go to a server whose services have no clipboard.
TEST_F(TovikBridgeServerClipboard, AHandlerAskedForAnotherCaseOrWithoutAClipboardRefuses) {
    for (const auto& [name, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"clipboardImageWrite",
              [&] { server->handleClipboardTextRequest(Request::clipboardImageWrite({1})); }},
             {"clipboardTextWrite",
              [&] { server->handleClipboardImageWrite(Request::clipboardTextWrite("x")); }}}) {
        try {
            call();
            ADD_FAILURE() << "answered " << name;
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
            // The message names the operation of the request that was received, not the one the
            // handler serves: the text handler complains about "clipboardImageWrite".
            EXPECT_EQ(envelope.message(), "Unexpected request for operation " + name);
        }
    }

    // The plain fake services offer no clipboard. The gate is still supplied, so that the count at
    // the end can show it was left alone.
    auto parameters = fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp);
    parameters.clipboardPasteTransactionGate = gate;
    const auto bare = fakes::makeServer(std::move(parameters));
    for (const auto op : {TovikBridgeOperation::clipboardTextRead, TovikBridgeOperation::clipboardTextWrite,
                          TovikBridgeOperation::clipboardImageRead, TovikBridgeOperation::clipboardImageWrite,
                          TovikBridgeOperation::clipboardFilesRead}) {
        const std::string name(platform::rawValue(op));
        // The sample requests are valid for their operation, so the missing clipboard is what
        // stops them.
        const auto refused = fakes::thrownFailure(
            [&] { bare->handleAuthorized(fakes::sampleRequest(name), std::nullopt, {}); });
        ASSERT_TRUE(refused.has_value()) << name;
        // Compared with the message of the server's own factory for this operation, so the test
        // follows its wording and checks that the right operation is named.
        EXPECT_EQ(refused->message(), TovikBridgeServer::operationHandlerUnavailable(op).message());
    }
    // Looking up the clipboard comes before the gate in both write handlers, so none of these
    // refusals runs a transaction.
    EXPECT_EQ(*gate->transactions, 0);
}

} // namespace server_clipboard_tests
} // namespace tovik::bridge
