/*
 * Tests how an element's role and texts become its type, attribute map, label and identifier.
 * ElementClassifier gives the base type, ElementRoleResolver and ElementTypeAdjuster may then turn
 * it into a text field, and ElementLabelResolver picks the label. The inputs are plain values, so
 * no desktop or backend is needed.
 */
#include "TovikAutomationKit/AccessibilityReading/ElementClassifier.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementLabelResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementRoleResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementTypeAdjuster.hpp"

namespace tovik::automation {
namespace {

TEST(ElementClassifierTest, RolesMapToBaseTypesCaseInsensitively) {
    // The mixed-case and lower-case button entries must agree. An empty role is listed too and
    // falls through to other, like the unlisted ones.
    const std::pair<const char*, ElementType> cases[] = {
        {"AXButton", ElementType::button},        {"axbutton", ElementType::button},
        {"AXPopUpButton", ElementType::button},   {"AXSecureTextField", ElementType::textField},
        {"AXSearchField", ElementType::textField}, {"AXWebLink", ElementType::link},
        {"AXImage", ElementType::image},          {"AXRadioButton", ElementType::checkbox},
        {"AXSlider", ElementType::slider},        {"AXMenu", ElementType::menu},
        {"AXGroup", ElementType::group},          {"AXStaticText", ElementType::other},
        {"AXComboBox", ElementType::other},       {"AXMenuItem", ElementType::other},
        {"AXTab", ElementType::other},            {"AXTable", ElementType::other},
        {"AXList", ElementType::other},           {"AXToolbar", ElementType::other},
        {"AXWindow", ElementType::other},         {"AXMenuBarItem", ElementType::other},
        {"", ElementType::other},
    };
    for (const auto& [role, type] : cases)
        EXPECT_EQ(ElementClassifier::elementType(role), type) << role;

    // The group and the static text are both not actionable by role, but they part on the second
    // question: a group is worth an action lookup, a static text is not.
    EXPECT_FALSE(ElementClassifier::roleIsActionable("AXGroup"));
    EXPECT_TRUE(ElementClassifier::shouldLookupActions("AXGroup"));
    EXPECT_FALSE(ElementClassifier::roleIsActionable("AXStaticText"));
    EXPECT_FALSE(ElementClassifier::shouldLookupActions("AXStaticText"));
    EXPECT_TRUE(ElementClassifier::roleIsActionable("axTAB"));
    EXPECT_TRUE(ElementClassifier::supportsKeyboardShortcut("AXMenuItem"));
    EXPECT_FALSE(ElementClassifier::supportsKeyboardShortcut("AXLink"));
    EXPECT_TRUE(ElementClassifier::supportsValueMetadata("AXSwitch"));
    EXPECT_FALSE(ElementClassifier::supportsValueMetadata("AXButton"));
}

TEST(ElementClassifierTest, AttributeMapHoldsPresentTextsVerbatim) {
    ElementClassifier::AttributeInput input;
    input.role = "AXGroup";
    // With nothing but a role set, the map has one entry: the absent texts and the false flag
    // leave no keys.
    EXPECT_EQ(ElementClassifier::attributes(input), (std::map<std::string, std::string>{{"role", "AXGroup"}}));
    // An empty title must still appear in the map, and the spaces around the help text must
    // survive.
    input.title = "";
    input.help = " help ";
    input.isActionable = true;
    input.placeholder = "Name";
    EXPECT_EQ(ElementClassifier::attributes(input),
              (std::map<std::string, std::string>{
                  {"role", "AXGroup"}, {"title", ""}, {"help", " help "}, {"isActionable", "true"}, {"placeholder", "Name"}}));
}

// Stands in for the identifier cleaner that resolve takes as an argument. "save-as-button" loses
// "-button" and becomes "save-as", then the remaining hyphen turns into a space: "save as".
std::string workerCleaner(const std::string& identifier) {
    std::string text = identifier;
    // The search starts from the beginning after each removal, so it also catches a "-button"
    // formed by joining the two sides. Each pass removes seven characters, the length of
    // "-button", so the loop ends.
    for (std::size_t at; (at = text.find("-button")) != std::string::npos;)
        text.erase(at, 7);
    for (char& c : text)
        c = c == '-' ? ' ' : c;
    return text;
}

TEST(ElementLabelResolverTest, LabelsComeFromTextsThenButtonFallbacks) {
    // The second text is just the word button with other case and padding, and it must not become
    // the label; "Save" does. As the info already yields a label, no child texts are needed.
    ElementLabelInfo button{"AXButton", "  BUTTON ", "Save", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(ElementLabelResolver::resolve(button, {}, workerCleaner), "Save");
    EXPECT_FALSE(ElementLabelResolver::needsChildTexts(button));

    ElementLabelInfo bare{"AXButton", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "save-as-button",
                          std::nullopt};
    EXPECT_TRUE(ElementLabelResolver::needsChildTexts(bare));
    // The empty child text is skipped and the next one is trimmed to "First", which wins over both
    // "Second" and the identifier. Without child texts the cleaned identifier answers.
    EXPECT_EQ(ElementLabelResolver::resolve(bare, {"", "  First \n", "Second"}, workerCleaner), "First");
    EXPECT_EQ(ElementLabelResolver::resolve(bare, {}, workerCleaner), "save as");
    // A blank identifier yields no label at all, not an empty string.
    bare.identifier = "   ";
    EXPECT_EQ(ElementLabelResolver::resolve(bare, {}, workerCleaner), std::nullopt);

    // Other roles use neither child texts nor the identifier.
    ElementLabelInfo field{"AXTextField", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "name",
                           std::nullopt};
    EXPECT_EQ(ElementLabelResolver::resolve(field, {"child"}, workerCleaner), std::nullopt);
    // The same field gets a label once it has a value, and the value is trimmed.
    field.value = "  typed  ";
    EXPECT_EQ(ElementLabelResolver::resolve(field, {}, workerCleaner), "typed");
}

// Leaves the remaining fields unset or false, so that a changed type can come only from the role,
// the title or the placeholder.
ElementTypeAdjustmentInput adjustment(std::string role, std::optional<std::string> title = std::nullopt,
                                      std::optional<std::string> placeholder = std::nullopt) {
    return ElementTypeAdjustmentInput{std::move(role), std::nullopt, std::move(title), std::nullopt, std::move(placeholder),
                                      false};
}

TEST(ElementTypeAdjusterTest, TextFieldsAreRecoveredFromGroupsAndStaticTexts) {
    // The text "Search Field" turns a group into a text field, while "panel" leaves it alone. A
    // button keeps its type even with the flag set to true.
    EXPECT_EQ(ElementRoleResolver::resolveType(ElementType::group, {"AXGroup", "Search Field", false}),
              ElementType::textField);
    EXPECT_EQ(ElementRoleResolver::resolveType(ElementType::group, {"AXGroup", "panel", false}), ElementType::group);
    EXPECT_EQ(ElementRoleResolver::resolveType(ElementType::button, {"AXButton", std::nullopt, true}),
              ElementType::button);

    // The title contains "email" when case is ignored. That hint settles the type by itself, so no
    // descendant scan is asked for and the false last argument does not matter.
    const auto email = adjustment("AXGroup", "Your EMAIL");
    EXPECT_TRUE(ElementTypeAdjuster::hasTextFieldHint(email));
    EXPECT_FALSE(ElementTypeAdjuster::shouldScanForTextFieldDescendant(ElementType::group, email));
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::group, email, false), ElementType::textField);

    // The hyphen keeps "E-mail" from matching as a hint, so a scan is wanted and the last argument
    // of resolve decides: false keeps the group, true makes it a text field.
    const auto hyphenated = adjustment("AXGroup", "E-mail");
    EXPECT_TRUE(ElementTypeAdjuster::shouldScanForTextFieldDescendant(ElementType::group, hyphenated));
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::group, hyphenated, false), ElementType::group);
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::group, hyphenated, true), ElementType::textField);

    // A static text needs a placeholder that is not empty to become a text field.
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::other, adjustment("AXStaticText", std::nullopt, "Name"), false),
              ElementType::textField);
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::other, adjustment("AXStaticText", std::nullopt, ""), false),
              ElementType::other);
    // A cell stays other although both the placeholder and the last argument speak for a text
    // field, so the role limits what can be recovered.
    EXPECT_EQ(ElementTypeAdjuster::resolve(ElementType::other, adjustment("AXCell", std::nullopt, "Name"), true),
              ElementType::other);
    EXPECT_FALSE(ElementTypeAdjuster::canRecoverTextField(ElementType::button, adjustment("AXButton", "email")));
    EXPECT_FALSE(ElementTypeAdjuster::shouldScanForTextFieldDescendant(ElementType::other, adjustment("AXStaticText")));

    // The "group-" prefix is dropped when the type changes from group to text field, giving
    // "login".
    EXPECT_EQ(ElementTypeAdjuster::resolveIdentifier("group-login", ElementType::group, ElementType::textField), "login");
    // Here nothing would remain after the prefix, so the identifier is kept whole. The next two
    // checks keep it because the type did not change.
    EXPECT_EQ(ElementTypeAdjuster::resolveIdentifier("group-", ElementType::group, ElementType::textField), "group-");
    EXPECT_EQ(ElementTypeAdjuster::resolveIdentifier("group-x", ElementType::textField, ElementType::textField),
              "group-x");
    EXPECT_EQ(ElementTypeAdjuster::resolveIdentifier("group-x", ElementType::group, ElementType::group), "group-x");
    EXPECT_EQ(ElementTypeAdjuster::resolveIdentifier(std::nullopt, ElementType::group, ElementType::textField),
              std::nullopt);
}

} // namespace
} // namespace tovik::automation
