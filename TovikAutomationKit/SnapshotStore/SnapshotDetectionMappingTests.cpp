/*
 * Checks the mapping between detection results and stored records in both directions: element
 * numbering and roles, a rebuild followed by applying the result back, the grouping of rebuilt
 * elements, and window facts carried as context or warnings. Small builders make records and
 * results with fixed times and ids, so expected values can be written out exactly. Rebuilding
 * mostly goes through `InMemorySnapshotManager::detectionResult`, which adds its own rule about
 * image paths, while applying calls the mapping directly.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"

namespace tovik::automation {
namespace {

using Store = SnapshotDetectionMapping;
// A fixed clock value handed in wherever the mapping asks for `now`, so no test depends on the
// real time.
const platform::Date kNow = platform::Date::fromReferenceDateSeconds(1000);
const std::string kId = "ps1_0123456789abcdef0123456789abcdef";

// The record was last updated two seconds before `kNow`, which is where the expected detection
// time of 2 comes from.
UIAutomationSnapshot emptySnapshot(std::optional<std::string> screenshot = std::nullopt) {
    return UIAutomationSnapshot(1, std::nullopt, std::move(screenshot), std::nullopt, {},
                                kNow.addingTimeInterval(-2));
}

// Elements start enabled and, by default, without attributes, so a test sets only the attribute it
// is about.
DetectedElement detected(std::string id, ElementType type,
                         std::map<std::string, std::string> attributes = {}) {
    DetectedElement element;
    element.id = std::move(id);
    element.type = type;
    element.isEnabled = true;
    element.attributes = std::move(attributes);
    return element;
}

// Places every element in the `other` group whatever its type. That is enough for applying, which
// walks all elements together and takes the role from the attribute or the type.
ElementDetectionResult resultOf(std::vector<DetectedElement> other, std::vector<std::string> warnings = {},
                                std::optional<WindowContext> context = std::nullopt) {
    DetectedElements elements;
    elements.other = std::move(other);
    return ElementDetectionResult{
        kId, "/raw.png", elements,
        DetectionMetadata(0, 0, "Ulmark", std::move(warnings), std::move(context), false)};
}

// The id "x" occurs twice on purpose: the second one gets number 1 and replaces the first, the map
// still holds one entry, and so "y" gets number 1 as well.
TEST(DetectionMappingTest, ElementsAreNumberedByMapEntriesAndRolesFollowTheTable) {
    auto snapshot = emptySnapshot();
    Store::applyDetectionResult(resultOf({detected("x", ElementType::other),
                                          detected("x", ElementType::other, {{"role", "AXTextArea"}}),
                                          detected("y", ElementType::other, {{"confidence", "high"}})}),
                                snapshot, kNow);
    ASSERT_EQ(snapshot.uiMap.size(), 2u);
    EXPECT_EQ(snapshot.uiMap.at("x").role, "AXTextArea") << "the later element replaces the earlier";
    EXPECT_EQ(snapshot.uiMap.at("x").elementId, "element_1");
    EXPECT_EQ(snapshot.uiMap.at("y").elementId, "element_1")
        << "a replaced id leaves two entries with one number";
    // "high" is not a number, so the confidence is left unset rather than failing the whole
    // result.
    EXPECT_FALSE(snapshot.uiMap.at("y").confidence);
    EXPECT_EQ(snapshot.screenshotPath, "/raw.png");
    EXPECT_EQ(snapshot.lastUpdateTime, kNow);

    // Covers the second role of `textField`, table entries, a role in the wrong case and the role
    // used for unknown types.
    const std::vector<std::pair<std::string, ElementType>> roles = {
        {"AXButton", ElementType::button},     {"AXTextArea", ElementType::textField},
        {"AXCheckBox", ElementType::checkbox}, {"AXMenuItem", ElementType::menuItem},
        {"AXDialog", ElementType::dialog},     {"axbutton", ElementType::other},
        {"AXUnknown", ElementType::other}};
    for (const auto& [role, type] : roles)
        EXPECT_EQ(Store::convertRoleToElementType(role), type) << role;
}

TEST(DetectionMappingTest, RebuildingAndApplyingBackKeepsWhatTheRecordKnows) {
    auto snapshot = emptySnapshot("/raw.png");
    // The fields are positional. The cases of interest are the missing label beside a title, the
    // confidence of 0.876, the actionable flag set to true and the enabled state left unset.
    UIElement unknownEnabled{"a",          "element_0",  "AXTextArea", "Title",
                             std::nullopt, "v",          std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, 0.876,        platform::Rect(1, 2, 3, 4),
                             true,         std::nullopt, std::nullopt, true,
                             std::nullopt, {},           std::nullopt};
    // Differs from the first element in having a known enabled state of false, which must not be
    // confused with an unknown one.
    UIElement disabled = unknownEnabled;
    disabled.id = "b";
    disabled.role = "AXUnknown";
    disabled.isEnabled = false;
    snapshot.uiMap = {{"a", unknownEnabled}, {"b", disabled}};

    // Goes through the in-memory store, so the method name it passes is checked along with the
    // mapping.
    const auto rebuilt = InMemorySnapshotManager::detectionResult(snapshot, kId, kNow);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->metadata.method, "memory-cache");
    EXPECT_EQ(rebuilt->metadata.detectionTime, 2);
    ASSERT_EQ(rebuilt->elements.textFields.size(), 1u);
    const auto& field = rebuilt->elements.textFields[0];
    EXPECT_EQ(field.label, "Title");
    EXPECT_TRUE(field.isEnabled) << "an unknown enabled state reads as the actionable flag";
    EXPECT_EQ(field.attributes.at("axEnabledKnown"), "false");
    EXPECT_EQ(field.attributes.at("confidence"), "0.88");
    EXPECT_EQ(field.attributes.at("isValueSettable"), "true");
    // AXUnknown has no type of its own, so the second element lands in the general group.
    ASSERT_EQ(rebuilt->elements.other.size(), 1u);
    EXPECT_EQ(rebuilt->elements.other[0].attributes.at("axEnabledKnown"), "true");

    // Starting from an empty record shows that everything checked below came out of the rebuilt
    // result itself.
    auto back = emptySnapshot();
    Store::applyDetectionResult(*rebuilt, back, kNow);
    EXPECT_EQ(back.uiMap.at("a").role, "AXTextArea");
    // This tests that the optional is empty, not that it holds false: the unknown state survived
    // although the rebuilt element said enabled.
    EXPECT_FALSE(back.uiMap.at("a").isEnabled);
    EXPECT_EQ(back.uiMap.at("a").confidence, 0.88);
    // The record had this element as actionable, so the flag changes on the way through: here the
    // round trip is not an identity.
    EXPECT_FALSE(back.uiMap.at("b").isActionable) << "a known-disabled element is never actionable";

    // Without an image path the store gives no result, while a record with a path and no elements,
    // as in `bare` below, still gives one.
    EXPECT_FALSE(InMemorySnapshotManager::detectionResult(emptySnapshot(), kId, kNow));
    auto emptyAnnotation = emptySnapshot("/raw.png");
    emptyAnnotation.annotatedPath = "";
    EXPECT_FALSE(InMemorySnapshotManager::detectionResult(emptyAnnotation, kId, kNow));
    const auto bare = InMemorySnapshotManager::detectionResult(emptySnapshot("/raw.png"), kId, kNow);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->metadata.elementCount, 0);
    EXPECT_FALSE(bare->metadata.windowContext);
}

// A rebuilt result groups its elements as the detection does: a menu item, which its stored role
// types as `menuItem`, comes back among the other elements, where the menu bar's walk detected
// it, and only a menu goes to the menus.
TEST(DetectionMappingTest, ARebuiltResultGroupsEachRoleAsTheDetectionDoes) {
    using Group = std::vector<DetectedElement> DetectedElements::*;
    struct Row {
        std::string role;
        Group group;
    };
    // AXMenuItem, AXRadioButton and AXWindow do convert to types of their own, yet their elements
    // belong in `other`: type and group are separate questions.
    const std::vector<Row> rows = {
        {"AXMenu", &DetectedElements::menus},       {"AXMenuItem", &DetectedElements::other},
        {"AXButton", &DetectedElements::buttons},   {"AXTextArea", &DetectedElements::textFields},
        {"AXRadioButton", &DetectedElements::other}, {"AXWindow", &DetectedElements::other},
        {"AXUnknown", &DetectedElements::other}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        auto snapshot = emptySnapshot("/raw.png");
        UIElement element;
        element.id = "e";
        element.elementId = "element_0";
        element.role = row.role;
        snapshot.uiMap = {{"e", element}};
        const auto rebuilt = InMemorySnapshotManager::detectionResult(snapshot, kId, kNow);
        ASSERT_TRUE(rebuilt);
        // A total of one, together with one element in the expected group, proves that the element
        // is not listed in a second group.
        EXPECT_EQ(rebuilt->elements.all().size(), 1u);
        ASSERT_EQ((rebuilt->elements.*row.group).size(), 1u);
        EXPECT_EQ((rebuilt->elements.*row.group)[0].id, "e");
    }

    // A menu and its item as the menu bar's walk detects them, stored and rebuilt.
    DetectedElements detectedGroups;
    detectedGroups.menus = {detected("menu_0", ElementType::menu, {{"role", "AXMenu"}})};
    // Detected as `other` with a menu item's role. The record keeps the role, not the type.
    detectedGroups.other = {detected("menuitem_1", ElementType::other, {{"role", "AXMenuItem"}})};
    auto stored = emptySnapshot();
    Store::applyDetectionResult(
        ElementDetectionResult{kId, "/raw.png", detectedGroups,
                               DetectionMetadata(0, 2, "Ulmark", {}, std::nullopt, false)},
        stored, kNow);
    const auto back = InMemorySnapshotManager::detectionResult(stored, kId, kNow);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->elements.menus.size(), 1u);
    EXPECT_EQ(back->elements.menus[0].id, "menu_0");
    ASSERT_EQ(back->elements.other.size(), 1u);
    EXPECT_EQ(back->elements.other[0].id, "menuitem_1");
    // The type comes from the stored role and is now `menuItem`, though the group is the one it
    // was detected in.
    EXPECT_EQ(back->elements.other[0].type, ElementType::menuItem);
}

TEST(DetectionMappingTest, WindowFactsTravelAsContextOrLegacyWarnings) {
    auto snapshot = emptySnapshot();
    // The last three must change nothing: bounds that do not decode, a negative id, and a prefix
    // in mixed case. They follow the good values, so a wrongly accepted one would overwrite them.
    Store::applyLegacyWarnings({"APP:Mail", "WINDOW:Inbox", "BOUNDS:[[0,0],[800,600]]", "WINDOW_ID:4711",
                                "AX_IDENTIFIER:main", "BOUNDS:nope", "WINDOW_ID:-1", "App:Other"},
                               snapshot);
    EXPECT_EQ(snapshot.applicationName, "Mail");
    EXPECT_EQ(snapshot.windowTitle, "Inbox");
    EXPECT_EQ(snapshot.windowBounds, platform::Rect(0, 0, 800, 600));
    EXPECT_EQ(snapshot.windowID, 4711u);
    EXPECT_EQ(snapshot.windowAXIdentifier, "main");
    const auto warnings = Store::buildWarnings(snapshot);
    EXPECT_EQ(warnings, (std::vector<std::string>{"APP:Mail", "WINDOW:Inbox", "BOUNDS:[[0,0],[800,600]]",
                                                  "WINDOW_ID:4711", "AX_IDENTIFIER:main"}));
    // Feeding the built warnings into an empty record must give the same record, which ties the
    // prefixes of the writer to those of the reader.
    auto restored = emptySnapshot();
    Store::applyLegacyWarnings(warnings, restored);
    // Warnings carry no time, so it is made equal before whole records are compared.
    EXPECT_EQ(restored, [&] {
        auto s = snapshot;
        s.lastUpdateTime = restored.lastUpdateTime;
        return s;
    }());

    snapshot.focusedElement =
        FocusedElementIdentity{1, 4711, "AXButton", std::nullopt, std::nullopt, {0, 0, 1, 1}};
    // One past the largest 32-bit value. The id is present but unusable, so it clears the stored
    // 4711.
    WindowContext tooLarge;
    tooLarge.windowID = 4294967296;
    Store::applyDetectionResult(resultOf({}, {}, tooLarge), snapshot, kNow);
    EXPECT_FALSE(snapshot.windowID);
    EXPECT_FALSE(snapshot.focusedElement) << "the context's absent focus clears the record's";
    EXPECT_EQ(snapshot.applicationName, "Mail") << "absent context fields leave the record's";
    // The counterpart to the case above: a context without any id leaves the stored one in place.
    snapshot.windowID = 5;
    Store::applyDetectionResult(resultOf({}, {}, WindowContext()), snapshot, kNow);
    EXPECT_EQ(snapshot.windowID, 5u);
}

} // namespace
} // namespace tovik::automation
