// The real client's clipboard command against the real demo host: each case starts its own host,
// whose scene puts one item on the general clipboard, and reads or writes it over the socket.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Drives the client's `clipboard` command with JSON requests and checks both the reply and what a
// later read finds. Requests pass through `clipboard`, which keeps whatever came back, or through
// `succeeded`, which also demands exit status 0 and a successful envelope. A refused write counts
// as a success at that level: its refusal sits in `data`, as `outcome` and `error`. Cases that
// write or get refused rely on order, because they compare a read after the request with what was
// known before it, on the one host the fixture keeps for the test.
std::string clipboardJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// One `clipboard` run: how it ended and the document it printed.
struct ClipboardRun {
    std::optional<Termination> termination;
    Value reply;
    // Standard output followed by standard error, kept for failure messages; `reply` is parsed
    // from standard output alone.
    std::string output;

    // Refers into `reply`, so the run must be kept in a named variable for as long as the result
    // is used.
    const Value& data() const { return documentMember(reply, "data"); }
};

// A 2 × 2 PNG with four different opaque colours.
platform::Bytes clipboardTwoByTwoPng() {
    // Four bytes a pixel with alpha last, row by row: red and green, then blue and white. That
    // makes 2 × 2 × 4 = 16 bytes, every alpha 255.
    const platform::Bytes pixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return platform::graphics::encodePNG(
        *platform::graphics::Image::make(2, 2, platform::graphics::ImageAlphaInfo::last, 8, pixels));
}

class ClipboardEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        // A fatal failure here skips the test body, so no case sends a request to a host that is
        // not ready.
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so a host that never got
        // ready is stopped here too; the check covers one that was never constructed.
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    ClipboardRun clipboard(const std::string& request) const {
        const auto run = client({"clipboard"}, request);
        // A client that printed nothing gives a null reply instead of a parse of empty text, so
        // the caller's checks fail with the error output at hand.
        return ClipboardRun{run.termination, run.output.empty() ? Value() : replyDocument(run),
                            run.output + run.errors};
    }
    // A run that must end with exit status 0 and a successful reply.
    ClipboardRun succeeded(const std::string& request) const {
        auto run = clipboard(request);
        // GoogleTest's fatal assertions need a function returning void, so these are EXPECTs: the
        // run is returned even when they fail, and the caller's own checks still go ahead.
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output;
        EXPECT_EQ(documentMember(run.reply, "success"), Value(true)) << run.output;
        return run;
    }
    // Names no format, and the cases below find the reply's content under `text`.
    ClipboardRun readText() const { return succeeded(R"({"op":"clipboard-read"})"); }

    std::optional<DemoHost> host;
};

TEST_F(ClipboardEndToEndTest, TheScenesFileURLIsReadAsOneFileWithItsPath) {
    const auto run = succeeded(R"({"op":"clipboard-read","format":"files"})");
    EXPECT_EQ(documentMember(run.data(), "present"), Value(true)) << run.output;
    // Comparing encoded text also pins the member order, `url` before `path`, the escaped slashes
    // and the number of files: a second entry would fail.
    EXPECT_EQ(clipboardJson(documentMember(run.data(), "files")),
              R"([{"url":"file:\/\/\/Users\/demo\/Todo.txt","path":"\/Users\/demo\/Todo.txt"}])")
        << run.output;
    EXPECT_TRUE(documentInteger(run.data(), "change_count").has_value()) << run.output;
}

TEST_F(ClipboardEndToEndTest, AWrittenTextIsReadBackWithTheChangeCountOneHigher) {
    const auto before = readText();
    EXPECT_EQ(stringMember(before.data(), "text"), "Hello from the demo desktop") << before.output;
    const auto count = documentInteger(before.data(), "change_count");
    // Fatal because `*count` is read further down, which an empty optional does not allow.
    ASSERT_TRUE(count.has_value()) << before.output;

    const auto written = succeeded(R"({"op":"clipboard-write","text":"hi"})");
    EXPECT_EQ(stringMember(written.data(), "outcome"), "completed") << written.output;
    EXPECT_EQ(documentMember(written.data(), "clipboard_changed"), Value(true)) << written.output;
    EXPECT_EQ(documentMember(written.data(), "error"), Value()) << written.output;

    const auto after = readText();
    EXPECT_EQ(documentMember(after.data(), "present"), Value(true)) << after.output;
    EXPECT_EQ(stringMember(after.data(), "text"), "hi") << after.output;
    // Exactly one higher: from 7, say, the write must lead to 8, so neither a write counted twice
    // nor a read that moves the count would pass. A reply without a count compares unequal.
    EXPECT_EQ(documentInteger(after.data(), "change_count"), *count + 1) << after.output;
}

TEST_F(ClipboardEndToEndTest, AWrittenPngIsDescribedAndReadBackWithAPreview) {
    const platform::Bytes png = clipboardTwoByTwoPng();
    // Shared by the write's reply and the later read's, so both must describe the same file;
    // `bytes` is the size of the PNG itself, not of its Base64 text.
    const std::string expectedSource = R"({"uti":"public.png","mimeType":"image\/png","bytes":)" +
                                       std::to_string(png.size()) +
                                       R"(,"width":2,"height":2,"orientation":1})";

    const auto written = succeeded(R"({"op":"clipboard-write","format":"image","image":")" +
                                   platform::base64Encode(png) + "\"}");
    EXPECT_EQ(stringMember(written.data(), "outcome"), "completed") << written.output;
    EXPECT_EQ(documentMember(written.data(), "clipboard_changed"), Value(true)) << written.output;
    EXPECT_EQ(clipboardJson(documentMember(written.data(), "source")), expectedSource) << written.output;

    const auto read = succeeded(R"({"op":"clipboard-read","format":"image"})");
    EXPECT_EQ(documentMember(read.data(), "present"), Value(true)) << read.output;
    EXPECT_EQ(clipboardJson(documentMember(read.data(), "source")), expectedSource) << read.output;
    const Value& preview = documentMember(read.data(), "image");
    EXPECT_EQ(stringMember(preview, "mimeType"), "image/png") << read.output;
    EXPECT_EQ(documentInteger(preview, "width"), 2) << read.output;
    EXPECT_EQ(documentInteger(preview, "height"), 2) << read.output;
    EXPECT_EQ(documentMember(preview, "resized"), Value(false)) << read.output;
    // The preview is encoded anew even at its original size, so its bytes need not equal those
    // written. The case therefore decodes it and checks the dimensions.
    EXPECT_EQ(documentMember(preview, "reencoded"), Value(true)) << read.output;
    const auto data = platform::base64Decode(stringMember(preview, "data"));
    ASSERT_TRUE(data.has_value()) << read.output;
    // Counts the decoded bytes: three bytes travel as four Base64 characters, so the length of the
    // text would not match.
    EXPECT_EQ(documentInteger(preview, "bytes"), static_cast<std::int64_t>(data->size())) << read.output;
    const auto decoded = platform::graphics::decodePNG(*data);
    ASSERT_NE(decoded, nullptr) << read.output;
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->height(), 2);
}

TEST_F(ClipboardEndToEndTest, RefusedWritesAndAReadWithContentLeaveTheClipboardAlone) {
    const auto before = readText();
    ASSERT_EQ(stringMember(before.data(), "text"), "Hello from the demo desktop") << before.output;

    struct Refusal {
        const char* request;
        const char* message;
    };
    // The messages keep their backslashes because they are compared with encoded JSON, where a
    // quote reads `\"`. The first request lacks its text as well, yet the answer is about
    // `format`.
    for (const Refusal& refusal :
         {Refusal{R"({"op":"clipboard-write","format":"text"})",
                  R"(A text write leaves \"format\" out: give only \"text\".)"},
          Refusal{R"({"op":"clipboard-write"})",
                  R"(A clipboard-write needs \"text\" (at most 8192 UTF-16 code units), or )"
                  R"(\"format\":\"image\" with \"image\" (the image file's bytes as Base64).)"},
          Refusal{R"({"op":"clipboard-write","format":"image","text":"hi"})",
                  R"(An image write takes no \"text\": write text in a clipboard-write of its own.)"}}) {
        SCOPED_TRACE(refusal.request);
        // `succeeded` fits a refusal here: the command itself ran and exits 0, while `outcome`
        // carries the refusal.
        const auto run = succeeded(refusal.request);
        EXPECT_EQ(stringMember(run.data(), "outcome"), "refused") << run.output;
        EXPECT_EQ(documentMember(run.data(), "clipboard_changed"), Value(false)) << run.output;
        EXPECT_EQ(documentMember(run.data(), "source"), Value()) << run.output;
        EXPECT_EQ(clipboardJson(documentMember(run.data(), "error")),
                  std::string(R"({"code":"CLIPBOARD_WRITE_FAILED","message":")") + refusal.message + "\"}")
            << run.output;
    }

    // Unlike the refused writes, this read fails as a command: exit status 1, `success` false and
    // the error beside `data` instead of inside it. Its message is compared after parsing, hence
    // the plain quotes.
    const auto read = clipboard(R"({"op":"clipboard-read","text":"x"})");
    EXPECT_EQ(read.termination, Termination::exited(1)) << read.output;
    EXPECT_EQ(documentMember(read.reply, "success"), Value(false)) << read.output;
    EXPECT_EQ(stringMember(documentMember(read.reply, "error"), "message"),
              R"(Clipboard reads do not accept content: leave "text" and "image" out of a clipboard-read.)")
        << read.output;

    const auto after = readText();
    // Compares the whole of `data`, change count included, so a refused write that put the same
    // text back and raised the count would still be caught.
    EXPECT_EQ(clipboardJson(after.data()), clipboardJson(before.data())) << after.output;
}

} // namespace
} // namespace zef::e2e
