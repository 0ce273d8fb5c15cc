/*
 * Runs the clipboard service against an in-memory pasteboard and checks what it returns, what it
 * refuses and how far the change count moves. A test fills the board, may set a read policy or
 * inject faults, then calls the service; faults come after the filling, so an injected writer's
 * operation number counts from the call under test. The fixture shares one board between test and
 * service, which lets a test inspect the result of a write directly, without passing the read
 * gate. Most tests walk a table of cases in which an empty error text means success.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Testing/CombiningMarksTesting.hpp"
#include "Platform/Testing/ImageFilesTesting.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace clipboard_service_tests {

using platform::Bytes;
using platform::pasteboard::PasteboardItem;
using platform::sim::SimPasteboard;
using Policy = ClipboardReadAccessStatus::Policy;
using Representation = PasteboardItem::Representation;

// Copies the characters as they are, with no terminator and no conversion, so expected data can be
// compared byte for byte with what the board holds.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

PasteboardItem textItem(std::string_view text) {
    PasteboardItem item;
    item.setString(text, "public.utf8-plain-text");
    return item;
}

// Repeats a whole piece rather than one char, which std::string's fill constructor cannot do for
// "é" or an emoji of several bytes.
std::string repeatedClipboardText(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The URL is stored as raw bytes without being parsed, so malformed ones reach the service and its
// own checks decide.
PasteboardItem fileItem(std::string_view url) {
    return PasteboardItem({{"public.file-url", bytes(url)}});
}

// A general pasteboard in memory and a service on it whose read policy the test sets.
struct ClipboardServiceBoard {
    // Must stay declared before the service: members are initialised in declaration order, and the
    // service's initialiser uses this pointer.
    std::shared_ptr<SimPasteboard> board =
        std::make_shared<SimPasteboard>(std::string(platform::pasteboard::generalPasteboardName));
    // The reader below looks this up at each call, so a test can switch the policy between two
    // reads of the same service.
    Policy policy = Policy::alwaysAllow;
    // The reader captures the fixture's address, so a copied or moved fixture would hold a service
    // that still asks the old object for its policy.
    ClipboardService service{board, 10'485'760, [this](const platform::pasteboard::Pasteboard&) {
                                 return ClipboardReadAccessStatus(policy);
                             }};

    ClipboardServiceBoard() = default;
    // For tests of the size limit. The constructor's initialiser replaces the default one above,
    // so the reader has to be given again here.
    explicit ClipboardServiceBoard(std::int64_t sizeLimit)
        : service(board, sizeLimit, [this](const platform::pasteboard::Pasteboard&) {
              return ClipboardReadAccessStatus(policy);
          }) {}

    // Replaces the whole content. One call raises the change count by exactly one, which the
    // record-size tests rely on when they predict the digits of the next count. An item may
    // advertise a type with no data.
    void hold(std::vector<PasteboardItem> items) {
        board->clearContents();
        board->writeItems(std::move(items));
    }
};

// The invalid-input message a read raised ("" when it returned).
std::string readRefusal(const std::function<void()>& read) {
    // Catches just TovikError; a different exception passes through and fails the test instead of
    // being taken for a refusal.
    try {
        read();
    } catch (const TovikError& error) {
        // Finding the prefix at position 0 confirms that the substr below cuts off the prefix and
        // not part of some other message.
        EXPECT_EQ(error.localizedDescription().rfind("Invalid input: ", 0), 0U);
        return error.localizedDescription().substr(std::string("Invalid input: ").size());
    }
    return "";
}

// The message of a read refused because another program wrote the clipboard meanwhile: no
// mistake of the request, the clipboard is to be read again.
std::string overtakenRead(const std::function<void()>& read) {
    // A read that returns normally also gives "", so comparing with the expected message fails
    // when the service misses the interference.
    try {
        read();
    } catch (const TovikError& error) {
        // The kind of error is checked and not just its words: a TovikError with another payload
        // is recorded as a failure, even if its text would fit.
        if (const auto* notFound = error.as<TovikError::NotFound>()) return notFound->message;
        ADD_FAILURE() << error.localizedDescription();
    }
    return "";
}

// The gate works as a list of admitted policies: the unknown one is refused just like an explicit
// denial. The second loop holds the three policies that let a read through.
TEST(ClipboardServiceReadGate, EveryGatedReadIsRefusedUnlessReadsAreSilentlyAllowed) {
    ClipboardServiceBoard fixture;
    fixture.hold({textItem("secret")});
    // The lambdas refer to the fixture, so one table serves all policies; their results are
    // dropped because a gated read should end in an exception.
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"text", [&] { fixture.service.readPlainText(); }},
        {"image", [&] { fixture.service.readImage(); }},
        {"files", [&] { fixture.service.readFiles(); }},
        {"get", [&] { fixture.service.get(std::nullopt); }},
    };
    for (const Policy policy : {Policy::systemDefault, Policy::ask, Policy::alwaysDeny, Policy::unknown}) {
        fixture.policy = policy;
        for (const auto& [name, read] : reads) {
            SCOPED_TRACE(std::string(name) + " " + std::string(platform::rawValue(policy)));
            try {
                read();
                // Reached when the read returned. The failure is not fatal, so the remaining reads
                // and policies are still tried.
                ADD_FAILURE() << "read";
            } catch (const DesktopActionFailure& failure) {
                const auto& outcome = failure.outcome();
                EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::refused);
                EXPECT_EQ(outcome.route(), DesktopActionOutcome::Route::local);
                EXPECT_EQ(outcome.refusalReason(), DesktopActionOutcome::RefusalReason::permissionDenied);
                EXPECT_EQ(outcome.escalation(), DesktopActionOutcome::Escalation::grantPermission);
                EXPECT_EQ(outcome.retrySafety(), DesktopActionOutcome::RetrySafety::safe);
                // Message and hint are compared word for word, so a change to the service's
                // wording has to be made here too.
                EXPECT_EQ(failure.message(), "Programmatic clipboard reads require silently allowed access.");
                EXPECT_EQ(failure.hint(),
                          "No clipboard contents were read. Let the host read the clipboard without asking in "
                          "the system's privacy settings, then read it again; a read that would ask the user "
                          "is never made.");
                EXPECT_EQ(failure.causeDescription(), std::nullopt);
                EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
            }
        }
        // Verification answers instead of throwing; an explicit prompt consent reads anyway.
        EXPECT_FALSE(fixture.service.matches({{"public.utf8-plain-text", bytes("secret")}}, std::nullopt));
        // The second argument is allowPrompt. With true the same read succeeds under a policy that
        // has just refused it, so the gate depends on the caller's consent as well as on the
        // policy.
        EXPECT_EQ(fixture.service.get(std::nullopt, true)->data, bytes("secret"));
    }
    for (const Policy policy : {Policy::alwaysAllow, Policy::notRequired, Policy::unavailableOnOS}) {
        fixture.policy = policy;
        // The text could be read all along: it was put there before the first loop, and the
        // refused reads left it in place.
        EXPECT_EQ(fixture.service.readPlainText().text, "secret");
        EXPECT_TRUE(fixture.service.matches({{"public.utf8-plain-text", bytes("secret")}}, std::nullopt));
    }
}

class ClipboardServiceSystemVersion final : public platform::system::Backend {
public:
    // Fixes the operating system version that the default reader sees; the session and screen
    // capture answers are inert fillers the interface demands.
    explicit ClipboardServiceSystemVersion(platform::system::OperatingSystemVersion version)
        : version_(version) {}
    platform::system::OperatingSystemVersion operatingSystemVersion() override { return version_; }
    std::optional<platform::Value> copySessionDictionary() override { return std::nullopt; }
    bool preflightScreenCaptureAccess() override { return false; }
    bool requestScreenCaptureAccess() override { return false; }

private:
    platform::system::OperatingSystemVersion version_;
};

// Three inputs decide, in this order: a pasteboard that is not the general one needs no
// permission, a system older than 15.4 has no policy to report, and otherwise the access behaviour
// is translated.
TEST(ClipboardServiceReadGate, TheDefaultReaderDerivesThePolicyFromNameSystemAndBehaviour) {
    SimPasteboard general{std::string(platform::pasteboard::generalPasteboardName)};
    SimPasteboard slot{"private.slot"};
    // Denial is set on purpose: the private pasteboard must still report notRequired, which shows
    // that its name outweighs its behaviour.
    slot.setAccessBehavior(platform::pasteboard::kAccessBehaviorAlwaysDeny);
    {
        // 15.3.9 is compared with 15.4.0 below: the high patch number must not lift the version
        // over the boundary. The inner block ends this override before the next one is installed.
        platform::ScopedBackends backends({.system = std::make_shared<ClipboardServiceSystemVersion>(
                                               platform::system::OperatingSystemVersion{15, 3, 9})});
        EXPECT_EQ(ClipboardService::nativeReadAccessStatus(general).policy(), Policy::unavailableOnOS);
        EXPECT_EQ(ClipboardService::nativeReadAccessStatus(slot).policy(), Policy::notRequired);
    }
    platform::ScopedBackends backends({.system = std::make_shared<ClipboardServiceSystemVersion>(
                                           platform::system::OperatingSystemVersion{15, 4, 0})});
    // Raw values 0 to 3 each have a policy of their own; 4 lies past them and has to come out as
    // unknown, which the gate refuses.
    const std::pair<std::int64_t, Policy> behaviours[] = {{0, Policy::systemDefault},
                                                          {1, Policy::ask},
                                                          {2, Policy::alwaysAllow},
                                                          {3, Policy::alwaysDeny},
                                                          {4, Policy::unknown}};
    for (const auto& [behaviour, policy] : behaviours) {
        SCOPED_TRACE(behaviour);
        general.setAccessBehavior(behaviour);
        EXPECT_EQ(ClipboardService::nativeReadAccessStatus(general).policy(), policy);
        // The overload taking a name and a raw value asks for no version, so it gives the policy
        // directly; both ways must agree.
        EXPECT_EQ(ClipboardService::readAccessStatus(platform::pasteboard::generalPasteboardName, behaviour)
                      .policy(),
                  policy);
        EXPECT_EQ(ClipboardService::readAccessStatus("private.slot", behaviour).policy(),
                  Policy::notRequired);
    }
    // A service built without a reader uses this one.
    general.setAccessBehavior(platform::pasteboard::kAccessBehaviorAsk);
    auto board = std::make_shared<SimPasteboard>(std::string(platform::pasteboard::generalPasteboardName));
    board->setAccessBehavior(platform::pasteboard::kAccessBehaviorAsk);
    // The limit of 10 bytes plays no part here, since this service is used for reading and the
    // limit concerns writes.
    ClipboardService service(board, 10);
    EXPECT_EQ(service.readAccessStatus().policy(), Policy::ask);
    EXPECT_THROW(service.readPlainText(), DesktopActionFailure);
}

// Empty and unreadable must stay distinct: an empty board is a valid answer with present false,
// whereas a board whose items cannot be listed raises an error. Otherwise a caller would take a
// passing fault for an empty clipboard.
TEST(ClipboardServiceReads, AnEmptyClipboardReadsAsAbsentWhileAnUnlistableOneIsRefused) {
    ClipboardServiceBoard fixture;
    fixture.hold({});
    // Taken before the reads and expected in each result below, so it also shows that reading
    // leaves the change count alone.
    const std::int64_t count = fixture.board->changeCount();
    EXPECT_EQ(fixture.service.readPlainText(), (ClipboardTextContents{false, std::nullopt, count}));
    const auto files = fixture.service.readFiles();
    EXPECT_FALSE(files.present);
    EXPECT_EQ(files.files, std::nullopt);
    EXPECT_EQ(files.change_count, count);
    EXPECT_EQ(fixture.service.readImage(),
              (ClipboardImageContents{false, count, std::nullopt, std::nullopt}));
    // This read reports emptiness by returning nothing at all, unlike the three typed reads, which
    // return a record holding the count.
    EXPECT_EQ(fixture.service.get(std::nullopt), std::nullopt);

    // Items that do not list while types are advertised, or no item list at all: the clipboard
    // could not be read whole, which no change of the request mends; it is to be read again.
    const std::string unlisted = "The clipboard did not list the items it holds (another program may be writing "
                                 "it), so nothing was read; read the clipboard again.";
    const std::vector<std::function<void()>> typedReads = {[&] { fixture.service.readPlainText(); },
                                                           [&] { fixture.service.readImage(); },
                                                           [&] { fixture.service.readFiles(); }};
    // The text really is on the board; the faults change just what the listing calls answer, so a
    // returned "absent" would be a wrong answer and not a harmless one.
    fixture.hold({textItem("hidden")});
    for (const SimPasteboard::Faults& faults :
         {SimPasteboard::Faults{.items = SimPasteboard::ListAnswer::empty},
          SimPasteboard::Faults{.items = SimPasteboard::ListAnswer::empty, .types = SimPasteboard::ListAnswer::absent},
          SimPasteboard::Faults{.items = SimPasteboard::ListAnswer::absent}}) {
        fixture.board->setFaults(faults);
        for (const auto& read : typedReads)
            EXPECT_EQ(overtakenRead(read), unlisted);
    }
}

// Refusals favour completeness: a second item or a promise beside readable text is enough to
// reject the read, because returning the text alone would hide the rest.
TEST(ClipboardServiceReads, PlainTextIsReadOnlyFromOneCompleteItem) {
    const platform::testing::ScopedLocale locale("en_US");
    ClipboardServiceBoard fixture;
    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        std::string refusal;
        std::optional<std::string> text = std::nullopt;
    };
    // An item without a string type is an absence, not an error. A string type that is advertised
    // but has no data or is not UTF-8 is an error, since something was promised and could not be
    // delivered.
    const Case cases[] = {
        {"one text", {textItem("héllo\r\n")}, "", "héllo\r\n"},
        {"no string type", {PasteboardItem({{"public.png", Bytes{1}}})}, "", std::nullopt},
        {"two items",
         {textItem("a"), textItem("b")},
         "Plain-text reads require a complete clipboard with at most one item."},
        {"a promise",
         {PasteboardItem({{"public.utf8-plain-text", bytes("a")},
                          {"com.apple.pasteboard.PROMISED-file-url", std::nullopt}})},
         "Clipboard file promises or unavailable representations cannot be read as plain text."},
        {"no types",
         {PasteboardItem()},
         "Clipboard file promises or unavailable representations cannot be read as plain text."},
        {"string without data",
         {PasteboardItem({{"public.utf8-plain-text", std::nullopt}})},
         "The advertised plain-text representation could not be read completely."},
        {"string not UTF-8",
         {PasteboardItem({{"public.utf8-plain-text", Bytes{0xFF, 0xFE}}})},
         "The advertised plain-text representation could not be read completely."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.hold(c.items);
        if (!c.refusal.empty()) {
            EXPECT_EQ(readRefusal([&] { fixture.service.readPlainText(); }), c.refusal);
            // A refused read returns no record, so there is nothing to compare for this case.
            continue;
        }
        // The line ending of the first case comes back as CR LF: this read leaves the text as it
        // is, whereas get unifies line endings.
        EXPECT_EQ(fixture.service.readPlainText(),
                  (ClipboardTextContents{c.text.has_value(), c.text, fixture.board->changeCount()}));
    }

    // Another writer between the count and the item read.
    fixture.hold({textItem("mine")});
    // The other writer steps in at the first listing of items. The count taken before it then
    // differs from the count checked afterwards, and the service must discard what it read.
    fixture.board->setFaults(
        {.externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::items, 1, "theirs"}});
    EXPECT_EQ(overtakenRead([&] { fixture.service.readPlainText(); }),
              "The clipboard changed during the read; request a fresh read.");
}

TEST(ClipboardServiceReads, TheTextLimitsMeasureUTF16UnitsAndThenTheCompactRecord) {
    ClipboardServiceBoard fixture;
    struct Case {
        const char* name;
        // The text, given the room the record leaves for it within 24,000 bytes.
        std::function<std::string(std::size_t room)> text;
        // False expects the size refusal. The check of UTF-16 units and the check of the record
        // share one message, so this table does not tell which of them fired.
        bool fits;
    };
    const Case cases[] = {
        {"record of exactly 24,000 bytes", [](std::size_t room) { return std::string(room, 'a'); }, true},
        {"one byte more", [](std::size_t room) { return std::string(room + 1, 'a'); }, false},
        // Escaped slashes count twice.
        {"slashes within", [](std::size_t room) { return std::string(room / 2, '/'); }, true},
        {"slashes beyond", [](std::size_t room) { return std::string(room / 2 + 1, '/'); }, false},
        // "é" is one UTF-16 unit but two bytes of UTF-8, written unescaped.
        {"two-byte letters within", [](std::size_t room) { return repeatedClipboardText("é", room / 2); },
         true},
        {"two-byte letters beyond", [](std::size_t room) { return repeatedClipboardText("é", room / 2 + 1); },
         false},
        // Passes the length test (24,000 UTF-16 units), fails the record test.
        {"24,000 units", [](std::size_t) { return std::string(24'000, 'a'); }, false},
        {"24,001 units", [](std::size_t) { return std::string(24'001, 'a'); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // {"present":true,"text":"…","change_count":N} with the count the next hold gives.
        const std::size_t overhead = 42 + std::to_string(fixture.board->changeCount() + 1).size();
        // Worked example: with a one-digit count the frame takes 43 bytes and leaves room for
        // 23,957. Then 11,978 slashes, written as two bytes each, give a record of 23,999 and fit;
        // one more gives 24,001 and is refused. The room is worked out before this call because
        // the call itself raises the count.
        fixture.hold({textItem(c.text(24'000 - overhead))});
        EXPECT_EQ(readRefusal([&] { fixture.service.readPlainText(); }),
                  c.fits ? "" : "Clipboard text exceeds the complete 24 KB result limit.");
    }
}

// The formats are tried in a fixed order of preference, and the source describes the
// representation chosen, with the size of its original data and not that of the preview.
TEST(ClipboardServiceReads, OneImageIsReadAsPNGThenJPEGThenTIFFAndPreviewedOffTheMainDomain) {
    ClipboardServiceBoard fixture;
    const auto image = platform::testing::makeSolidImage(3, 2, {200, 10, 10, 255});
    const Bytes png = platform::graphics::encodePNG(*image);
    const Bytes tiff = platform::testing::tiffPages({image});
    // TIFF is listed first, so choosing PNG below shows that the service's preference counts and
    // not the order on the board.
    fixture.hold({PasteboardItem({{"public.tiff", tiff}, {"public.png", png}})});
    const auto contents = fixture.service.readImage();
    EXPECT_TRUE(contents.present);
    EXPECT_EQ(contents.change_count, fixture.board->changeCount());
    EXPECT_EQ(contents.source,
              (ClipboardImageContents::Source{"public.png", "image/png",
                                              static_cast<std::int64_t>(png.size()), 3, 2, 1}));
    ASSERT_TRUE(contents.image.has_value());
    EXPECT_EQ(contents.image->width, 3);

    // With PNG gone the same TIFF is accepted, so it was passed over above because of its rank and
    // not because it was unreadable.
    fixture.hold({PasteboardItem({{"public.tiff", tiff}})});
    EXPECT_EQ(fixture.service.readImage().source->uti, "public.tiff");

    struct Case {
        const char* name;
        PasteboardItem item;
        std::string refusal; // "" for an absent image
    };
    // An image type that is known but unsupported is refused, while text or an unknown type counts
    // as no image. The PNG without data has a readable TIFF beside it and is still refused: once a
    // format is chosen, the service does not fall back to the next.
    const Case cases[] = {
        {"only HEIC", PasteboardItem({{"public.heic", Bytes{1}}}),
         "Clipboard image reads support PNG, JPEG, or TIFF."},
        {"no image flavour", textItem("words"), ""},
        {"an unknown type", PasteboardItem({{"com.example.private", Bytes{1}}}), ""},
        {"PNG without data", PasteboardItem({{"public.png", std::nullopt}, {"public.tiff", tiff}}),
         "The advertised image representation could not be read completely."},
        {"a promise", PasteboardItem({{"public.png", png}, {"NSPromiseContentsPboardType", std::nullopt}}),
         "Clipboard file promises or unavailable representations cannot be read as an image."},
        {"bytes that are no PNG", PasteboardItem({{"public.png", bytes("not an image")}}),
         "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.hold({c.item});
        if (c.refusal.empty()) {
            EXPECT_EQ(
                fixture.service.readImage(),
                (ClipboardImageContents{false, fixture.board->changeCount(), std::nullopt, std::nullopt}));
        } else {
            EXPECT_EQ(readRefusal([&] { fixture.service.readImage(); }), c.refusal);
        }
    }
    // The image is the second item and perfectly readable; the number of items alone causes the
    // refusal.
    fixture.hold({textItem("a"), PasteboardItem({{"public.png", png}})});
    EXPECT_EQ(readRefusal([&] { fixture.service.readImage(); }),
              "Image reads require a complete clipboard with at most one item.");
}

// Rendering suspends the read, so the clipboard can change after its data was taken and the caller
// can be cancelled in the meantime. The first half covers the change, the second the cancellation.
TEST(ClipboardServiceReads, AnImageReadNoticesAChangeWhileItRendersAndAnswersCancellation) {
    ClipboardServiceBoard fixture;
    const Bytes png = platform::graphics::encodePNG(*platform::testing::makeSolidImage(2, 2, {1, 2, 3, 255}));
    fixture.hold({PasteboardItem({{"public.png", png}})});
    // The count is read before, right after the item read and once the preview is back.
    fixture.board->setFaults(
        {.externalWriter = SimPasteboard::ExternalWriter{SimPasteboard::Operation::changeCount, 3, "x"}});
    // The third look at the count comes after rendering, so a finished preview is thrown away
    // rather than reported for contents that are no longer there.
    EXPECT_EQ(overtakenRead([&] { fixture.service.readImage(); }),
              "The clipboard changed during the read; request a fresh read.");

    // The writer took the clipboard over; put the image back for a caller that is cancelled.
    fixture.board->setFaults({});
    fixture.hold({PasteboardItem({{"public.png", png}})});
    // Holds the task back until it has been cancelled. Without it the small image might be
    // rendered before the cancellation arrives, and the outcome would depend on timing.
    platform::Latch cancelled(1);
    // The body refers to the fixture and the latch on this stack frame, so the test must not
    // return before the task has finished.
    auto reading = platform::Task<bool>::detached([&] {
        cancelled.wait();
        try {
            fixture.service.readImage();
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    // Cancelling comes before opening the latch, so the read starts in a task that is already
    // cancelled.
    reading.cancel();
    cancelled.countDown();
    // Waits for the task as well as fetching its answer, which keeps the captured locals alive
    // long enough. True means the read ended in CancellationError.
    EXPECT_TRUE(reading.value());
}

// A list of files is accepted whole or not at all: one bad URL, one item of another kind or one
// promise refuses the read.
TEST(ClipboardServiceReads, FilesAreOrdinaryLocalFileURLsAndNothingElse) {
    ClipboardServiceBoard fixture;
    // An empty host and localhost, in either letter case, both mean this machine.
    fixture.hold({fileItem("file:///Users/demo/Todo.txt"), fileItem("file://localhost/tmp/a%20b.txt"),
                  fileItem("file://LOCALHOST/tmp/dir/")});
    const auto files = fixture.service.readFiles();
    EXPECT_TRUE(files.present);
    ASSERT_TRUE(files.files.has_value());
    // The url field repeats the bytes of the clipboard, while path is derived from them: "%20"
    // becomes a space and the slash ending "/tmp/dir/" is dropped.
    EXPECT_EQ(*files.files, (std::vector<ClipboardFilesContents::File>{
                                {"file:///Users/demo/Todo.txt", "/Users/demo/Todo.txt"},
                                {"file://localhost/tmp/a%20b.txt", "/tmp/a b.txt"},
                                {"file://LOCALHOST/tmp/dir/", "/tmp/dir"}}));

    const std::string bad = "Clipboard files require ordinary absolute local file URLs.";
    // In turn: a foreign host, a query, a fragment, a user, a password, a port, a missing scheme,
    // a relative path, another scheme, an encoded NUL, a file reference by id, a raw space, and
    // escapes that do not decode to valid UTF-8, the last being an encoded surrogate. Each has a
    // host, part or path that an ordinary local file URL lacks.
    for (const char* url :
         {"file://server/tmp/a.txt", "file:///tmp/a.txt?x=1", "file:///tmp/a.txt#top",
          "file://user@localhost/tmp/a.txt", "file://user:pw@/tmp/a.txt", "file://localhost:80/tmp/a.txt",
          "tmp/a.txt", "file:tmp/a.txt", "http:///tmp/a.txt", "file:///tmp/a%00b",
          "file:///.file/id=6571367.2773272", "file:///tmp/a b.txt", "file:///tmp/%FF",
          "file:///tmp/%C3", "file:///tmp/%ED%A0%80"}) {
        SCOPED_TRACE(url);
        fixture.hold({fileItem(url)});
        EXPECT_EQ(readRefusal([&] { fixture.service.readFiles(); }), bad);
    }

    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        std::string refusal;
    };
    const std::string unreadable = "The advertised file URL could not be read completely within 24 KB.";
    const std::string longURL = "file:///" + std::string(24'000 - 8, 'a');
    // The two long URLs fail at different points. At 24,000 bytes the URL itself is accepted, but
    // the record, which holds URL and path, is too large; at 24,001 the URL is refused on its own.
    // The mixed case would lose its text if the two files were returned.
    const Case cases[] = {
        {"two files and a text",
         {fileItem("file:///a"), fileItem("file:///b"), textItem("c")},
         "Clipboard file reads do not omit mixed non-file items."},
        {"a legacy filename list",
         {PasteboardItem({{"NSFilenamesPboardType", bytes("<plist/>")}})},
         "Legacy filename lists are unsupported; copy advertised file URL items."},
        {"a file promise",
         {PasteboardItem({{"com.apple.pasteboard.promised-file-url", bytes("file:///a")}})},
         "Clipboard file promises or unavailable representations cannot be read as file references."},
        {"a file URL without data", {PasteboardItem({{"public.file-url", std::nullopt}})}, unreadable},
        {"a file URL that is not UTF-8",
         {PasteboardItem({{"public.file-url", Bytes{'f', 0xFF}}})},
         unreadable},
        {"a file URL of 24,000 bytes",
         {fileItem(longURL)},
         "Clipboard file references exceed the complete 24 KB result limit."},
        {"a file URL of 24,001 bytes", {fileItem(longURL + "a")}, unreadable},
        {"33 items", std::vector<PasteboardItem>(33, fileItem("file:///a")),
         "File reads require a complete clipboard with at most 32 items."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.hold(c.items);
        EXPECT_EQ(readRefusal([&] { fixture.service.readFiles(); }), c.refusal);
    }
    // Only non-file items: nothing to report, no list.
    fixture.hold({textItem("a"), textItem("b"), textItem("c")});
    // Three text items are no error here, unlike two files and a text: items of another kind are
    // refused just when files stand beside them.
    const auto none = fixture.service.readFiles();
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.files, std::nullopt);
    fixture.hold(std::vector<PasteboardItem>(32, fileItem("file:///a")));
    // All 32 items carry the same URL and are all reported, so duplicates are kept and the largest
    // permitted number of items passes.
    EXPECT_EQ(fixture.service.readFiles().files->size(), 32U);

    // The record limit counts every "/" of the URL and the path twice, as the record escapes
    // them: {"present":true,"files":[{"url":"U","path":"P"}],"change_count":N} for U "file:///z"
    // and P "/z" is 78 bytes and the count's digits, and each "a/" segment inserted adds 6.
    for (const std::int64_t extra : {0, 1}) {
        // Uses the count that the coming hold will produce, since its digits are part of the
        // record and going from 9 to 10 would add a byte.
        const std::size_t digits = std::to_string(fixture.board->changeCount() + 1).size();
        // With a two-digit count, (24,000 - 80) / 6 rounds down to 3,986 segments and a record of
        // 23,996 bytes, which fits. The extra segment makes it 24,002, which does not.
        const std::int64_t segments = (24'000 - 78 - static_cast<std::int64_t>(digits)) / 6 + extra;
        std::string tail;
        for (std::int64_t i = 0; i < segments; ++i)
            tail += "a/";
        // Ending in a letter keeps the path from ending in a slash. That slash would be dropped
        // from the path but not from the URL, and the 6 bytes per segment would no longer add up.
        tail += "z";
        fixture.hold({fileItem("file:///" + tail)});
        // Shows the predicted size of the record when a case fails, which tells a wrong
        // calculation from a wrong limit.
        SCOPED_TRACE(78 + static_cast<std::int64_t>(digits) + 6 * segments);
        EXPECT_EQ(readRefusal([&] { fixture.service.readFiles(); }),
                  extra == 0 ? "" : "Clipboard file references exceed the complete 24 KB result limit.");
    }
}

// A type name past the searched length is never searched for "promise" (a reversed run of
// combining marks would hold the main domain for seconds): every read refuses it as an
// unavailable representation, while one of exactly that length is searched and read.
TEST(ClipboardServiceReads, TypeNamesPastTheSearchedLengthAreRefusedUnsearched) {
    ClipboardServiceBoard fixture;
    // "org.demo." is 9 bytes long, so with this filler of 1,015 letters the name has exactly the
    // 1,024 bytes that are still searched.
    const std::string searched(ClipboardService::maximumSearchedTypeNameBytes - 9, 'a');
    // Adds the odd type beside ordinary readable text, so a refusal can come just from the type's
    // name.
    const auto withType = [](std::string type) {
        PasteboardItem item = textItem("kept");
        item.setData(bytes("x"), type);
        return item;
    };
    fixture.hold({withType("org.demo." + searched)});
    EXPECT_EQ(readRefusal([&] { EXPECT_EQ(fixture.service.readPlainText().text, "kept"); }), "");
    // Seven letters of filler make way for the seven of "Promise", so the length stays at 1,024.
    // The word at the very end is still found, which shows that the name is searched to its last
    // byte.
    fixture.hold({withType("org.demo." + searched.substr(7) + "Promise")});
    EXPECT_EQ(readRefusal([&] { fixture.service.readPlainText(); }),
              "Clipboard file promises or unavailable representations cannot be read as plain text.");

    // The first name is 1,025 bytes long, one past the limit, and contains no "promise": being
    // unsearched is enough to refuse it. The second is the expensive kind of name that the limit
    // exists for.
    for (const std::string& type :
         {"org.demo." + searched + "a", platform::testing::combiningMarksInReverseOrder(100'000)}) {
        // The length identifies the case; the name itself could put a hundred thousand marks into
        // the log.
        SCOPED_TRACE(type.size());
        fixture.hold({withType(type)});
        EXPECT_EQ(readRefusal([&] { fixture.service.readPlainText(); }),
                  "Clipboard file promises or unavailable representations cannot be read as plain text.");
        EXPECT_EQ(readRefusal([&] { fixture.service.readImage(); }),
                  "Clipboard file promises or unavailable representations cannot be read as an image.");
        EXPECT_EQ(readRefusal([&] { fixture.service.readFiles(); }),
                  "Clipboard file promises or unavailable representations cannot be read as file references.");
    }
}

// Three steps are tried in turn, and the board's order matters just in the last. Text comes back
// with its line endings unified and a preview, other data unchanged and without one.
TEST(ClipboardServiceReads, GetChoosesThePreferredTypeThenPlainTextThenTheFirstAndPreviewsText) {
    ClipboardServiceBoard fixture;
    fixture.hold({PasteboardItem({{"public.html", bytes("<b>x</b>")},
                                  {"public.utf8-plain-text", bytes("  line one\r\nline two\rthree \n")},
                                  {"public.png", Bytes{0xFF, 0x00}}})});
    // Shows the first step: the preferred type wins although plain text is present, and HTML,
    // being text, gets a preview too.
    const auto html = fixture.service.get(platform::UTType::make("public.html"));
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->utiIdentifier, "public.html");
    EXPECT_EQ(html->textPreview, "<b>x</b>");

    // RTF is not on the board, so the choice falls to plain text even though HTML is listed before
    // it.
    const auto text = fixture.service.get(platform::UTType::make("public.rtf"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->utiIdentifier, "public.utf8-plain-text");
    // CR LF and a lone CR have both become LF, but the spaces at either end stay: trimming
    // concerns the preview and not the data.
    EXPECT_EQ(text->data, bytes("  line one\nline two\nthree \n"));
    EXPECT_EQ(text->textPreview, "line one\nline two\nthree");

    const auto png = fixture.service.get(platform::UTType::make("public.png"));
    EXPECT_EQ(png->data, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(png->textPreview, std::nullopt);

    fixture.hold({PasteboardItem({{"public.png", Bytes{1}}, {"public.tiff", Bytes{2}}})});
    // With no preference and no text, the first representation listed is taken, without the
    // ranking of formats that readImage applies.
    EXPECT_EQ(fixture.service.get(std::nullopt)->utiIdentifier, "public.png");
    fixture.hold({PasteboardItem({{"public.png", std::nullopt}})});
    // A type that is advertised but has no data gives nothing here, where the typed reads would
    // raise an error.
    EXPECT_EQ(fixture.service.get(std::nullopt), std::nullopt);
}

// The cut counts characters as a reader sees them. Counting bytes or code points would split an
// emoji or separate a letter from its accent.
TEST(ClipboardServicePreview, TrimsAndKeepsEightyCharactersBeforeAnEllipsis) {
    const std::string family = "👨‍👩‍👧"; // one character of several scalars
    struct Case {
        std::string text;
        std::string preview;
    };
    // Exactly 80 characters stay whole, and the 81st brings the ellipsis. In the last case "e" and
    // its combining accent form the 80th character together, so both are kept and the "z" is what
    // gets cut. The wide space in the first case is trimmed like an ordinary one.
    const Case cases[] = {
        {" \n\t hello \u2003\n", "hello"},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(80, 'x') + "…"},
        {repeatedClipboardText(family, 81), repeatedClipboardText(family, 80) + "…"},
        {std::string(79, 'x') + "e\u0301z", std::string(79, 'x') + "e\u0301" + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardService::makePreview(c.text), c.preview);
}

// The change count is the evidence: a refused write has to leave it untouched, because once the
// types are declared the old contents are gone.
TEST(ClipboardServiceWrites, TheSizeLimitCountsRepresentationsAndCompanionBeforeAnythingIsDeclared) {
    ClipboardServiceBoard fixture(10);
    fixture.hold({textItem("before")});
    const std::int64_t count = fixture.board->changeCount();
    // Six bytes of data and four of companion text make exactly 10, so a write at the limit is
    // still allowed.
    const ClipboardWriteRequest fits{{{"public.data", bytes("sixsix")}}, "four", false};
    EXPECT_EQ(fixture.service.set(fits).textPreview, "four");
    EXPECT_EQ(fixture.board->changeCount(), count + 1);
    EXPECT_EQ(fixture.board->string("public.utf8-plain-text"), "four");

    ClipboardWriteRequest over = fits;
    // One letter more brings the total to 11, the value the error must report as the current size.
    over.alsoText = "five!";
    try {
        fixture.service.set(over);
        ADD_FAILURE() << "written";
    } catch (const ClipboardServiceError& error) {
        EXPECT_EQ(error, ClipboardServiceError::sizeExceeded(11, 10));
        EXPECT_EQ(error.localizedDescription(),
                  "Clipboard write blocked: size 11 bytes exceeds 10 bytes. Write a smaller text or image.");
    }
    // Still the count of the first write, so the refused one stopped before it declared anything.
    EXPECT_EQ(fixture.board->changeCount(), count + 1);
    // Lifts the size limit for this one request; the same 11 bytes are now written.
    over.allowLarge = true;
    fixture.service.set(over);
    EXPECT_EQ(fixture.board->string("public.utf8-plain-text"), "five!");

    // Calls the internal write because it reports through this flag whether the pasteboard was
    // touched.
    bool dispatched = false;
    try {
        fixture.service.set(ClipboardWriteRequest{}, dispatched, std::nullopt, [](std::int64_t) {});
        ADD_FAILURE() << "written";
    } catch (const ClipboardServiceError& error) {
        EXPECT_EQ(error.localizedDescription(), "Failed to write to clipboard: No representations provided.");
    }
    // A request without representations fails before the declaration, so a caller can tell that
    // the earlier contents survived.
    EXPECT_FALSE(dispatched);
}

TEST(ClipboardServiceWrites, PlainTextGainsTheStringTypeAndItsDecodedCompanion) {
    ClipboardServiceBoard fixture;
    fixture.hold({});
    // Just public.plain-text is supplied; the write itself adds the type that programs asking for
    // a string look for.
    const auto result =
        fixture.service.set({{{"public.plain-text", bytes("  hi\r\n")}}, std::nullopt, false});
    EXPECT_EQ(fixture.board->types(),
              (std::vector<std::string>{"public.plain-text", "public.utf8-plain-text"}));
    EXPECT_EQ(fixture.board->string("public.utf8-plain-text"), "  hi\r\n");
    // The result describes the request and is not read back: it names the type supplied, not the
    // added one, and keeps CR LF, with trimming applied to the preview alone.
    EXPECT_EQ(result, (ClipboardReadResult{"public.plain-text", bytes("  hi\r\n"), "hi"}));

    // The text pair of a literal write declares each type once.
    fixture.service.set({ClipboardWriteRequest::textRepresentations(bytes("pair")), std::nullopt, false});
    // The request already carries the string type, so adding the companion must not declare it a
    // second time.
    EXPECT_EQ(fixture.board->types(),
              (std::vector<std::string>{"public.plain-text", "public.utf8-plain-text"}));
    // Non-text data gets no companion and no preview.
    EXPECT_EQ(fixture.service.set({{{"public.png", Bytes{1, 2}}}, std::nullopt, false}).textPreview,
              std::nullopt);
    EXPECT_EQ(fixture.board->types(), (std::vector<std::string>{"public.png"}));
}

// A claimed write gives the change count it expects and stops as soon as another program has taken
// the clipboard. An unclaimed one carries on and leaves the judgement to the verification that
// follows it. The table places a fault at each step of the write and checks both kinds.
TEST(ClipboardServiceWrites, RefusalsAfterTheDeclarationAndTheClaimedWriteGuards) {
    using Operation = SimPasteboard::Operation;
    struct Case {
        const char* name;
        ClipboardWriteRequest request;
        // When true, the count seen before the write is passed as the expected one; otherwise the
        // write runs without ownership checks.
        bool claimed;
        SimPasteboard::Faults faults;
        std::string error; // "" for success
        // True unless a case says otherwise, since most of the faults strike once the types are
        // declared; a writer who arrives before that leaves it false.
        bool dispatched = true;
    };
    const std::string owned = "The clipboard changed outside this transaction; automatic writes stopped to "
                              "preserve newer contents.";
    const auto pair =
        ClipboardWriteRequest{ClipboardWriteRequest::textRepresentations(bytes("t")), std::nullopt, false};
    const auto plainOnly = ClipboardWriteRequest{{{"public.plain-text", bytes("t")}}, std::nullopt, false};
    const auto withCompanion = ClipboardWriteRequest{{{"public.png", Bytes{1}}}, "t", false};
    // Refuses just the string type. That hits the companion in the two requests which do not
    // supply this type themselves.
    const std::set<std::string> refusedString = {"public.utf8-plain-text"};
    // The pair makes three data writes: its two representations and then the companion, hence the
    // writer at the third. When a type is refused while another program has taken over, the lost
    // ownership is reported and not the refusal, because the refusal no longer concerns this
    // write's own contents.
    const Case cases[] = {
        {"unclaimed refused type",
         pair,
         false,
         {.refusedTypes = {"public.plain-text"}},
         "Failed to write to clipboard: Unable to set type public.plain-text"},
        {"claimed refused type",
         pair,
         true,
         {.refusedTypes = {"public.plain-text"}},
         "Failed to write to clipboard: Unable to set type public.plain-text"},
        {"unclaimed refused companion is left to verification",
         plainOnly,
         false,
         {.refusedTypes = refusedString},
         ""},
        {"claimed refused plain-text companion",
         plainOnly,
         true,
         {.refusedTypes = refusedString},
         "Failed to write to clipboard: Unable to set the plain-text companion"},
        {"claimed refused text companion",
         withCompanion,
         true,
         {.refusedTypes = refusedString},
         "Failed to write to clipboard: Unable to set the text companion"},
        {"claimed, taken before the declaration",
         pair,
         true,
         {.externalWriter = SimPasteboard::ExternalWriter{Operation::changeCount, 1, "theirs"}},
         owned,
         false},
        {"claimed, taken at the declaration",
         pair,
         true,
         {.externalWriter = SimPasteboard::ExternalWriter{Operation::declareTypes, 1, "theirs"}},
         owned},
        {"claimed, taken after the first data",
         pair,
         true,
         {.externalWriter = SimPasteboard::ExternalWriter{Operation::setData, 1, "theirs"}},
         owned},
        {"claimed, taken at the companion",
         pair,
         true,
         {.externalWriter = SimPasteboard::ExternalWriter{Operation::setData, 3, "theirs"}},
         owned},
        {"claimed, refused while taken",
         pair,
         true,
         {.refusedTypes = {"public.utf8-plain-text"},
          .externalWriter = SimPasteboard::ExternalWriter{Operation::setData, 2, "theirs"}},
         owned},
        {"unclaimed, taken after the first data",
         pair,
         false,
         {.externalWriter = SimPasteboard::ExternalWriter{Operation::setData, 1, "theirs"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board for each case, since the faults and the foreign writer leave the previous
        // one changed.
        ClipboardServiceBoard fixture;
        fixture.hold({textItem("before")});
        // Read before the faults are set, so this call is not counted among the operations at
        // which the foreign writer steps in.
        const std::int64_t before = fixture.board->changeCount();
        fixture.board->setFaults(c.faults);
        bool dispatched = false;
        // Stays empty unless the callback runs, so a callback that did not run is distinct from
        // any count.
        std::optional<std::int64_t> claim;
        const auto write = [&] {
            fixture.service.set(c.request, dispatched,
                                c.claimed ? std::optional<std::int64_t>(before) : std::nullopt,
                                [&](std::int64_t count) { claim = count; });
        };
        std::string error;
        try {
            write();
        } catch (const platform::Error& e) {
            // Catching the base class covers both kinds of error the table expects: failed writes
            // and lost ownership.
            error = e.localizedDescription();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(dispatched, c.dispatched);
        // The declaration raises the count by one, and that value is reported even if another
        // writer raises it again straight afterwards. The unclaimed cases receive it too.
        EXPECT_EQ(claim, c.dispatched ? std::optional<std::int64_t>(before + 1) : std::nullopt);
    }
    // An expected count that is already stale writes nothing.
    ClipboardServiceBoard fixture;
    fixture.hold({textItem("before")});
    bool dispatched = false;
    // One less than the present count stands for a snapshot that was overtaken before the write
    // began.
    EXPECT_THROW(fixture.service.set(pair, dispatched, fixture.board->changeCount() - 1, [](std::int64_t) {}),
                 ClipboardTemporaryWriteError);
    EXPECT_FALSE(dispatched);
    // The earlier text is still there, so the check on the count comes before the declaration that
    // would have erased it.
    EXPECT_EQ(fixture.board->string("public.utf8-plain-text"), "before");
}

// Programs may rewrite line endings, so text that differs just in those counts as the same, while
// other data has to agree byte for byte.
TEST(ClipboardServiceWrites, VerificationComparesEachRepresentationWithUnifiedLineEndings) {
    ClipboardServiceBoard fixture;
    // The board holds text with plain LF, so the CR forms in the requests below can match just
    // through unification.
    fixture.hold({PasteboardItem({{"public.plain-text", bytes("a\nb\n")},
                                  {"public.utf8-plain-text", bytes("a\nb\n")},
                                  {"public.png", Bytes{1, 2}}})});
    struct Case {
        const char* name;
        std::vector<ClipboardRepresentation> representations;
        std::optional<std::string> alsoText;
        bool matches;
    };
    // In the first case both the data and the companion reduce to "a", "b" and two LFs. In the
    // last one the image data agrees, yet a wrong companion is enough to fail the whole check.
    const Case cases[] = {
        {"CR LF and CR against LF", {{"public.plain-text", bytes("a\r\nb\r")}}, "a\rb\r\n", true},
        {"binary equal", {{"public.png", Bytes{1, 2}}}, std::nullopt, true},
        {"binary line endings are data", {{"public.png", Bytes{1, '\r', '\n'}}}, std::nullopt, false},
        {"other text", {{"public.utf8-plain-text", bytes("a\nc\n")}}, std::nullopt, false},
        {"absent type", {{"public.tiff", Bytes{1, 2}}}, std::nullopt, false},
        {"other companion", {{"public.png", Bytes{1, 2}}}, "z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fixture.service.matches(c.representations, c.alsoText), c.matches);
    }
    // The byte 0xFF makes this invalid UTF-8, so the data comes back unchanged, its CR included,
    // although the type is plain text.
    EXPECT_EQ(ClipboardService::normalizedData(Bytes{'a', '\r', 0xFF}, "public.plain-text"),
              (Bytes{'a', '\r', 0xFF}));
}

TEST(ClipboardServiceWrites, ClearEmptiesThePasteboardWithoutTheReadGate) {
    ClipboardServiceBoard fixture;
    fixture.hold({textItem("x")});
    // Clearing reads nothing, so a policy that denies reads must not prevent it.
    fixture.policy = Policy::alwaysDeny;
    const std::int64_t before = fixture.board->changeCount();
    fixture.service.clear();
    // One step, as for a hold, which shows that clearing counts as a single change.
    EXPECT_EQ(fixture.board->changeCount(), before + 1);
    // The list of types is present but empty, which is how a cleared pasteboard differs from one
    // that fails to list its types.
    EXPECT_EQ(fixture.board->types(), std::vector<std::string>{});
}

TEST(ClipboardServiceErrors, DescriptionsOfTheWriteAndTransactionErrors) {
    // The name is quoted with its surrounding spaces, so the message shows what the caller passed
    // and not the trimmed key.
    EXPECT_EQ(ClipboardServiceError::slotNotFound(" a ").localizedDescription(),
              "Clipboard slot ' a ' not found.");
    EXPECT_EQ(ClipboardServiceError::empty().localizedDescription(), "Clipboard is empty.");
    // Sizes are printed without any range check, a negative one included.
    EXPECT_EQ(ClipboardServiceError::sizeExceeded(-1, 0).localizedDescription(),
              "Clipboard write blocked: size -1 bytes exceeds 0 bytes. Write a smaller text or image.");
    EXPECT_EQ(ClipboardServiceError::empty().failureReason(), std::nullopt);
    using E = ClipboardTemporaryWriteError;
    // The wording is fixed because it tells the caller whether the temporary payload reached the
    // clipboard, which decides what may be done next.
    const std::pair<E, const char*> cases[] = {
        {E::snapshotChanged(),
         "The clipboard changed while preparing a temporary write; no temporary payload was written."},
        {E::snapshotUnavailable(),
         "The complete prior clipboard could not be read; no temporary payload was written."},
        {E::ownershipChanged(), "The clipboard changed outside this transaction; automatic writes stopped to "
                                "preserve newer contents."},
        {E::transactionAlreadyUsed(), "This temporary clipboard transaction has already been used."},
        {E::mutationUnproven(), "The temporary clipboard write returned without an ownership receipt."},
        {E::generalPasteboardClaimUnavailable(), "This transaction cannot provide a General pasteboard input "
                                                 "claim; no temporary payload was written."},
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.localizedDescription(), description);
        // These errors offer no suggestion of their own, so a caller has just the description to
        // show.
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
    }
    // Two errors built separately are equal when their case is the same, so callers can compare
    // with a fresh one instead of matching text.
    EXPECT_EQ(E::ownershipChanged(), E::ownershipChanged());
    EXPECT_NE(E::ownershipChanged(), E::snapshotChanged());
    // Equal errors must hash alike, or an unordered container would fail to find them.
    EXPECT_EQ(std::hash<E>{}(E::mutationUnproven()), std::hash<E>{}(E::mutationUnproven()));
}

} // namespace clipboard_service_tests
} // namespace tovik::automation
