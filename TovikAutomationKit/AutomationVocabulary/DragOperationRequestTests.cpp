#include "TovikAutomationKit/AutomationVocabulary/DragOperationRequest.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundWindowKeyboardPreparationMode.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;

TEST(DragOperationRequest, EqualityComparesEveryField) {
    const DragOperationRequest base{
        {1, 2}, {3, 4}, 500, 20, "cmd", DragButton::left, MouseMovementProfile::linear()};
    EXPECT_EQ(base, base);
    const std::function<void(DragOperationRequest&)> changes[] = {
        [](DragOperationRequest& r) { r.from.x = 1.5; },
        [](DragOperationRequest& r) { r.to.y = 5; },
        [](DragOperationRequest& r) { r.duration = 501; },
        [](DragOperationRequest& r) { r.steps = 21; },
        [](DragOperationRequest& r) { r.modifiers = std::nullopt; },
        [](DragOperationRequest& r) { r.button = DragButton::right; },
        [](DragOperationRequest& r) {
            r.profile = MouseMovementProfile::human(HumanMouseProfileConfiguration{});
        },
    };
    for (const auto& change : changes) {
        DragOperationRequest other = base;
        change(other);
        EXPECT_NE(other, base);
    }
}

TEST(DragOperationRequest, ButtonAndPreparationModeDecodeOnlyTheirRawTexts) {
    const auto options = json::CoderOptions::bridge();
    EXPECT_EQ(json::encode(DragButton::right, options), R"("right")");
    EXPECT_EQ(json::decode<DragButton>(R"("left")", options), DragButton::left);
    EXPECT_THROW(json::decode<DragButton>(R"("Left")", options), json::DecodingError);
    EXPECT_THROW(json::decode<DragButton>(R"("middle")", options), json::DecodingError);
    EXPECT_EQ(json::encode(BackgroundWindowKeyboardPreparationMode::blankWindowChrome, options),
              R"("blankWindowChrome")");
    EXPECT_EQ(json::decode<BackgroundWindowKeyboardPreparationMode>(R"("blankWindowChrome")", options),
              BackgroundWindowKeyboardPreparationMode::blankWindowChrome);
    EXPECT_THROW(json::decode<BackgroundWindowKeyboardPreparationMode>(R"("titleBar")", options),
                 json::DecodingError);
}

} // namespace
} // namespace tovik::automation
