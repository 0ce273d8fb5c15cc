#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowObservationCapability.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Capability = WindowObservationCapability;

const json::CoderOptions kPlain = json::CoderOptions::plain();

TEST(WindowObservationCapabilityTest, EveryCaseHasItsModeReasonAndJson) {
    struct Case {
        Capability value;
        Capability::Mode mode;
        std::optional<Capability::Reason> reason;
        const char* json;
    };
    const Case cases[] = {
        {Capability::combinedEligible(), Capability::Mode::combinedEligible, std::nullopt,
         R"({"mode":"combined_eligible"})"},
        {Capability::pixelsOnly(Capability::PixelsOnlyReason::noMatchingAccessibilityWindow),
         Capability::Mode::pixelsOnly, Capability::Reason::noMatchingAccessibilityWindow,
         R"({"mode":"pixels_only","reason":"no_matching_accessibility_window"})"},
        {Capability::unknown(Capability::UnknownReason::accessibilityEnumerationIncomplete), Capability::Mode::unknown,
         Capability::Reason::accessibilityEnumerationIncomplete,
         R"({"mode":"unknown","reason":"accessibility_enumeration_incomplete"})"},
        {Capability::unknown(Capability::UnknownReason::rasterCaptureUnverified), Capability::Mode::unknown,
         Capability::Reason::rasterCaptureUnverified, R"({"mode":"unknown","reason":"raster_capture_unverified"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.value.mode(), c.mode);
        EXPECT_EQ(c.value.reason(), c.reason);
        EXPECT_EQ(json::encode(c.value, kPlain), c.json);
        EXPECT_EQ(json::decode<Capability>(c.json, kPlain), c.value);
    }
    EXPECT_NE(Capability::unknown(Capability::UnknownReason::accessibilityEnumerationIncomplete),
              Capability::unknown(Capability::UnknownReason::rasterCaptureUnverified));
}

TEST(WindowObservationCapabilityTest, RefusesReasonsOutsideTheirCase) {
    const testing::RefusedText rows[] = {
        {R"({"mode":"combined_eligible","reason":null})", json::DecodingError::Kind::dataCorrupted, "reason",
         "combined_eligible must not include a reason"},
        {R"({"mode":"combined_eligible","reason":"raster_capture_unverified"})",
         json::DecodingError::Kind::dataCorrupted, "reason", "combined_eligible must not include a reason"},
        {R"({"mode":"pixels_only"})", json::DecodingError::Kind::keyNotFound, "reason"},
        {R"({"mode":"pixels_only","reason":"raster_capture_unverified"})", json::DecodingError::Kind::dataCorrupted,
         "reason"},
        {R"({"mode":"unknown","reason":"no_matching_accessibility_window"})",
         json::DecodingError::Kind::dataCorrupted, "reason"},
        {R"({"mode":"Unknown","reason":"raster_capture_unverified"})", json::DecodingError::Kind::dataCorrupted,
         "mode"},
        {R"({"mode":null})", json::DecodingError::Kind::valueNotFound, "mode"},
        {R"({"mode":1})", json::DecodingError::Kind::typeMismatch, "mode"},
    };
    for (const auto& row : rows) testing::expectRefused<Capability>(row);
    // Other keys are ignored.
    EXPECT_EQ(json::decode<Capability>(R"({"mode":"combined_eligible","why":"x"})", kPlain),
              Capability::combinedEligible());
}

} // namespace
} // namespace tovik::automation
