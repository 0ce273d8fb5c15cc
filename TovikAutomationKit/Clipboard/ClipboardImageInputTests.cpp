/*
 * Puts the same bytes through the input check and the preview renderer and compares how each
 * refuses them, since their messages and error types differ. The bytes are either real encoded
 * files read by the codecs' source, or placeholders beside a scripted source whose answers the
 * test sets. Two helpers turn a refusal into its message and a normal return into an empty string,
 * so a case can state its outcome as one string. Decode counts on the sources then show that
 * header checks come before any pixel work.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/ImageFilesTesting.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageRenderer.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace clipboard_image_input_tests {

using platform::Bytes;
using platform::Value;
using platform::graphics::ImageSourceStatus;
using platform::testing::ScriptedImageSource;

// Written out here because the renderer's own copy sits in an unnamed namespace. A change of
// wording has to be made in both places.
constexpr const char* kFrameMessage =
    "Clipboard images require one complete PNG, JPEG, or TIFF frame of at most 64 million pixels.";

// An image without alpha whose colour varies by column and row.
std::shared_ptr<const platform::graphics::Image> colourImage(std::int64_t width, std::int64_t height) {
    return platform::testing::makeImage(
        width, height, platform::graphics::ImageAlphaInfo::noneSkipLast, [](std::int64_t x, std::int64_t y) {
            // The cast keeps the low eight bits, so red wraps in a wide image: x = 29 gives 261,
            // stored as 5. In 30 rows green does not wrap, as y = 29 gives 203.
            return platform::graphics::PixelColor{static_cast<std::uint8_t>(x * 9),
                                                  static_cast<std::uint8_t>(y * 7), 90, 255};
        });
}

// The message of the refusal `validate` raised, after checking it is a pre-dispatch refusal of an
// invalid request; "" when it returned.
std::string inputRefusal(const Bytes& data, const ClipboardImageInput::SourceMaker& maker = {}) {
    try {
        // An empty maker selects the overload without one, so the default codec path is tested
        // too; calling an empty std::function would throw instead.
        if (maker)
            ClipboardImageInput::validate(data, maker);
        else
            ClipboardImageInput::validate(data);
    } catch (const DesktopActionFailure& failure) {
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A mismatch is
        // recorded and the message still reaches the caller.
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.outcome().route(), DesktopActionOutcome::Route::local);
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
        EXPECT_EQ(failure.hint(), std::nullopt);
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        return failure.message();
    }
    // Other exceptions are not caught above, so a cancellation, for example, leaves this helper
    // instead of passing for a refusal or a success.
    return "";
}

// The description of the refusal `render` raised; "" when it returned.
std::string renderRefusal(const Bytes& data, std::string_view uti,
                          const ClipboardImageInput::SourceMaker& maker = {}) {
    try {
        // The generation 3 is only copied into the record and has no bearing on whether the data
        // is refused.
        if (maker)
            ClipboardImageRenderer::render(data, uti, 3, maker);
        else
            ClipboardImageRenderer::render(data, uti, 3);
    } catch (const TovikError& error) {
        // The description carries the prefix "Invalid input: " before the message, which is why
        // the renderer's expectations below are longer than the input's.
        return error.localizedDescription();
    }
    return "";
}

// Ignores the bytes and hands out the same source on each call, so decode counts and thumbnail
// requests add up over all calls that share it.
ClipboardImageInput::SourceMaker scripted(std::shared_ptr<ScriptedImageSource> source) {
    return [source](const Bytes&) { return source; };
}

// The codecs' own source over the data, counting its decodes.
struct CountedCodecSource {
    // Shared by pointer: the maker and the sources it makes hold copies of the pointer, and what
    // they count must still be visible through this object.
    std::shared_ptr<std::int64_t> decodes = std::make_shared<std::int64_t>(0);
    ClipboardImageInput::SourceMaker maker() const {
        return [decodes = decodes](const Bytes& data) {
            // The hook's argument is not needed, as only the number of decodes matters here.
            return platform::graphics::ImageSource::make(data, [decodes](std::int64_t) { ++*decodes; });
        };
    }
};

TEST(ClipboardImageInput, AcceptsOnePNGJPEGOrTIFFFrameAndDescribesIt) {
    const auto image = colourImage(40, 30);
    const Bytes png = platform::graphics::encodePNG(*image);
    // Orientation 6 is a quarter turn. The description keeps the stored 40 × 30, while the upright
    // preview is 30 wide.
    const Bytes jpeg = platform::testing::jpegWithOrientation(*image, 6);
    const Bytes tiff = platform::testing::tiffPages({image});
    struct Case {
        const char* name;
        const Bytes& data;
        ClipboardImageContents::Source source;
        std::int64_t previewWidth; // turned by the orientation
    };
    const Case cases[] = {
        {"PNG", png, {"public.png", "image/png", static_cast<std::int64_t>(png.size()), 40, 30, 1}, 40},
        {"JPEG", jpeg, {"public.jpeg", "image/jpeg", static_cast<std::int64_t>(jpeg.size()), 40, 30, 6}, 30},
        {"TIFF", tiff, {"public.tiff", "image/tiff", static_cast<std::int64_t>(tiff.size()), 40, 30, 1}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = ClipboardImageInput::validate(c.data);
        EXPECT_EQ(input.data(), c.data);
        EXPECT_EQ(input.source(), c.source);
        // The codecs' source decodes the frame once, after its header passed: for the input's
        // check, and for all the preview's attempts together.
        const CountedCodecSource validated;
        // Run again with a counting source, since the call above goes through the default maker
        // and leaves no count.
        EXPECT_EQ(ClipboardImageInput::validate(c.data, validated.maker()).source(), c.source);
        EXPECT_EQ(*validated.decodes, 1);
        const CountedCodecSource rendered;
        // The longer side, 40, is below all the preview steps, so the target is 40 and the preview
        // keeps the frame's size, apart from the turn.
        const auto contents = ClipboardImageRenderer::render(c.data, c.source.uti, 3, rendered.maker());
        ASSERT_TRUE(contents.image.has_value());
        EXPECT_EQ(contents.image->width, c.previewWidth);
        EXPECT_EQ(*rendered.decodes, 1);
    }
}

TEST(ClipboardImageInput, RefusesWhatIsNotExactlyOneCompleteFrame) {
    const auto image = colourImage(40, 30);
    const Bytes jpeg = platform::graphics::encodeJPEG(*image, 0.8);
    // The first half keeps the start of the file but loses its end, so the type can still be
    // recognised while the frame is cut short.
    const Bytes truncatedJPEG(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const Bytes gif = platform::testing::gifHeader(40, 30);
    const Bytes twoPages = platform::testing::tiffPages({image, colourImage(20, 10)});
    const Bytes animated = platform::testing::animatedPNG(*image, 2);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    // The renderer compares types before it looks at the frame. Offered as "public.jpeg", the GIF,
    // TIFF, PNG and text data fail on that comparison, and only the truncated JPEG can get as far
    // as the frame check.
    for (const Bytes* data : {&truncatedJPEG, &gif, &twoPages, &animated, &text}) {
        EXPECT_EQ(inputRefusal(*data), kFrameMessage);
        EXPECT_EQ(renderRefusal(*data, "public.jpeg"), std::string("Invalid input: ") + kFrameMessage);
    }
    // The renderer takes the type the pasteboard offered, which must be the data's own.
    EXPECT_EQ(renderRefusal(jpeg, "public.png"), std::string("Invalid input: ") + kFrameMessage);
}

TEST(ClipboardImageInput, SourceSizeLimitIsInclusiveAndJudgedBeforeTheSourceIsMade) {
    struct Case {
        std::size_t size;
        bool withinLimit;
    };
    // The limit is 10 × 1,048,576 = 10,485,760 bytes. Empty data counts as outside it, just like
    // one byte too many, and gets the same size message.
    for (const Case c : {Case{0, false}, Case{10'485'760, true}, Case{10'485'761, false}}) {
        SCOPED_TRACE(c.size);
        const Bytes data(c.size, 0);
        // Set by the maker, so it tells a refusal on size alone from one that came after a source
        // was made.
        bool made = false;
        const auto maker = [&made](const Bytes& bytes) {
            made = true;
            return clipboard_image::makeCodecSource(bytes);
        };
        // Zero bytes are no image, so data within the limit gets as far as the frame check.
        EXPECT_EQ(inputRefusal(data, maker),
                  c.withinLimit ? kFrameMessage
                                : "Clipboard images must contain at most 10 MiB of complete image data.");
        EXPECT_EQ(made, c.withinLimit);
        // Cleared so that the next check speaks for the renderer alone.
        made = false;
        EXPECT_EQ(renderRefusal(data, "public.png", maker),
                  c.withinLimit
                      ? std::string("Invalid input: ") + kFrameMessage
                      : "Invalid input: Clipboard image data must fit the complete 10 MiB source limit.");
        EXPECT_EQ(made, c.withinLimit);
    }
}

TEST(ClipboardImageInput, PixelSizesAndOrientationComeFromTheHeaderBeforeAnyDecode) {
    struct Case {
        const char* name;
        Value width;
        Value height;
        std::optional<Value> orientation;
        std::string refusal; // "frame", "orientation" or "" with the orientation reported
        std::int64_t reported = 1;
    };
    // 8000 × 8000 is exactly 64,000,000 pixels and passes; 8001 × 8000 is 64,008,000 and does not.
    // A real number passes if it is integral, so 12.0 is a width and 12.5 is not. Text is no
    // number: as a width it refuses the frame, as an orientation it counts as absent and gives 1.
    const Case cases[] = {
        {"8000 × 8000", Value::integer(8000), Value::integer(8000), std::nullopt, "", 1},
        {"8001 × 8000", Value::integer(8001), Value::integer(8000), std::nullopt, "frame"},
        {"64,000,000 × 1", Value::integer(64'000'000), Value::integer(1), std::nullopt, "", 1},
        {"64,000,001 × 1", Value::integer(64'000'001), Value::integer(1), std::nullopt, "frame"},
        {"fractional width", Value::real(12.5), Value::integer(10), std::nullopt, "frame"},
        {"integral real width", Value::real(12.0), Value::integer(10), std::nullopt, "", 1},
        {"zero width", Value::integer(0), Value::integer(10), std::nullopt, "frame"},
        {"negative height", Value::integer(10), Value::integer(-10), std::nullopt, "frame"},
        {"textual width", Value::string("12"), Value::integer(10), std::nullopt, "frame"},
        {"orientation 0", Value::integer(10), Value::integer(10), Value::integer(0), "orientation"},
        {"orientation 9", Value::integer(10), Value::integer(10), Value::integer(9), "orientation"},
        {"orientation 8", Value::integer(10), Value::integer(10), Value::integer(8), "", 8},
        {"textual orientation", Value::integer(10), Value::integer(10), Value::string("6"), "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ScriptedImageSource>();
        source->properties = ScriptedImageSource::frameProperties(c.width, c.height, c.orientation);
        // Small stand-ins for the pixels: no sizes are compared in the renderer's thumbnail.
        source->thumbnail = colourImage(8, 8);
        // Asked directly first, so an accepted case is shown to pass the shared check itself and
        // not just the renderer around it.
        const auto accepted = clipboard_image::acceptFrame(*source);
        if (c.refusal.empty()) {
            ASSERT_TRUE(std::holds_alternative<clipboard_image::AcceptedFrame>(accepted));
            // Accepted cases go on through the renderer only, which works from the thumbnail set
            // above. No full decoded image is set here for the input check.
            const auto contents = ClipboardImageRenderer::render(Bytes{1}, "public.png", 3, scripted(source));
            ASSERT_TRUE(contents.source.has_value());
            EXPECT_EQ(contents.source->width, *c.width.int64Value());
            EXPECT_EQ(contents.source->orientation, c.reported);
            continue;
        }
        const bool frame = c.refusal == "frame";
        // A bad orientation has a message of its own, worded differently by the input check and
        // the renderer.
        EXPECT_EQ(inputRefusal(Bytes{1}, scripted(source)),
                  frame ? kFrameMessage : "The image has an unsupported orientation.");
        EXPECT_EQ(renderRefusal(Bytes{1}, "public.png", scripted(source)),
                  frame ? std::string("Invalid input: ") + kFrameMessage
                        : "Invalid input: The clipboard image has an unsupported orientation.");
        // Both refusals have run on this one source by now, so a count of zero covers the input
        // check and the renderer together.
        EXPECT_EQ(source->decodeCount(), 0);
        EXPECT_TRUE(source->thumbnailRequests().empty());
    }
}

TEST(ClipboardImageInput, StatusAndTypeChecksOfTheSource) {
    struct Case {
        const char* name;
        // Spoils one property of a source that is otherwise acceptable.
        std::function<void(ScriptedImageSource&)> change;
    };
    const Case cases[] = {
        {"two frames", [](ScriptedImageSource& s) { s.frameCount = 2; }},
        {"no frame", [](ScriptedImageSource& s) { s.frameCount = 0; }},
        {"source incomplete", [](ScriptedImageSource& s) { s.sourceStatus = ImageSourceStatus::incomplete; }},
        {"frame incomplete",
         [](ScriptedImageSource& s) { s.frameStatus = ImageSourceStatus::unexpectedEOF; }},
        {"no properties", [](ScriptedImageSource& s) { s.properties.reset(); }},
        {"properties not a dictionary", [](ScriptedImageSource& s) { s.properties = Value::integer(3); }},
        {"GIF type", [](ScriptedImageSource& s) { s.sourceType = "com.compuserve.gif"; }},
        {"no type", [](ScriptedImageSource& s) { s.sourceType.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ScriptedImageSource>();
        // Starts from a 4 × 4 frame with a matching decoded image, so the refusal can only come
        // from the one change a case makes.
        source->properties = ScriptedImageSource::frameProperties(Value::integer(4), Value::integer(4));
        source->decoded = colourImage(4, 4);
        c.change(*source);
        // In the renderer, the two type cases fail because the source's type is not the offered
        // "public.png". The other cases pass that comparison and are refused by acceptFrame.
        EXPECT_EQ(inputRefusal(Bytes{1}, scripted(source)), kFrameMessage);
        EXPECT_EQ(renderRefusal(Bytes{1}, "public.png", scripted(source)),
                  std::string("Invalid input: ") + kFrameMessage);
    }
    // No source at all.
    EXPECT_EQ(inputRefusal(Bytes{1}, [](const Bytes&) { return nullptr; }), kFrameMessage);
}

TEST(ClipboardImageInput, TheFullDecodeMustMatchTheHeaderAndLeaveTheFrameComplete) {
    struct Case {
        const char* name;
        std::shared_ptr<const platform::graphics::Image> decoded;
        // A frame can look complete on its header and prove cut short once its pixels are read, so
        // the status has to be asked for again after the decode.
        std::optional<ImageSourceStatus> afterDecode;
        bool accepted;
    };
    const Case cases[] = {
        {"matching", colourImage(6, 4), std::nullopt, true},
        {"no image", nullptr, std::nullopt, false},
        {"other width", colourImage(5, 4), std::nullopt, false},
        {"other height", colourImage(6, 5), std::nullopt, false},
        {"incomplete afterwards", colourImage(6, 4), ImageSourceStatus::incomplete, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ScriptedImageSource>();
        source->sourceType = "public.tiff";
        // The header says 6 × 4 in each case, so a decoded image of 5 × 4 or 6 × 5 contradicts it
        // by a single pixel on one side.
        source->properties = ScriptedImageSource::frameProperties(Value::integer(6), Value::integer(4));
        source->decoded = c.decoded;
        source->frameStatusAfterDecode = c.afterDecode;
        EXPECT_EQ(inputRefusal(Bytes{7, 7}, scripted(source)),
                  c.accepted ? "" : "The image could not be decoded completely.");
        // One decode whether the frame is accepted or not: a failed decode is not tried again.
        EXPECT_EQ(source->decodeCount(), 1);
    }
}

TEST(ClipboardImageInput, TheCodecsSourceIsJudgedOnItsHeaderBeforeAnyPixelIsDecoded) {
    using platform::testing::jpegClaimingSize;
    using platform::testing::pngClaimingSize;
    using platform::testing::tiffClaimingSize;
    struct Case {
        const char* name;
        Bytes data;
        // Has to be the data's own type. A mismatch gives the same message as a frame over budget
        // and would hide whether the budget was checked at all.
        const char* type;
        bool withinBudget;
    };
    // Whole files with next to no pixel data: the codec, asked to decode them, would take the
    // pixel memory their headers claim (below its own cap of 2^26 pixels) before failing.
    const Case cases[] = {
        {"PNG 8001 × 8000", pngClaimingSize(8001, 8000), "public.png", false},
        {"PNG 64,000,001 × 1", pngClaimingSize(64'000'001, 1), "public.png", false},
        {"JPEG 8001 × 8000", jpegClaimingSize(8001, 8000), "public.jpeg", false},
        {"JPEG 1000 × 64,001", jpegClaimingSize(1000, 64'001), "public.jpeg", false},
        {"TIFF 8001 × 8000", tiffClaimingSize(8001, 8000), "public.tiff", false},
        {"PNG 8000 × 8000", pngClaimingSize(8000, 8000), "public.png", true},
        {"PNG 64,000,000 × 1", pngClaimingSize(64'000'000, 1), "public.png", true},
        {"JPEG 8000 × 8000", jpegClaimingSize(8000, 8000), "public.jpeg", true},
    };
    // The sizes over budget stay below the codec's cap of 67,108,864 pixels (8001 × 8000 is
    // 64,008,000), so that cap would not stop them. JPEG stores each side in 16 bits, at most
    // 65,535, hence 1000 × 64,001 in place of one very long row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CountedCodecSource counted;
        if (c.withinBudget) {
            // Accepted on the header alone; decoding it is left to the caller.
            const auto accepted = clipboard_image::acceptFrame(*counted.maker()(c.data));
            // The source was a temporary and is gone by this line. The result holds plain numbers
            // and does not depend on it.
            EXPECT_TRUE(std::holds_alternative<clipboard_image::AcceptedFrame>(accepted));
        } else {
            EXPECT_EQ(inputRefusal(c.data, counted.maker()), kFrameMessage);
            EXPECT_EQ(renderRefusal(c.data, c.type, counted.maker()),
                      std::string("Invalid input: ") + kFrameMessage);
        }
        // Holds for both branches: accepting a header costs no decode either.
        EXPECT_EQ(*counted.decodes, 0);
    }
}

TEST(ClipboardImageInput, AHeaderWithinTheBudgetOverPixelsThatDoNotDecodeIsADecodeRefusal) {
    // The decode is tried, once, and refused as a decode.
    const Bytes undecodable = platform::testing::pngClaimingSize(6, 4);
    const CountedCodecSource validated;
    EXPECT_EQ(inputRefusal(undecodable, validated.maker()), "The image could not be decoded completely.");
    EXPECT_EQ(*validated.decodes, 1);
    const CountedCodecSource rendered;
    EXPECT_EQ(renderRefusal(undecodable, "public.png", rendered.maker()),
              "Invalid input: The clipboard image could not be decoded completely.");
    // A missing thumbnail ends the renderer's search at once, without trying smaller sizes or
    // JPEG, so there is one decode here too.
    EXPECT_EQ(*rendered.decodes, 1);
}

TEST(ClipboardImageInput, ACancelledTaskStopsBeforeAnythingIsDecoded) {
    auto source = std::make_shared<ScriptedImageSource>();
    source->properties = ScriptedImageSource::frameProperties(Value::integer(4), Value::integer(4));
    // Given everything needed to succeed, so that nothing but the cancellation can stop the two
    // calls.
    source->decoded = colourImage(4, 4);
    source->thumbnail = colourImage(4, 4);
    platform::Latch cancelled(1);
    // The task refers to locals of this test by reference; waiting for its value below keeps them
    // alive until it has finished.
    auto task = platform::Task<int>::detached([&] {
        // Holds the task back until cancel() has been called. Without this wait the calls could
        // finish before the cancellation arrives.
        cancelled.wait();
        int stopped = 0;
        try {
            ClipboardImageInput::validate(Bytes{1}, scripted(source));
        } catch (const platform::CancellationError&) {
            ++stopped;
        }
        // A try block of its own, so the exception from the first call does not keep the second
        // from running.
        try {
            ClipboardImageRenderer::render(Bytes{1}, "public.png", 1, scripted(source));
        } catch (const platform::CancellationError&) {
            ++stopped;
        }
        return stopped;
    });
    // Cancel first, then open the latch; the other way round the task could run uncancelled.
    task.cancel();
    cancelled.countDown();
    // One for each call that ended in a cancellation error.
    EXPECT_EQ(task.value(), 2);
    EXPECT_EQ(source->decodeCount(), 0);
    EXPECT_TRUE(source->thumbnailRequests().empty());
}

} // namespace clipboard_image_input_tests
} // namespace tovik::automation
