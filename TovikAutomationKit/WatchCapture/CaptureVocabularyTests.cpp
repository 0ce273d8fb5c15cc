#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFocus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ImageFormat.hpp"
#include "TovikAutomationKit/WatchCapture/SavedFile.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;

const json::CoderOptions kPlain = json::CoderOptions::plain();

TEST(CaptureVocabularyTest, RawValuesMatchExactlyAndCaseSensitively) {
    EXPECT_EQ(platform::fromRawValue<ImageFormat>("png"), ImageFormat::png);
    EXPECT_EQ(platform::fromRawValue<ImageFormat>("jpg"), ImageFormat::jpg);
    EXPECT_EQ(platform::fromRawValue<CaptureMode>("screen"), CaptureMode::screen);
    EXPECT_EQ(platform::fromRawValue<CaptureFocus>("auto"), CaptureFocus::auto_);
    EXPECT_FALSE(platform::fromRawValue<ImageFormat>("PNG"));
    EXPECT_FALSE(platform::fromRawValue<ImageFormat>("jpeg"));
    EXPECT_FALSE(platform::fromRawValue<CaptureMode>("Screen"));

    EXPECT_EQ(platform::allCases<CaptureMode>(),
              (std::array{CaptureMode::screen, CaptureMode::window, CaptureMode::multi,
                          CaptureMode::frontmost, CaptureMode::area}));
    EXPECT_EQ(platform::allCases<CaptureFocus>(),
              (std::array{CaptureFocus::background, CaptureFocus::auto_, CaptureFocus::foreground}));
}

TEST(CaptureVocabularyTest, EnumerationsTravelAsTheirRawText) {
    EXPECT_EQ(json::encode(CaptureMode::frontmost, kPlain), R"("frontmost")");
    EXPECT_EQ(json::encode(CaptureFocus::auto_, kPlain), R"("auto")");
    EXPECT_EQ(json::decode<ImageFormat>(R"("jpg")", kPlain), ImageFormat::jpg);
    EXPECT_EQ(decodingFailure<ImageFormat>(R"("jpeg")").kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<CaptureMode>(R"("Window")").kind(), json::DecodingError::Kind::dataCorrupted);
}

TEST(SavedFileTest, WritesMembersInFieldOrderAndLeavesAbsentOnesOut) {
    const SavedFile full{"/tmp/a.png", "Editor", "Untitled", 4294967295u, -2, "image/png"};
    EXPECT_EQ(
        json::encode(full, kPlain),
        R"({"path":"\/tmp\/a.png","item_label":"Editor","window_title":"Untitled","window_id":4294967295,)"
        R"("window_index":-2,"mime_type":"image\/png"})");

    const SavedFile minimal{"a.png", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "image/png"};
    EXPECT_EQ(json::encode(minimal, kPlain), R"({"path":"a.png","mime_type":"image\/png"})");
}

TEST(SavedFileTest, ReadsMissingAndNullAlikeAndRefusesWhatDoesNotFit) {
    const auto decoded = json::decode<SavedFile>(
        R"({"path":"a","window_index":null,"mime_type":"image/png","extra":1,"window_id":7})", kPlain);
    EXPECT_EQ(decoded.path, "a");
    EXPECT_FALSE(decoded.window_index.has_value());
    EXPECT_FALSE(decoded.item_label.has_value());
    EXPECT_EQ(decoded.window_id, 7u);

    EXPECT_EQ(decodingFailure<SavedFile>(R"({"path":"a"})").kind(), json::DecodingError::Kind::keyNotFound);
    for (const char* text : {R"({"path":"a","mime_type":"m","window_id":-1})",
                             R"({"path":"a","mime_type":"m","window_id":4294967296})"}) {
        SCOPED_TRACE(text);
        const json::DecodingError error = decodingFailure<SavedFile>(text);
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        ASSERT_FALSE(error.codingPath().empty());
        EXPECT_EQ(error.codingPath().back().stringValue, "window_id");
    }
}

} // namespace
} // namespace tovik::automation
