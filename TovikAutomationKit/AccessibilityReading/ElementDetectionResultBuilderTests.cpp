#include "TovikAutomationKit/AccessibilityReading/ElementDetectionResultBuilder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::automation {
namespace {

using platform::Rect;
using Builder = ElementDetectionResultBuilder;

DetectedElement make(const std::string& id, ElementType type, Rect bounds = Rect(110, 110, 40, 20)) {
    DetectedElement element;
    element.id = id;
    element.type = type;
    element.bounds = bounds;
    element.isEnabled = true;
    return element;
}

// A focused text field with a selection, inside the window of `windowContext()`.
DetectedElement focusedField(const std::string& id, Rect bounds = Rect(120, 130, 200, 24)) {
    DetectedElement field = make(id, ElementType::textField, bounds);
    field.attributes = {{"role", "AXTextField"},
                        {"isFocused", "true"},
                        {"selectedTextRangeLocation", "1"},
                        {"selectedTextRangeLength", "3"}};
    return field;
}

bool hasSelection(const DetectedElement& element) {
    return element.attributes.contains("selectedTextRangeLocation") ||
           element.attributes.contains("selectedTextRangeLength");
}

WindowContext windowContext() {
    WindowContext context;
    context.applicationProcessId = 42;
    context.windowID = 7;
    context.windowBounds = Rect(100, 100, 640, 480);
    context.requiresFreshAccessibilityTree = false;
    return context;
}

ElementDetectionResult
build(const std::vector<DetectedElement>& elements, bool usedCache = false,
      const std::optional<DetectionTruncationInfo>& truncation = std::nullopt,
      const std::optional<ApplicationScopedAccessibilityFallbackOrigin>& origin = std::nullopt,
      const std::optional<std::string>& corroborated = std::nullopt,
      const std::vector<std::string>& additional = {},
      const std::optional<WindowContext>& context = windowContext(), bool isDialog = false) {
    return Builder::makeResult("S", "/shot.png", elements, usedCache, context, isDialog, 0.25, truncation,
                               origin, corroborated, additional);
}

TEST(ElementDetectionResultBuilderTest, NothingGivenMakesAnEmptyFreshResult) {
    const ElementDetectionResult result = Builder::makeResult("S", "", {}, false, std::nullopt, true, 0,
                                                              std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(result.elements, DetectedElements{});
    EXPECT_EQ(result.metadata, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, true));
    EXPECT_EQ(result.snapshotId, "S");
}

TEST(ElementDetectionResultBuilderTest, GroupsKeepInputOrderAndEveryKindLandsInOneGroup) {
    const std::vector<DetectedElement> input = {
        make("A", ElementType::link),        make("B", ElementType::button),
        make("C", ElementType::staticText),  make("D", ElementType::button),
        make("E", ElementType::textField),   make("F", ElementType::image),
        make("G", ElementType::group),       make("H", ElementType::slider),
        make("I", ElementType::checkbox),    make("J", ElementType::menu),
        make("K", ElementType::radioButton), make("L", ElementType::menuItem),
        make("M", ElementType::window),      make("N", ElementType::dialog),
        make("O", ElementType::other),       make("B", ElementType::button)};
    const DetectedElements groups = Builder::group(input);
    const auto ids = [](const std::vector<DetectedElement>& group) {
        std::string joined;
        for (const DetectedElement& element : group)
            joined += element.id;
        return joined;
    };
    EXPECT_EQ(ids(groups.buttons), "BDB");
    EXPECT_EQ(ids(groups.links), "A");
    EXPECT_EQ(ids(groups.textFields), "E");
    EXPECT_EQ(ids(groups.images), "F");
    EXPECT_EQ(ids(groups.groups), "G");
    EXPECT_EQ(ids(groups.sliders), "H");
    EXPECT_EQ(ids(groups.checkboxes), "I");
    EXPECT_EQ(ids(groups.menus), "J");
    EXPECT_EQ(ids(groups.other), "CKLMNO");
    EXPECT_EQ(ids(groups.all()), "BDBEAFGHIJCKLMNO");
    EXPECT_EQ(build(input).metadata.elementCount, 16);
}

TEST(ElementDetectionResultBuilderTest, WarningsFollowTheirOneOrderAndAdditionalOnesAreKeptAsGiven) {
    const DetectionTruncationInfo all{true, true, true, true, true};
    EXPECT_EQ(build({}, true, all, std::nullopt, std::nullopt, {"W", "W"}).metadata.warnings,
              (std::vector<std::string>{"ax_cache_hit", "ax_truncated_depth", "ax_truncated_count",
                                        "ax_truncated_children", "ax_truncated_deadline",
                                        "ax_incomplete_read", "W", "W"}));
    const DetectionTruncationInfo two{true, false, false, true, false};
    const ElementDetectionResult cached =
        build({focusedField("F")}, true, two, std::nullopt, std::nullopt, {"W"});
    EXPECT_EQ(cached.metadata.warnings,
              (std::vector<std::string>{"ax_cache_hit", "ax_truncated_depth", "ax_truncated_deadline", "W"}));
    EXPECT_EQ(cached.metadata.method, "Ulmark (cached)");
    EXPECT_EQ(cached.metadata.windowContext, windowContext());
    EXPECT_FALSE(hasSelection(cached.elements.textFields.at(0)));
    EXPECT_EQ(cached.metadata.truncationInfo, two);
}

TEST(ElementDetectionResultBuilderTest, OnlyAProvenFocusKeepsItsSelection) {
    // One focused field: its receipt goes to the context and its selection stays.
    const ElementDetectionResult proven = build({focusedField("F"), make("B", ElementType::button)});
    ASSERT_TRUE(proven.metadata.windowContext->focusedElement.has_value());
    EXPECT_EQ(proven.metadata.windowContext->focusedElement->frame, Rect(120, 130, 200, 24));
    EXPECT_TRUE(hasSelection(proven.elements.textFields.at(0)));
    EXPECT_EQ(proven.elements.textFields.at(0), focusedField("F"));

    struct Case {
        const char* what;
        ElementDetectionResult result;
        bool focusAttached;
    };
    const ApplicationScopedAccessibilityFallbackOrigin origin{7, 42, 99, Rect(100, 100, 640, 480)};
    const Case cases[] = {
        {"fallback origin", build({focusedField("F")}, false, std::nullopt, origin), false},
        {"fallback marker",
         build({focusedField("F")}, false, std::nullopt, std::nullopt, std::nullopt,
               {"ax_application_scoped_fallback_observation_only"}),
         true},
        {"truncated",
         build({focusedField("F")}, false, DetectionTruncationInfo{false, true, false, false, false}), true},
        {"outside the window", build({focusedField("F", Rect(900, 900, 20, 20))}), false},
        {"no context",
         build({focusedField("F")}, false, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(hasSelection(c.result.elements.textFields.at(0))) << c.what;
        const auto& context = c.result.metadata.windowContext;
        EXPECT_EQ(context && context->focusedElement, c.focusAttached) << c.what;
    }
    EXPECT_EQ(cases[0].result.metadata.applicationScopedAccessibilityFallbackOrigin, origin);
    EXPECT_EQ(cases[0].result.metadata.warnings, std::vector<std::string>{});

    // An unfocused element carrying selection entries loses them even when all else is trusted.
    DetectedElement unfocused = focusedField("U");
    unfocused.attributes["isFocused"] = "false";
    EXPECT_FALSE(hasSelection(build({unfocused}).elements.textFields.at(0)));
}

TEST(ElementDetectionResultBuilderTest, ACorroboratedIdBreaksATieOnlyWhenTheObservationIsComplete) {
    const std::vector<DetectedElement> two = {focusedField("A"), focusedField("B", Rect(120, 200, 200, 24))};
    const ElementDetectionResult tie = build(two);
    EXPECT_FALSE(tie.metadata.windowContext->focusedElement.has_value());
    EXPECT_FALSE(hasSelection(tie.elements.textFields[0]));
    EXPECT_FALSE(hasSelection(tie.elements.textFields[1]));

    const ElementDetectionResult decided = build(two, false, std::nullopt, std::nullopt, "B");
    ASSERT_TRUE(decided.metadata.windowContext->focusedElement.has_value());
    EXPECT_EQ(decided.metadata.windowContext->focusedElement->frame, Rect(120, 200, 200, 24));
    EXPECT_FALSE(hasSelection(decided.elements.textFields[0]));
    EXPECT_TRUE(hasSelection(decided.elements.textFields[1]));

    // A record with every flag false is no truncation: the id still decides, and the record stays.
    const DetectionTruncationInfo none{};
    const ElementDetectionResult untruncated = build(two, false, none, std::nullopt, "B");
    EXPECT_TRUE(hasSelection(untruncated.elements.textFields[1]));
    EXPECT_EQ(untruncated.metadata.truncationInfo, none);
    EXPECT_TRUE(untruncated.metadata.warnings.empty());

    for (const ElementDetectionResult& partial :
         {build(two, false, DetectionTruncationInfo{true, false, false, false, false}, std::nullopt, "B"),
          build(two, false, std::nullopt, std::nullopt, "B",
                {"ax_application_scoped_fallback_observation_only"})}) {
        EXPECT_FALSE(partial.metadata.windowContext->focusedElement.has_value());
        EXPECT_FALSE(hasSelection(partial.elements.textFields[1]));
    }
}

TEST(ElementDetectionResultBuilderTest, TheDialogFlagComesFromTheProducerOrTheElements) {
    DetectedElement sheet = make("S", ElementType::group);
    sheet.attributes["role"] = "AXSheet";
    EXPECT_TRUE(build({sheet}).metadata.isDialog);
    EXPECT_FALSE(build({make("B", ElementType::button)}).metadata.isDialog);
    EXPECT_TRUE(build({}, false, std::nullopt, std::nullopt, std::nullopt, {}, windowContext(), true)
                    .metadata.isDialog);
    const ElementDetectionResult result = build({sheet});
    EXPECT_EQ(result.screenshotPath, "/shot.png");
    EXPECT_EQ(result.metadata.detectionTime, 0.25);
    EXPECT_EQ(result.metadata.desktopMutationCompletedAt, std::nullopt);
    EXPECT_EQ(result.metadata.captureCoordinateContext, std::nullopt);
}

} // namespace
} // namespace tovik::automation
