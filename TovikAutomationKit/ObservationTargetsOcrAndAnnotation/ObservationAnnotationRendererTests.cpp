#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationRenderer.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

TEST(ObservationAnnotationRenderer, DebugModeSwitchesTheNotesAndDrawingRefusesWithoutWriting) {
    EXPECT_FALSE(ObservationAnnotationRenderer(false).debugMode());
    EXPECT_EQ(ObservationAnnotationRenderer(false).logger(), ObservationAnnotationLog{false});
    EXPECT_TRUE(ObservationAnnotationRenderer(true).debugMode());
    EXPECT_EQ(ObservationAnnotationRenderer(true).logger(), ObservationAnnotationLog{true});

    const platform::testing::TempDir dir;
    ObservationAnnotationRenderer renderer(false);
    const ElementDetectionResult result{
        "snap", dir.path("raw.png"), {}, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    try {
        (void)renderer.renderAnnotatedScreenshot(dir.path("raw.png"), result, dir.path("raw_annotated.png"));
        ADD_FAILURE() << "rendered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::notImplemented("renderAnnotatedScreenshot"));
    }
    EXPECT_FALSE(platform::fs::itemExists(dir.path("raw_annotated.png")));
}

} // namespace
} // namespace tovik::automation
