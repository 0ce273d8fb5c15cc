#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/OCRSemanticEvidencePolicy.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Kind = json::DecodingError::Kind;
using Attributes = std::map<std::string, std::string>;

const json::CoderOptions kShared = json::CoderOptions::shared();

DetectedElement element(std::string id, ElementType type, bool enabled = true, Attributes attributes = {}) {
    return DetectedElement{
        std::move(id), type,         std::nullopt,         std::nullopt, platform::Rect(0, 0, 10, 10),
        enabled,       std::nullopt, std::move(attributes)};
}

TEST(DetectedElements, EmptyGroupsAreAllWrittenAndFindNothing) {
    const ElementDetectionResult result{"S1", "", DetectedElements{},
                                        DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    const std::string text = json::encode(result, kShared);
    expectJsonEquals(
        text, R"({"snapshotId":"S1","screenshotPath":"","elements":{"buttons":[],"textFields":[],)"
              R"("links":[],"images":[],"groups":[],"sliders":[],"checkboxes":[],"menus":[],"other":[]},)"
              R"("metadata":{"detectionTime":0,"elementCount":0,"method":"Ulmark","warnings":[],)"
              R"("isDialog":false}})");
    EXPECT_EQ(json::decode<ElementDetectionResult>(text, kShared), result);
    EXPECT_TRUE(result.elements.all().empty());
    EXPECT_EQ(result.elements.findById("elem_1"), std::nullopt);

    testing::expectRefused<DetectedElements>(
        {R"({"buttons":[],"textFields":[],"links":[],"images":[],"groups":[],)"
         R"("sliders":[],"checkboxes":[],"menus":[]})",
         Kind::keyNotFound, "other"});
    testing::expectRefused<ElementDetectionResult>(
        {R"({"snapshotId":"S1","elements":{},"metadata":{}})", Kind::keyNotFound, "screenshotPath"});
}

TEST(DetectedElements, AllWalksTheGroupsInDeclarationOrderAndFindTakesTheFirst) {
    DetectedElements elements;
    elements.other = {element("elem_9", ElementType::staticText)};
    elements.links = {element("dup", ElementType::link), element("elem_2", ElementType::link)};
    elements.buttons = {element("dup", ElementType::button)};
    elements.menus = {element("caf\u00e9", ElementType::menu)};
    std::vector<std::string> ids;
    for (const DetectedElement& each : elements.all())
        ids.push_back(each.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"dup", "dup", "elem_2", "caf\u00e9", "elem_9"}));
    EXPECT_EQ(elements.findById("dup")->type, ElementType::button);
    EXPECT_EQ(elements.findById("elem_9")->type, ElementType::staticText);
    EXPECT_EQ(elements.findById("Elem_9"), std::nullopt);
    EXPECT_EQ(elements.findById("elem_"), std::nullopt);
    // The decomposed spelling names the same element.
    EXPECT_EQ(elements.findById("cafe\u0301")->type, ElementType::menu);
}

TEST(DetectedElement, ActionabilityGateSettableEntryThenType) {
    struct Row {
        const char* name;
        DetectedElement element;
        bool actionable;
        std::optional<bool> knownEnabled;
    };
    const Row rows[] = {
        {"disabled button", element("a", ElementType::button, false), false, false},
        {"disabled but settable", element("a", ElementType::image, false, {{"isValueSettable", "true"}}),
         false, false},
        {"disabled but actionable entry", element("a", ElementType::image, false, {{"isActionable", "true"}}),
         false, false},
        {"unknown enabled, settable",
         element("a", ElementType::image, false, {{"axEnabledKnown", "false"}, {"isValueSettable", "true"}}),
         true, std::nullopt},
        {"unknown enabled, actionable entry",
         element("a", ElementType::group, false, {{"axEnabledKnown", "false"}, {"isActionable", "true"}}),
         true, std::nullopt},
        {"unknown enabled, button", element("a", ElementType::button, false, {{"axEnabledKnown", "false"}}),
         true, std::nullopt},
        {"known enabled word other than true",
         element("a", ElementType::button, false, {{"axEnabledKnown", "yes"}}), true, std::nullopt},
        {"known disabled", element("a", ElementType::button, false, {{"axEnabledKnown", "true"}}), false,
         false},
        {"settable wins over the entry",
         element("a", ElementType::image, true, {{"isActionable", "false"}, {"isValueSettable", "true"}}),
         true, true},
        {"entry wins over the type", element("a", ElementType::button, true, {{"isActionable", "false"}}),
         false, true},
        {"entry must be exactly true", element("a", ElementType::group, true, {{"isActionable", "TRUE"}}),
         false, true},
        {"settable false falls through",
         element("a", ElementType::link, true, {{"isValueSettable", "false"}}), true, true},
        {"menu item", element("a", ElementType::menuItem), true, true},
        {"radio button", element("a", ElementType::radioButton), true, true},
        {"static text", element("a", ElementType::staticText), false, true},
        {"dialog", element("a", ElementType::dialog), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.element.isActionable(), row.actionable);
        EXPECT_EQ(row.element.knownIsEnabled(), row.knownEnabled);
    }
}

TEST(DetectedElement, BooleanEntriesAcceptOnlyTheLowerCaseWords) {
    for (const auto& [text, expected] : std::map<std::string, std::optional<bool>>{{"true", true},
                                                                                   {"false", false},
                                                                                   {"True", std::nullopt},
                                                                                   {"1", std::nullopt},
                                                                                   {"", std::nullopt}}) {
        SCOPED_TRACE(text);
        const auto read =
            element("a", ElementType::textField, true, {{"isValueSettable", text}, {"isFocused", text}});
        EXPECT_EQ(read.isValueSettable(), expected);
        EXPECT_EQ(read.isFocused(), expected);
    }
    EXPECT_EQ(element("a", ElementType::textField).isFocused(), std::nullopt);
}

DetectedElement focusedField(std::string location, std::string length, Attributes extra = {}) {
    Attributes attributes{{"isFocused", "true"},
                          {"selectedTextRangeLocation", std::move(location)},
                          {"selectedTextRangeLength", std::move(length)}};
    attributes.merge(extra);
    return element("elem_1", ElementType::textField, true, std::move(attributes));
}

TEST(DetectedElement, SelectedTextRangeOfAFocusedPlainTextField) {
    EXPECT_EQ(focusedField("+3", "0").selectedTextRange(), TextSelectionRange::make(3, 0));
    EXPECT_EQ(focusedField("0", "9223372036854775806").selectedTextRange(),
              TextSelectionRange::make(0, 9223372036854775806));
    for (const char* bad : {" 3", "3.0", "", "-1", "0x3", "9223372036854775808"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(focusedField(bad, "0").selectedTextRange(), std::nullopt);
        EXPECT_EQ(focusedField("0", bad).selectedTextRange(), std::nullopt);
    }
    EXPECT_EQ(focusedField("9223372036854775806", "2").selectedTextRange(), std::nullopt);
    EXPECT_EQ(focusedField("0", "9223372036854775807").selectedTextRange(), std::nullopt);
    EXPECT_EQ(focusedField("9223372036854775807", "0").selectedTextRange(), std::nullopt);
    EXPECT_EQ(focusedField("1", "2", {{"role", "AXSecureTextField"}}).selectedTextRange(), std::nullopt);
    EXPECT_EQ(focusedField("1", "2", {{"subrole", "AXSecureTextField"}}).selectedTextRange(), std::nullopt);
    EXPECT_EQ(focusedField("1", "2", {{"role", "AXTextField"}}).selectedTextRange(),
              TextSelectionRange::make(1, 2));

    DetectedElement unfocused = focusedField("1", "2");
    unfocused.attributes["isFocused"] = "TRUE";
    EXPECT_EQ(unfocused.selectedTextRange(), std::nullopt);
    DetectedElement notAField = focusedField("1", "2");
    notAField.type = ElementType::staticText;
    EXPECT_EQ(notAField.selectedTextRange(), std::nullopt);
    DetectedElement onlyLocation = focusedField("1", "2");
    onlyLocation.attributes.erase("selectedTextRangeLength");
    EXPECT_EQ(onlyLocation.selectedTextRange(), std::nullopt);
}

TEST(DetectedElement, ReplacingTheSelectionWritesOrRemovesBothEntries) {
    const DetectedElement plain = element("elem_1", ElementType::textField, true, {{"isFocused", "true"}});
    const DetectedElement selected = plain.replacingSelectedTextRange(TextSelectionRange::make(12, 0));
    EXPECT_EQ(selected.attributes.at("selectedTextRangeLocation"), "12");
    EXPECT_EQ(selected.attributes.at("selectedTextRangeLength"), "0");
    EXPECT_EQ(selected.selectedTextRange(), TextSelectionRange::make(12, 0));
    EXPECT_EQ(focusedField("+007", "1").replacingSelectedTextRange(TextSelectionRange::make(7, 3)),
              focusedField("7", "3"));
    EXPECT_EQ(selected.replacingSelectedTextRange(std::nullopt), plain);
    EXPECT_EQ(plain.replacingSelectedTextRange(std::nullopt), plain);
}

TEST(DetectedElement, OCRSemanticEvidence) {
    struct Row {
        const char* name;
        DetectedElement element;
        bool evidence;
    };
    const Row rows[] = {
        {"source in capitals", element("elem_1", ElementType::button, true, {{"source", "OCR"}}), true},
        {"recognised static text", element("OCR_12", ElementType::staticText, true, {{"description", "Ocr"}}),
         true},
        {"same as a button", element("OCR_12", ElementType::button, true, {{"description", "Ocr"}}), false},
        {"actionable static text",
         element("ocr_12", ElementType::staticText, true, {{"description", "ocr"}, {"isActionable", "true"}}),
         false},
        {"no description", element("ocr_12", ElementType::staticText), false},
        {"other prefix", element("ocr12", ElementType::staticText, true, {{"description", "ocr"}}), false},
        {"other source",
         element("ocr_1", ElementType::staticText, true, {{"description", "x"}, {"source", "gameBridge"}}),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.element.isOCRSemanticEvidence(), row.evidence);
    }
    EXPECT_EQ(
        OCRSemanticEvidencePolicy::interactionRefusalMessage,
        "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
        "snapshot/reference receipt when a pixel action is intentional.");
}

TEST(DetectedElement, JsonKeepsOptionalKeysOutAndRequiresTheRest) {
    const char* minimal =
        R"({"id":"elem_1","type":"radioButton","bounds":[[1.5,2],[3,4]],"isEnabled":true,"attributes":{}})";
    const auto decoded = json::decode<DetectedElement>(minimal, kShared);
    EXPECT_EQ(decoded.type, ElementType::radioButton);
    EXPECT_EQ(decoded.bounds, platform::Rect(1.5, 2, 3, 4));
    expectJsonEquals(json::encode(decoded, kShared), minimal);

    DetectedElement full = element("elem_2", ElementType::checkbox, false, {{"title", "Agree"}});
    full.label = "Agree";
    full.value = "1";
    full.isSelected = true;
    EXPECT_EQ(json::decode<DetectedElement>(json::encode(full, kShared), kShared), full);
    EXPECT_EQ(json::decode<DetectedElement>(R"({"id":"e","type":"link","label":null,"bounds":[[0,0],[1,1]],)"
                                            R"("isEnabled":false,"attributes":{"k":"v"}})",
                                            kShared)
                  .label,
              std::nullopt);

    using testing::expectRefused;
    expectRefused<DetectedElement>({R"({"id":"e","type":"link","bounds":[[0,0],[1,1]],"isEnabled":true})",
                                    Kind::keyNotFound, "attributes"});
    expectRefused<DetectedElement>(
        {R"({"id":"e","type":"Link","bounds":[[0,0],[1,1]],"isEnabled":true,"attributes":{}})",
         Kind::dataCorrupted, "type"});
    expectRefused<DetectedElement>(
        {R"({"id":"e","type":"link","bounds":[0,0,1,1],"isEnabled":true,"attributes":{}})",
         Kind::typeMismatch, "Index 0"});
    expectRefused<DetectedElement>(
        {R"({"id":"e","type":"link","bounds":[[0,0],[1,1]],"isEnabled":"true","attributes":{}})",
         Kind::typeMismatch, "isEnabled"});
}

} // namespace
} // namespace tovik::automation
