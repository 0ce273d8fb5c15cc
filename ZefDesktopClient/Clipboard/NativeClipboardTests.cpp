/*
 * Drives the `clipboard` command without a host. Most tests pass JSON text through performed() to
 * a ScriptedClipboardBridge, which records each call and gives back a preset answer or throws, and
 * then compare the reply document and the recorded calls. The read tests expect failures to be
 * thrown, while the write tests expect them inside a reply. The last test takes the other
 * entrance, readClipboardRequest, with a real file descriptor, because the 14 MiB limit is applied
 * there and performed() passes it by.
 */
#include "ZefDesktopClient/Clipboard/NativeClipboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace zef::client {
namespace native_clipboard_tests {

using platform::testing::expectJsonEquals;
using tovik::DesktopActionFailure;
using tovik::DesktopActionOutcome;
using Source = tovik::automation::ClipboardImageContents::Source;

platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

std::string repeatedText(const std::string& unit, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index)
        text += unit;
    return text;
}
// Two UTF-16 code units, four UTF-8 bytes.
const std::string kClipboardFace = "\xF0\x9F\x98\x80";

// `json` grown with blanks before its closing brace to exactly `size` bytes.
std::string paddedTo(std::string json, std::size_t size) {
    // `size` must not be below the present length, since the unsigned difference would wrap. The
    // 23-byte read request grown to 65536 gets 65513 blanks, which change its size but not its
    // meaning.
    json.insert(json.size() - 1, size - json.size(), ' ');
    return json;
}

// The outcome the scripted host reports for its writes. The tests encode the same value into the
// expected JSON, so they check that it is passed on, not how it is spelled.
DesktopActionOutcome clipboardWrittenOutcome() {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        {DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
         DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(1));
}

std::string outcomeJson(const DesktopActionOutcome& outcome) {
    return platform::json::encode(outcome, platform::json::CoderOptions::plain());
}

// The refusal outcome of a request the command turns away itself.
std::string localRefusalJson(const std::string& message) {
    // Uses the same route, reason and empty details as the command's own refusal; if those change
    // there, they must change here too.
    return outcomeJson(
        DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                 DesktopActionOutcome::RefusalReason::invalidRequest, message,
                                                 std::nullopt, std::nullopt, std::nullopt)
            .outcome());
}

// `text` as a JSON string.
std::string jsonText(const std::string& text) {
    // Goes through the encoder so that quotes inside a message, as in `leaves "format" out`, are
    // escaped in the expected document.
    return platform::json::encode(text, platform::json::CoderOptions::plain());
}

// A host reached through nothing but scripted answers; records each call it gets.
class ScriptedClipboardBridge final : public ClipboardBridge {
public:
    // Names of the calls in order. An empty list proves that a request was turned away before it
    // reached the host.
    std::vector<std::string> calls;
    std::vector<std::string> writtenTexts;
    std::vector<platform::Bytes> writtenImages;
    // Thrown by the next call when set.
    std::function<void()> failure;

    tovik::automation::ClipboardTextContents text{true, "a/b", 41};
    // An empty clipboard: the two unset members are expected to be absent from the reply, which
    // leaves only `present` and `change_count`.
    tovik::automation::ClipboardImageContents image{false, 41, std::nullopt, std::nullopt};
    tovik::automation::ClipboardFilesContents files{
        true,
        std::vector<tovik::automation::ClipboardFilesContents::File>{
            {"file:///Users/demo/Todo.txt", "/Users/demo/Todo.txt"}},
        41};
    tovik::bridge::TovikBridgeClipboardTextWriteResult textWrite{"completed", clipboardWrittenOutcome(), true,
                                                                 std::nullopt};
    // The source numbers are arbitrary but distinctive, so the image test can recognise them in
    // the reply.
    tovik::bridge::TovikBridgeClipboardImageWriteResult imageWrite{
        "completed", clipboardWrittenOutcome(), true, Source{"public.png", "image/png", 68, 2, 2, 1},
        std::nullopt};

    tovik::automation::ClipboardTextContents clipboardTextRead() override { return answer("textRead", text); }
    tovik::automation::ClipboardImageContents clipboardImageRead() override {
        return answer("imageRead", image);
    }
    tovik::automation::ClipboardFilesContents clipboardFilesRead() override {
        return answer("filesRead", files);
    }
    tovik::bridge::TovikBridgeClipboardTextWriteResult
    clipboardTextWrite(const std::string& written) override {
        // Stored before answer() runs, so the content is kept even when the call is made to throw.
        writtenTexts.push_back(written);
        return answer("textWrite", textWrite);
    }
    tovik::bridge::TovikBridgeClipboardImageWriteResult
    clipboardImageWrite(const platform::Bytes& written) override {
        writtenImages.push_back(written);
        return answer("imageWrite", imageWrite);
    }

private:
    // Records the call before throwing, so a failed call still counts. That lets a test tell
    // "called once and failed" from "never called".
    template <typename T> T answer(const char* call, const T& value) {
        calls.emplace_back(call);
        if (failure)
            failure();
        return value;
    }
};

std::string performed(ScriptedClipboardBridge& bridge, const std::string& input) {
    return performClipboard(bridge, bytesOf(input));
}

// The message of the refusal a run ends with.
std::string clipboardFailureMessage(ScriptedClipboardBridge& bridge, const std::string& input) {
    // Suits reads only, because performClipboard turns a write's refusal into a reply and nothing
    // would be thrown. An exception of another type passes through and fails the test.
    try {
        performed(bridge, input);
    } catch (const DesktopActionFailure& failure) {
        // A refusal must also state that nothing was sent to change the clipboard.
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
        return failure.message();
    }
    // Reached when the run returned normally. The input is cut to 80 characters because some cases
    // are over 64 KiB long.
    ADD_FAILURE() << "no refusal for " << input.substr(0, 80);
    return "";
}

TEST(NativeClipboard, ReadsChooseTheirCallByFormatAndPrintTheHostsContentsUnchanged) {
    struct Case {
        std::string input;
        const char* call;
        std::string data;
    };
    // Covers the default as well: no `format` reads text. Null for `text` and `image` counts as
    // leaving them out, so that read is accepted.
    const std::vector<Case> cases = {
        {R"({"op":"clipboard-read"})", "textRead", R"({"present":true,"text":"a/b","change_count":41})"},
        {R"({"op":"clipboard-read","format":"text","text":null,"image":null})", "textRead",
         R"({"present":true,"text":"a/b","change_count":41})"},
        {R"({"op":"clipboard-read","format":"image"})", "imageRead",
         R"({"present":false,"change_count":41})"},
        {R"({"op":"clipboard-read","format":"files"})", "filesRead",
         R"({"present":true,"files":[{"url":"file:///Users/demo/Todo.txt","path":"/Users/demo/Todo.txt"}],)"
         R"("change_count":41})"},
        // Exactly 64 KiB of request is still a read.
        {paddedTo(R"({"op":"clipboard-read"})", 65536), "textRead",
         R"({"present":true,"text":"a/b","change_count":41})"},
    };
    for (const Case& c : cases) {
        // A fresh bridge for each case, so the recorded calls belong to this input alone.
        ScriptedClipboardBridge bridge;
        const std::string reply = performed(bridge, c.input);
        expectJsonEquals(reply, R"({"success":true,"data":)" + c.data + "}");
        EXPECT_EQ(bridge.calls, std::vector<std::string>{c.call});
        // Slashes are escaped, as in every document the client prints.
        if (std::string(c.call) == "filesRead") {
            // Looks at the raw reply, because a comparison of parsed JSON cannot tell `\/` from
            // `/`.
            EXPECT_NE(reply.find(R"(file:\/\/\/Users)"), std::string::npos) << reply;
        }
    }
}

TEST(NativeClipboard, AReadWithContentOrOver64KiBAndAFailedReadEndTheRun) {
    const std::string content =
        R"(Clipboard reads do not accept content: leave "text" and "image" out of a clipboard-read.)";
    struct Case {
        std::string input;
        std::string message;
    };
    // The first case has an empty text, which is still content: a read is refused for the member
    // being there, not for what it holds.
    for (const Case& c : std::vector<Case>{
             {R"({"op":"clipboard-read","text":""})", content},
             {R"({"op":"clipboard-read","format":"image","image":"iVBORw=="})", content},
             // Content is named before size: leaving it out may be all the mend needs.
             {paddedTo(R"({"op":"clipboard-read","text":"x"})", 65537), content},
             {paddedTo(R"({"op":"clipboard-read"})", 65537),
              "Clipboard reads must fit 64 KiB (65536 bytes) of request; this one has 65537 bytes."}}) {
        ScriptedClipboardBridge bridge;
        EXPECT_EQ(clipboardFailureMessage(bridge, c.input), c.message);
        EXPECT_TRUE(bridge.calls.empty());
    }

    ScriptedClipboardBridge failing;
    // A bridge error on a read must come out with its own type, not turned into a refusal or a
    // reply.
    failing.failure = [] {
        throw tovik::bridge::TovikBridgeErrorEnvelope(tovik::bridge::TovikBridgeErrorCode::permissionDenied,
                                                      "Clipboard access denied");
    };
    EXPECT_THROW(performed(failing, R"({"op":"clipboard-read","format":"files"})"),
                 tovik::bridge::TovikBridgeErrorEnvelope);
}

// The inputs are, in turn: nothing at all, an operation by its short name, no operation, an
// unknown format, a number for text, and two images that are not strict Base64, the last one
// lacking a padding sign. Several are writes, which shows that decoding errors are thrown for them
// too and do not become a write result.
TEST(NativeClipboard, ARequestThatDoesNotDecodeEndsTheRunBeforeAnyCall) {
    for (const std::string& malformed :
         {std::string(""), std::string(R"({"op":"read"})"), std::string(R"({"format":"text"})"),
          std::string(R"({"op":"clipboard-read","format":"png"})"),
          std::string(R"({"op":"clipboard-write","text":7})"),
          std::string(R"({"op":"clipboard-write","format":"image","image":"not base64"})"),
          std::string(R"({"op":"clipboard-write","format":"image","image":"iVBORw="})")}) {
        ScriptedClipboardBridge bridge;
        EXPECT_THROW(performed(bridge, malformed), platform::json::DecodingError) << malformed;
        EXPECT_TRUE(bridge.calls.empty());
    }
}

TEST(NativeClipboard, AWriteTheCommandRefusesIsAReplyThatChangedNothing) {
    const std::string noFormat = R"(An image write needs "format":"image" beside its "image".)";
    const std::string tooLong = "Clipboard text must contain at most 8192 UTF-16 code units; this text has ";
    struct Case {
        std::string input;
        std::string message;
    };
    // One byte over the limit. Its Base64 is 13981016 characters long, so such a request would
    // still fit the 14 MiB input and has to be caught by the image's own size.
    const std::string over10MiB = platform::base64Encode(platform::Bytes(10485761, 0x42));
    // Where an input breaks two rules, the expected message shows which check comes first. With
    // both `text` and `image` but no format, the missing format is named; 70000 letters break the
    // text and the request limit, and the text limit is named. 4096 emoji and one letter give 2 *
    // 4096 + 1 = 8193 units, one too many.
    const std::vector<Case> cases = {
        {R"({"op":"clipboard-write","format":"text","text":"hi"})",
         R"(A text write leaves "format" out: give only "text".)"},
        {R"({"op":"clipboard-write","format":"files","text":"hi"})",
         R"(Files cannot be written to the clipboard: write text ("text" and no "format") or an image )"
         R"(("format":"image" with "image").)"},
        {R"({"op":"clipboard-write","text":"hi","image":"iVBORw=="})", noFormat},
        {R"({"op":"clipboard-write","image":"iVBORw=="})", noFormat},
        // Over 64 KiB a text write within the text limit is told the request's size.
        {paddedTo(R"({"op":"clipboard-write","text":"hi"})", 65537),
         "A text write must fit 64 KiB (65536 bytes) of request; this one has 65537 bytes."},
        // A text too long is told its own length, however large its request.
        {R"({"op":"clipboard-write","text":")" + repeatedText("a", 70000) + "\"}", tooLong + "70000."},
        {R"({"op":"clipboard-write"})",
         R"(A clipboard-write needs "text" (at most 8192 UTF-16 code units), or "format":"image" with )"
         R"("image" (the image file's bytes as Base64).)"},
        {R"({"op":"clipboard-write","text":")" + repeatedText("a", 8193) + "\"}", tooLong + "8193."},
        {R"({"op":"clipboard-write","text":")" + repeatedText(kClipboardFace, 4096) + "a\"}",
         tooLong + "8193."},
        {R"({"op":"clipboard-write","format":"image","image":"iVBORw==","text":""})",
         R"(An image write takes no "text": write text in a clipboard-write of its own.)"},
        {R"({"op":"clipboard-write","format":"image"})",
         R"(An image write needs "image": the image file's bytes as Base64.)"},
        {R"({"op":"clipboard-write","format":"image","image":""})",
         R"(The "image" of an image write is empty: give the image file's bytes as Base64.)"},
        {R"({"op":"clipboard-write","format":"image","image":")" + over10MiB + "\"}",
         "Image writes require at most 10 MiB (10485760 bytes) of image data; this image has 10485761 "
         "bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 80));
        ScriptedClipboardBridge bridge;
        // The refusal arrives inside a success document, with "refused" and an unchanged
        // clipboard. No `hint` and no `source` may appear, since the comparison covers the whole
        // document.
        expectJsonEquals(
            performed(bridge, c.input),
            R"({"success":true,"data":{"outcome":"refused","native_outcome":)" + localRefusalJson(c.message) +
                R"(,"clipboard_changed":false,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":)" +
                jsonText(c.message) + "}}}");
        EXPECT_TRUE(bridge.calls.empty());
    }
}

TEST(NativeClipboard, WritesWithinTheLimitsAreSentAndTheHostsResultIsCopied) {
    // The accepted edges: an empty text, 8192 letters, and 4096 emoji that also make 8192 units.
    // The last text holds a slash and quotes, to show that escaping is undone before the text is
    // sent.
    for (const std::string& text : {std::string(""), repeatedText("a", 8192),
                                    repeatedText(kClipboardFace, 4096), std::string("x/\"y\"")}) {
        ScriptedClipboardBridge bridge;
        // Built by the encoder rather than by joining strings, because the quotes in the last text
        // would otherwise break the JSON.
        const std::string input = platform::json::encode(
            std::map<std::string, std::string>{{"op", "clipboard-write"}, {"text", text}},
            platform::json::CoderOptions::plain());
        expectJsonEquals(performed(bridge, input),
                         R"({"success":true,"data":{"outcome":"completed","native_outcome":)" +
                             outcomeJson(clipboardWrittenOutcome()) + R"(,"clipboard_changed":true}})");
        EXPECT_EQ(bridge.writtenTexts, std::vector<std::string>{text});
    }

    // The host's error is carried without its cause; an image write keeps the host's source.
    ScriptedClipboardBridge bridge;
    bridge.imageWrite.outcome = "unknown";
    // The last argument is the cause. The expected error below has only code, message and hint, so
    // a cause that slipped into the reply would fail the comparison.
    bridge.imageWrite.error = tovik::automation::LiteralInsertError("CLIPBOARD_WRITE_FAILED", "m/1",
                                                                    std::string("h"), std::string("c"));
    // Exactly the largest image allowed.
    const platform::Bytes image(10485760, 0x42);
    const std::string input =
        R"({"op":"clipboard-write","format":"image","image":")" + platform::base64Encode(image) + "\"}";
    // Makes sure the case means something: the request is over the 64 KiB that bounds reads and
    // text writes, yet an image write must accept it.
    ASSERT_GT(input.size(), 65536u);
    expectJsonEquals(performed(bridge, input),
                     R"({"success":true,"data":{"outcome":"unknown","native_outcome":)" +
                         outcomeJson(clipboardWrittenOutcome()) +
                         R"(,"clipboard_changed":true,"source":{"uti":"public.png","mimeType":"image/png",)"
                         R"("bytes":68,"width":2,"height":2,"orientation":1},)"
                         R"("error":{"code":"CLIPBOARD_WRITE_FAILED","message":"m/1","hint":"h"}}})");
    // Stops the test here if the count is wrong, since the next line reads the first element.
    ASSERT_EQ(bridge.writtenImages.size(), 1u);
    EXPECT_EQ(bridge.writtenImages[0], image);
}

TEST(NativeClipboard, AFailedWriteCallIsAResultSayingWhetherTheClipboardMayHaveChanged) {
    // A refusal by the host before it acted: the clipboard is known to be unchanged, and the hint
    // must survive into the reply.
    const auto refused = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::operationUnsupported,
        "not here", std::string("use another host"), std::nullopt, std::nullopt);
    // The request went out but its completion is unknown, so the reply must say the clipboard may
    // have changed.
    const auto unproven = DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::bridge, std::nullopt,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::one(), "lost reply", std::nullopt, std::nullopt);
    struct Case {
        std::function<void()> failure;
        std::string data;
    };
    // Each case pairs what the bridge throws with the `data` expected for it. The first two carry
    // a native outcome, and the timeout has neither `native_outcome` nor `clipboard_changed`.
    const std::vector<Case> cases = {
        {[=] { throw refused; },
         R"({"outcome":"refused","native_outcome":)" + outcomeJson(refused.outcome()) +
             R"(,"clipboard_changed":false,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"not here",)"
             R"("hint":"use another host"}})"},
        {[=] { throw unproven; },
         R"({"outcome":"unknown","native_outcome":)" + outcomeJson(unproven.outcome()) +
             R"(,"clipboard_changed":true,"error":{"code":"CLIPBOARD_WRITE_FAILED","message":"lost reply"}})"},
        // Any other error, a bridge envelope included, may have written: no outcome is claimed.
        {[] {
             throw tovik::bridge::TovikBridgeErrorEnvelope(tovik::bridge::TovikBridgeErrorCode::timeout,
                                                           "Bridge request timed out");
         },
         R"({"outcome":"unknown","error":{"code":"CLIPBOARD_WRITE_FAILED","message":"Bridge request timed out",)"
         R"("hint":"Read the clipboard before deciding whether to write again; the write may already have happened."}})"},
    };
    for (const Case& c : cases) {
        // Text and image writes must give the same result for the same failure; for the image this
        // also shows that no `source` is reported without an answer.
        for (const std::string& input :
             {std::string(R"({"op":"clipboard-write","text":"hi"})"),
              std::string(R"({"op":"clipboard-write","format":"image","image":"iVBORw=="})")}) {
            SCOPED_TRACE(input);
            ScriptedClipboardBridge bridge;
            bridge.failure = c.failure;
            expectJsonEquals(performed(bridge, input), R"({"success":true,"data":)" + c.data + "}");
            // One call exactly: a failed write is not tried again, as the first attempt may have
            // taken effect.
            EXPECT_EQ(bridge.calls.size(), 1u);
        }
    }
}

// The input `text` as a readable descriptor, from a file so that any size is ready at once.
struct ClipboardInputFile {
    // Declared before `fd`, so the descriptor is closed before the directory object is destroyed.
    platform::testing::TempDir directory;
    platform::fs::UniqueFd fd;
    explicit ClipboardInputFile(const std::string& text) {
        const std::string path = directory.path("input.json");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading below.
        std::ofstream(path, std::ios::binary) << text;
        fd = platform::fs::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
};

TEST(NativeClipboard, InputUpTo14MiBIsReadAndOneByteMoreIsRefusedUnread) {
    const std::string request = R"({"op":"clipboard-read"})";
    // Blanks after the object fill the input to exactly 14 MiB. They are harmless to the decoder
    // but count towards `inputBytes`.
    const std::string exact = request + std::string(14680064 - request.size(), ' ');
    ClipboardInputFile within(exact);
    const ClipboardInput read = readClipboardRequest(within.fd.get());
    // Reading succeeds although a read of this size breaks the 64 KiB rule; that rule is applied
    // later, in performClipboard.
    EXPECT_EQ(read.inputBytes, static_cast<std::int64_t>(exact.size()));
    EXPECT_EQ(read.request.op, ClipboardRequest::Operation::read);

    // One blank more makes 14680065 bytes, the smallest input that must be refused.
    ClipboardInputFile over(exact + " ");
    try {
        (void)readClipboardRequest(over.fd.get());
        ADD_FAILURE() << "accepted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "The encoded clipboard request exceeds 14 MiB.");
        // The type alone is not enough: the failure must also be marked as an invalid request
        // turned away locally, not by the bridge.
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
        EXPECT_EQ(failure.outcome().route(), DesktopActionOutcome::Route::local);
    }
}

} // namespace native_clipboard_tests
} // namespace zef::client
