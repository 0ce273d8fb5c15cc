#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOCRMapper.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tovik::automation {
namespace {

using platform::Rect;

OCRTextObservation line(std::string text, float confidence, Rect box) {
    return OCRTextObservation{std::move(text), confidence, box};
}

OCRTextResult recognised(std::vector<OCRTextObservation> observations, bool complete = true,
                         bool deadline = false) {
    return OCRTextResult{std::move(observations), platform::Size{800, 600}, complete, deadline,
                         complete ? std::vector<std::string>{} : std::vector<std::string>{"cut short"}};
}

DetectedElement button(std::optional<std::string> label, Rect bounds = Rect(0, 0, 100, 20)) {
    DetectedElement element;
    element.id = "b1";
    element.type = ElementType::button;
    element.label = std::move(label);
    element.bounds = bounds;
    element.isEnabled = true;
    return element;
}

DetectedElement ocrText(std::string label, Rect bounds) {
    DetectedElement element;
    element.id = "ocr_x";
    element.type = ElementType::staticText;
    element.label = std::move(label);
    element.bounds = bounds;
    element.isEnabled = true;
    element.attributes = {{"source", "ocr"}, {"description", "ocr"}, {"confidence", "1.00"}};
    return element;
}

ElementDetectionResult withButtons(std::vector<DetectedElement> buttons, std::string method = "Ulmark") {
    DetectedElements groups;
    groups.buttons = std::move(buttons);
    return ElementDetectionResult{"snap", "/tmp/raw.png", groups,
                                  DetectionMetadata(0.25, static_cast<std::int64_t>(groups.buttons.size()),
                                                    std::move(method), {"ax_note"}, std::nullopt, false)};
}

std::optional<std::string> recoveredLabel(const DetectedElement& target,
                                          const std::vector<DetectedElement>& texts) {
    DetectedElements groups;
    groups.buttons = {target};
    return ObservationOCRMapper::recoverSemanticLabels(groups, texts).buttons.at(0).label;
}

TEST(ObservationOCRMapper, ElementsKeepConfidentBoxesLargerThanTwoPointsNumberedWithoutGaps) {
    const Rect window(100, 50, 800, 600);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto made = ObservationOCRMapper::elements(
        recognised(
            {line("Save", 0.3F, Rect(0.5, 0.25, 0.25, 0.5)), line("faint", 0.29F, Rect(0, 0, 0.5, 0.5)),
             line("thin", 0.9F, Rect(0, 0, 0.5, 2.0 / 600)), line("unknown", nan, Rect(0, 0, 0.5, 0.5)),
             line("Cancel", 0.874F, Rect(0, 0.5, 0.125, 0.125))}),
        window, 0.3F, "ocr");
    ASSERT_EQ(made.size(), 2U);
    EXPECT_EQ(made[0].id, "ocr_1");
    EXPECT_EQ(made[0].type, ElementType::staticText);
    EXPECT_EQ(made[0].label, "Save");
    EXPECT_EQ(made[0].value, std::nullopt);
    EXPECT_TRUE(made[0].isEnabled);
    EXPECT_EQ(made[0].isSelected, std::nullopt);
    // Flipped from the box's bottom-left origin into the window's top-left one.
    EXPECT_EQ(made[0].bounds, Rect(500, 200, 200, 300));
    EXPECT_EQ(made[0].attributes, (std::map<std::string, std::string>{
                                      {"confidence", "0.30"}, {"description", "ocr"}, {"source", "ocr"}}));
    EXPECT_EQ(made[1].id, "ocr_2");
    EXPECT_EQ(made[1].attributes.at("confidence"), "0.87");
    EXPECT_EQ(made[1].bounds, Rect(100, 50 + 0.375 * 600, 100, 75));
    EXPECT_TRUE(made[0].isOCRSemanticEvidence());
}

TEST(ObservationOCRMapper, ADetectionResultOfTextAlone) {
    WindowContext context;
    context.windowBounds = Rect(100, 50, 800, 600);
    const auto result =
        ObservationOCRMapper::detectionResult(recognised({line("Save", 1, Rect(0.5, 0.25, 0.25, 0.5))}),
                                              std::string("snap"), "/tmp/raw.png", context, 0.5, 0.3F);
    EXPECT_EQ(result.snapshotId, "snap");
    EXPECT_EQ(result.screenshotPath, "/tmp/raw.png");
    ASSERT_EQ(result.elements.other.size(), 1U);
    EXPECT_EQ(result.elements.other[0].bounds, Rect(500, 200, 200, 300));
    EXPECT_EQ(result.elements.all().size(), 1U);
    EXPECT_EQ(result.metadata, DetectionMetadata(0.5, 1, "OCR", {}, context, false, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt));

    // Without a context the image is the window; without an id one is made up.
    const auto empty =
        ObservationOCRMapper::detectionResult(recognised({}), std::nullopt, "", std::nullopt, 0, 0.3F);
    EXPECT_TRUE(empty.snapshotId.starts_with("ocr-")) << empty.snapshotId;
    EXPECT_EQ(empty.snapshotId.size(), 40U);
    EXPECT_EQ(empty.metadata.warnings, std::vector<std::string>{"OCR produced no elements"});
    EXPECT_EQ(empty.metadata.truncationInfo, std::nullopt);
    const auto imageWide = ObservationOCRMapper::detectionResult(recognised({line("a", 1, Rect(0, 0, 1, 1))}),
                                                                 std::nullopt, "", std::nullopt, 0, 0.3F);
    EXPECT_EQ(imageWide.elements.other.at(0).bounds, Rect(0, 0, 800, 600));

    // An incomplete result adds no warning of its own, and truncation says only whether the
    // deadline cut it.
    for (const bool deadline : {false, true}) {
        const auto cut = ObservationOCRMapper::detectionResult(recognised({}, false, deadline), std::nullopt,
                                                               "", std::nullopt, 0, 0.3F);
        EXPECT_EQ(cut.metadata.warnings, std::vector<std::string>{"cut short"});
        DetectionTruncationInfo expected;
        expected.deadlineReached = deadline;
        EXPECT_EQ(cut.metadata.truncationInfo, expected);
    }
}

TEST(ObservationOCRMapper, MergeRecoversLabelsAddsTheTextAndNamesOCROnce) {
    DetectionTruncationInfo depth;
    depth.maxDepthReached = true;
    ElementDetectionResult detected = withButtons({button(std::nullopt, Rect(10, 10, 100, 20))});
    detected.metadata.truncationInfo = depth;
    detected.metadata.applicationScopedAccessibilityFallbackOrigin =
        ApplicationScopedAccessibilityFallbackOrigin{};
    const OCRTextResult text = recognised({}, false, true);
    const std::vector<DetectedElement> words = {ocrText("Save", Rect(20, 12, 30, 10))};

    const ElementDetectionResult once = ObservationOCRMapper::merge(text, words, detected, "+OCR");
    EXPECT_EQ(once.elements.buttons.at(0).label, "Save");
    EXPECT_EQ(once.elements.buttons.at(0).attributes.at("labelSource"), "ocr");
    EXPECT_EQ(once.elements.other, words);
    EXPECT_EQ(once.metadata.elementCount, 2);
    EXPECT_EQ(once.metadata.method, "Ulmark+OCR");
    EXPECT_EQ(once.metadata.warnings, (std::vector<std::string>{"ax_note", "cut short"}));
    DetectionTruncationInfo both = depth;
    both.deadlineReached = true;
    EXPECT_EQ(once.metadata.truncationInfo, both);
    EXPECT_EQ(once.metadata.applicationScopedAccessibilityFallbackOrigin, std::nullopt);
    EXPECT_EQ(once.snapshotId, "snap");
    EXPECT_EQ(once.metadata.detectionTime, 0.25);

    EXPECT_EQ(ObservationOCRMapper::merge(text, {}, once, "+OCR").metadata.method, "Ulmark+OCR");
    EXPECT_EQ(ObservationOCRMapper::merge(text, {}, withButtons({}, "vision-Ocr"), "+OCR").metadata.method,
              "vision-Ocr");
}

TEST(ObservationOCRMapper, WhichButtonsNeedTheirLabelRead) {
    DetectedElement disabled = button(std::nullopt);
    disabled.isEnabled = false;
    DetectedElement unknownEnabled = disabled;
    unknownEnabled.attributes["axEnabledKnown"] = "false";
    DetectedElement helped = button("Push Button ");
    helped.attributes["help"] = "Opens settings";
    DetectedElement genericHelp = button(std::nullopt);
    genericHelp.attributes["description"] = " button";
    DetectedElement valued = button(std::nullopt);
    valued.value = "On";
    DetectedElement repeatsIdentifier = button("Save");
    repeatsIdentifier.attributes["identifier"] = "save-button";
    DetectedElement namesMore = button("Save file");
    namesMore.attributes["identifier"] = "save-button";
    DetectedElement underscored = button("Save File");
    underscored.attributes["identifier"] = "SAVE_file";
    // Punctuation and symbols outside ASCII split words as ASCII ones do; letters and numbers of
    // any script stay inside their word.
    const auto identified = [](const char* label, const char* identifier) {
        DetectedElement element = button(label);
        element.attributes["identifier"] = identifier;
        return element;
    };
    DetectedElement text = button(std::nullopt);
    text.type = ElementType::staticText;
    struct Row {
        const char* what;
        DetectedElement element;
        bool needs;
    };
    const Row rows[] = {
        {"disabled, enabled state known", disabled, false},
        {"disabled, enabled state unknown", unknownEnabled, true},
        {"no label", button(std::nullopt), true},
        {"blank label", button(" \n"), true},
        {"generic label with a trailing space", button("Push Button "), true},
        {"generic label written AXButton", button("AXButton"), true},
        {"generic label with a diacritic", button("Bútton"), true},
        {"named", button("Save"), false},
        {"helped", helped, false},
        {"described only generically", genericHelp, true},
        {"valued", valued, false},
        {"label repeats the identifier", repeatsIdentifier, true},
        {"label says more than the identifier", namesMore, false},
        {"identifier split at underscores", underscored, true},
        {"ellipsis after the word", identified("Save\u2026", "save"), true},
        {"em dash between words", identified("a\u2014b", "a-b"), true},
        {"em dash against a joined word", identified("a\u2014b", "ab"), false},
        {"arrow and no-break space", identified("Next\u00a0\u2192", "next-button"), true},
        {"letters and digits outside ASCII", identified("Gr\u00f6\u00dfe \u0663", "gr\u00f6\u00dfe_\u0663"),
         true},
        {"a letter outside ASCII is no separator", identified("gr\u00f6\u00dfe", "gr-\u00dfe"), false},
        {"not a button", text, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ObservationOCRMapper::needsSemanticLabelRecovery(withButtons({row.element})), row.needs)
            << row.what;
    EXPECT_FALSE(ObservationOCRMapper::needsSemanticLabelRecovery(std::nullopt));
    // Only the buttons group is consulted.
    ElementDetectionResult elsewhere = withButtons({});
    elsewhere.elements.other = {button(std::nullopt)};
    EXPECT_FALSE(ObservationOCRMapper::needsSemanticLabelRecovery(elsewhere));
}

TEST(ObservationOCRMapper, RecognitionRegionsArePaddedClippedAndNormalised) {
    const Rect window(100, 50, 800, 600);
    const ElementDetectionResult result = withButtons(
        {button(std::nullopt, Rect(150, 100, 100, 20)), button("Named"),
         button(std::nullopt, Rect(880, 40, 40, 20)), button(std::nullopt, Rect(2000, 2000, 10, 10))});
    const auto regions = ObservationOCRMapper::semanticLabelRecognitionRegions(result, window, 8);
    ASSERT_EQ(regions.size(), 2U);
    EXPECT_EQ(regions[0].normalizedBounds, Rect(42.0 / 800, 42.0 / 600, 116.0 / 800, 36.0 / 600));
    // Cut at the window's right and top edges.
    EXPECT_EQ(regions[1].normalizedBounds, Rect(772.0 / 800, 0, 28.0 / 800, 18.0 / 600));
    EXPECT_TRUE(ObservationOCRMapper::semanticLabelRecognitionRegions(std::nullopt, window, 8).empty());
    EXPECT_TRUE(ObservationOCRMapper::semanticLabelRecognitionRegions(result, Rect(0, 0, 0, 600), 8).empty());
}

TEST(ObservationOCRMapper, LabelsAreRecoveredInReadingOrderFromTextOnTheButton) {
    const Rect target(0, 0, 100, 40);
    // Two lines, given bottom line first: the top line's words come first, each left to right.
    EXPECT_EQ(recoveredLabel(button(std::nullopt, target),
                             {ocrText("file", Rect(50, 22, 30, 10)), ocrText("the", Rect(10, 22, 30, 10)),
                              ocrText("Save", Rect(60, 5, 30, 10)), ocrText(" Please ", Rect(5, 5, 40, 10))}),
              "Please Save the file");

    // Text elsewhere, without the exact OCR description, generic, or only a quarter on the
    // button is left out; half of it on the button is enough.
    DetectedElement foreign = ocrText("Foreign", Rect(10, 10, 20, 10));
    foreign.attributes.erase("description");
    DetectedElement other = ocrText("Other", Rect(10, 10, 20, 10));
    other.attributes["description"] = "OCR";
    EXPECT_EQ(recoveredLabel(button(std::nullopt, target),
                             {ocrText("Far", Rect(300, 10, 20, 10)), foreign, other,
                              ocrText("button", Rect(10, 10, 20, 10)), ocrText("Edge", Rect(90, 10, 40, 10)),
                              ocrText("Half", Rect(50, 10, 100, 10))}),
              "Half");
    // Centre inside the button grown by 2 points counts; a button that needs nothing keeps its label.
    EXPECT_EQ(recoveredLabel(button(std::nullopt, target), {ocrText("Near", Rect(101, 10, 1.9, 10))}),
              "Near");
    EXPECT_EQ(recoveredLabel(button("Keep", target), {ocrText("Save", Rect(10, 10, 20, 10))}), "Keep");
    EXPECT_EQ(recoveredLabel(button(std::nullopt, target), {}), std::nullopt);
}

TEST(ObservationOCRMapper, ReadingOrderThatIsNotTransitiveStillGivesOneAnswerPerInputOrder) {
    // A before B and B before C by their x (their centres lie within 2 points), but C before A
    // by its y: no ordering can honour all three.
    const DetectedElement a = ocrText("A", Rect(0, 3, 4, 4));
    const DetectedElement b = ocrText("B", Rect(5, 1.5, 4, 4));
    const DetectedElement c = ocrText("C", Rect(10, 0, 4, 4));
    const DetectedElement target = button(std::nullopt, Rect(0, 0, 100, 20));
    EXPECT_EQ(recoveredLabel(target, {a, b, c}), "A B C");
    EXPECT_EQ(recoveredLabel(target, {c, b, a}), "B C A");
}

TEST(ObservationOCRMapper, HintsMatchCompleteTextIgnoringCase) {
    const OCRTextResult text = recognised({line("Wi-Fi", 1, {}), line("Settings", 1, {})});
    EXPECT_TRUE(ObservationOCRMapper::matches(text, {"Bluetooth", "fi setting"}));
    EXPECT_TRUE(ObservationOCRMapper::matches(recognised({line("wi-fi settings", 1, {})}), {"Wi-Fi"}));
    EXPECT_FALSE(ObservationOCRMapper::matches(text, {"Bluetooth"}));
    EXPECT_TRUE(ObservationOCRMapper::matches(text, {}));
    EXPECT_FALSE(ObservationOCRMapper::matches(recognised({}), {}));
    // The joined text holds a space and every text the empty hint: a blank hint names nothing,
    // and the other hints still decide.
    for (const std::string blank : {"", " ", " \n\t"}) {
        EXPECT_FALSE(ObservationOCRMapper::matches(text, {blank})) << '"' << blank << '"';
        EXPECT_FALSE(ObservationOCRMapper::matches(text, {blank, "Bluetooth"})) << '"' << blank << '"';
        EXPECT_TRUE(ObservationOCRMapper::matches(text, {blank, "wi-fi"})) << '"' << blank << '"';
    }
    OCRTextResult cut = text;
    cut.isComplete = false;
    EXPECT_FALSE(ObservationOCRMapper::matches(cut, {"Wi-Fi"}));
    EXPECT_FALSE(ObservationOCRMapper::matches(cut, {}));
}

} // namespace
} // namespace tovik::automation
