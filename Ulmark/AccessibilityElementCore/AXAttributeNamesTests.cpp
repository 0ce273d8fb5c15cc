#include "Ulmark/AccessibilityElementCore/AXAttributeNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Ulmark/AccessibilityElementCore/AXRoleNames.hpp"

namespace ulmark {
namespace {

struct Named {
    std::string_view name;
    std::string_view value;
};

#define NAMED(ns, constant)                                                                                  \
    Named {                                                                                                  \
#constant, ns::constant                                                                              \
    }

// The value a constant's name promises: "kAX<Name><suffix>" holds "AX<Name>".
std::string promisedValue(std::string_view name, std::string_view suffix) {
    EXPECT_TRUE(name.starts_with("kAX")) << name;
    EXPECT_TRUE(name.ends_with(suffix)) << name;
    return "AX" + std::string(name.substr(3, name.size() - 3 - suffix.size()));
}

TEST(AXAttributeNamesTest, EveryConstantFollowsItsNameExceptTheTwoKnownOnes) {
    const Named constants[] = {
        NAMED(AXAttributeNames, kAXPIDAttribute),
        NAMED(AXAttributeNames, kAXRoleAttribute),
        NAMED(AXAttributeNames, kAXSubroleAttribute),
        NAMED(AXAttributeNames, kAXRoleDescriptionAttribute),
        NAMED(AXAttributeNames, kAXTitleAttribute),
        NAMED(AXAttributeNames, kAXValueAttribute),
        NAMED(AXAttributeNames, kAXValueDescriptionAttribute),
        NAMED(AXAttributeNames, kAXDescriptionAttribute),
        NAMED(AXAttributeNames, kAXHelpAttribute),
        NAMED(AXAttributeNames, kAXIdentifierAttribute),
        NAMED(AXAttributeNames, kAXDOMClassListAttribute),
        NAMED(AXAttributeNames, kAXDOMIdentifierAttribute),
        NAMED(AXAttributeNames, kAXEnabledAttribute),
        NAMED(AXAttributeNames, kAXFocusedAttribute),
        NAMED(AXAttributeNames, kAXElementBusyAttribute),
        NAMED(AXAttributeNames, kAXAlternateUIVisibleAttribute),
        NAMED(AXAttributeNames, kAXOrientationAttribute),
        NAMED(AXAttributeNames, kAXParentAttribute),
        NAMED(AXAttributeNames, kAXChildrenAttribute),
        NAMED(AXAttributeNames, kAXSelectedChildrenAttribute),
        NAMED(AXAttributeNames, kAXVisibleChildrenAttribute),
        NAMED(AXAttributeNames, kAXWindowAttribute),
        NAMED(AXAttributeNames, kAXTopLevelUIElementAttribute),
        NAMED(AXAttributeNames, kAXMainWindowAttribute),
        NAMED(AXAttributeNames, kAXFocusedWindowAttribute),
        NAMED(AXAttributeNames, kAXFocusedUIElementAttribute),
        NAMED(AXAttributeNames, kAXWindowsAttribute),
        NAMED(AXAttributeNames, kAXSheetsAttribute),
        NAMED(AXAttributeNames, kAXMenuBarAttribute),
        NAMED(AXAttributeNames, kAXFrontmostAttribute),
        NAMED(AXAttributeNames, kAXHiddenAttribute),
        NAMED(AXAttributeNames, kAXFocusedApplicationAttribute),
        NAMED(AXAttributeNames, kAXMainAttribute),
        NAMED(AXAttributeNames, kAXMinimizedAttribute),
        NAMED(AXAttributeNames, kAXFullScreenAttribute),
        NAMED(AXAttributeNames, kAXCloseButtonAttribute),
        NAMED(AXAttributeNames, kAXZoomButtonAttribute),
        NAMED(AXAttributeNames, kAXMinimizeButtonAttribute),
        NAMED(AXAttributeNames, kAXFullScreenButtonAttribute),
        NAMED(AXAttributeNames, kAXDefaultButtonAttribute),
        NAMED(AXAttributeNames, kAXCancelButtonAttribute),
        NAMED(AXAttributeNames, kAXGrowAreaAttribute),
        NAMED(AXAttributeNames, kAXModalAttribute),
        NAMED(AXAttributeNames, kAXProxyAttribute),
        NAMED(AXAttributeNames, kAXToolbarButtonAttribute),
        NAMED(AXAttributeNames, kAXPositionAttribute),
        NAMED(AXAttributeNames, kAXSizeAttribute),
        NAMED(AXAttributeNames, kAXMinValueAttribute),
        NAMED(AXAttributeNames, kAXMaxValueAttribute),
        NAMED(AXAttributeNames, kAXValueIncrementAttribute),
        NAMED(AXAttributeNames, kAXAllowedValuesAttribute),
        NAMED(AXAttributeNames, kAXPlaceholderValueAttribute),
        NAMED(AXAttributeNames, kAXPlaceholderTextAttribute),
        NAMED(AXAttributeNames, kAXLabelValueAttribute),
        NAMED(AXAttributeNames, kAXSelectedTextAttribute),
        NAMED(AXAttributeNames, kAXSelectedTextRangeAttribute),
        NAMED(AXAttributeNames, kAXNumberOfCharactersAttribute),
        NAMED(AXAttributeNames, kAXVisibleCharacterRangeAttribute),
        NAMED(AXAttributeNames, kAXInsertionPointLineNumberAttribute),
        NAMED(AXAttributeNames, kAXActionNamesAttribute),
        NAMED(AXAttributeNames, kAXActionDescriptionAttribute),
        NAMED(AXAttributeNames, kAXRowsAttribute),
        NAMED(AXAttributeNames, kAXColumnsAttribute),
        NAMED(AXAttributeNames, kAXSelectedRowsAttribute),
        NAMED(AXAttributeNames, kAXSelectedColumnsAttribute),
        NAMED(AXAttributeNames, kAXVisibleRowsAttribute),
        NAMED(AXAttributeNames, kAXVisibleColumnsAttribute),
        NAMED(AXAttributeNames, kAXHeaderAttribute),
        NAMED(AXAttributeNames, kAXIndexAttribute),
        NAMED(AXAttributeNames, kAXDisclosingAttribute),
        NAMED(AXAttributeNames, kAXDisclosedRowsAttribute),
        NAMED(AXAttributeNames, kAXDisclosureLevelAttribute),
        NAMED(AXAttributeNames, kAXHorizontalScrollBarAttribute),
        NAMED(AXAttributeNames, kAXVerticalScrollBarAttribute),
        NAMED(AXAttributeNames, kAXScrollAreaContentsAttribute),
        NAMED(AXAttributeNames, kAXURLAttribute),
        NAMED(AXAttributeNames, kAXDocumentAttribute),
        NAMED(AXAttributeNames, kAXCellForColumnAndRowParameterizedAttribute),
        NAMED(AXAttributeNames, kAXRowIndexRangeAttribute),
        NAMED(AXAttributeNames, kAXColumnIndexRangeAttribute),
        NAMED(AXAttributeNames, kAXSelectedCellsAttribute),
        NAMED(AXAttributeNames, kAXTabsAttribute),
        NAMED(AXAttributeNames, kAXTitleUIElementAttribute),
        NAMED(AXAttributeNames, kAXServesAsTitleForUIElementsAttribute),
        NAMED(AXAttributeNames, kAXLinkedUIElementsAttribute),
        NAMED(AXAttributeNames, kAXLineForIndexParameterizedAttribute),
        NAMED(AXAttributeNames, kAXRangeForLineParameterizedAttribute),
        NAMED(AXAttributeNames, kAXStringForRangeParameterizedAttribute),
        NAMED(AXAttributeNames, kAXRangeForPositionParameterizedAttribute),
        NAMED(AXAttributeNames, kAXRangeForIndexParameterizedAttribute),
        NAMED(AXAttributeNames, kAXBoundsForRangeParameterizedAttribute),
        NAMED(AXAttributeNames, kAXRTFForRangeParameterizedAttribute),
        NAMED(AXAttributeNames, kAXAttributedStringForRangeParameterizedAttribute),
        NAMED(AXAttributeNames, kAXStyleRangeForIndexParameterizedAttribute),
        NAMED(AXAttributeNames, kAXWebAreaChildrenAttribute),
        NAMED(AXAttributeNames, kAXHTMLContentAttribute),
        NAMED(AXAttributeNames, kAXApplicationNavigationAttribute),
        NAMED(AXAttributeNames, kAXApplicationElementsAttribute),
        NAMED(AXAttributeNames, kAXContentsAttribute),
        NAMED(AXAttributeNames, kAXBodyAreaAttribute),
        NAMED(AXAttributeNames, kAXDocumentContentAttribute),
        NAMED(AXAttributeNames, kAXWebPageContentAttribute),
        NAMED(AXAttributeNames, kAXSplitGroupContentsAttribute),
        NAMED(AXAttributeNames, kAXLayoutAreaChildrenAttribute),
        NAMED(AXAttributeNames, kAXGroupChildrenAttribute),
        NAMED(AXAttributeNames, kAXActionsAttribute),
        NAMED(AXAttributeNames, kAXPathHintAttribute),
        NAMED(AXAttributeNames, kAXValueWrapsAttribute),
    };
    for (const auto& constant : constants) {
        if (constant.name == "kAXPIDAttribute" || constant.name == "kAXScrollAreaContentsAttribute")
            continue;
        const std::string_view suffix =
            constant.name.ends_with("ParameterizedAttribute") ? "ParameterizedAttribute" : "Attribute";
        EXPECT_EQ(constant.value, promisedValue(constant.name, suffix)) << constant.name;
    }
    EXPECT_EQ(AXAttributeNames::kAXPIDAttribute, "AXPid");
    EXPECT_EQ(AXAttributeNames::kAXScrollAreaContentsAttribute, "AXContents");
    EXPECT_EQ(AXAttributeNames::kAXScrollAreaContentsAttribute, AXAttributeNames::kAXContentsAttribute);
    EXPECT_EQ(AXAttributeNames::kAXTitleAttribute, "AXTitle");
    EXPECT_EQ(AXAttributeNames::kAXBoundsForRangeParameterizedAttribute, "AXBoundsForRange");
    EXPECT_EQ(AXAttributeNames::kAXActionNamesAttribute, "AXActionNames");
}

TEST(AXAttributeNamesTest, ParameterizedAttributesAreExactlyTheElevenNames) {
    const std::set<std::string, std::less<>> expected = {
        "AXStringForRange", "AXRangeForLine",        "AXRangeForPosition",         "AXRangeForIndex",
        "AXBoundsForRange", "AXRTFForRange",         "AXAttributedStringForRange", "AXStyleRangeForIndex",
        "AXLineForIndex",   "AXCellForColumnAndRow", "AXActionDescription",
    };
    EXPECT_EQ(AXAttributeNames::parameterizedAttributes(), expected);
    EXPECT_FALSE(AXAttributeNames::parameterizedAttributes().contains("AXRowIndexRange"));
    EXPECT_FALSE(AXAttributeNames::parameterizedAttributes().contains("AXColumnIndexRange"));
    // Built once: every call hands out the same set.
    EXPECT_EQ(&AXAttributeNames::parameterizedAttributes(), &AXAttributeNames::parameterizedAttributes());
}

TEST(AXRoleNamesTest, EveryConstantFollowsItsName) {
    const Named constants[] = {
        NAMED(AXRoleNames, kAXApplicationRole),
        NAMED(AXRoleNames, kAXSystemWideRole),
        NAMED(AXRoleNames, kAXWindowRole),
        NAMED(AXRoleNames, kAXSheetRole),
        NAMED(AXRoleNames, kAXDrawerRole),
        NAMED(AXRoleNames, kAXDialogRole),
        NAMED(AXRoleNames, kAXGroupRole),
        NAMED(AXRoleNames, kAXScrollAreaRole),
        NAMED(AXRoleNames, kAXSplitGroupRole),
        NAMED(AXRoleNames, kAXSplitterRole),
        NAMED(AXRoleNames, kAXToolbarRole),
        NAMED(AXRoleNames, kAXLayoutAreaRole),
        NAMED(AXRoleNames, kAXLayoutItemRole),
        NAMED(AXRoleNames, kAXButtonRole),
        NAMED(AXRoleNames, kAXRadioButtonRole),
        NAMED(AXRoleNames, kAXCheckBoxRole),
        NAMED(AXRoleNames, kAXPopUpButtonRole),
        NAMED(AXRoleNames, kAXMenuButtonRole),
        NAMED(AXRoleNames, kAXSliderRole),
        NAMED(AXRoleNames, kAXIncrementorRole),
        NAMED(AXRoleNames, kAXScrollBarRole),
        NAMED(AXRoleNames, kAXDisclosureTriangleRole),
        NAMED(AXRoleNames, kAXComboBoxRole),
        NAMED(AXRoleNames, kAXTextFieldRole),
        NAMED(AXRoleNames, kAXColorWellRole),
        NAMED(AXRoleNames, kAXSearchFieldRole),
        NAMED(AXRoleNames, kAXSwitchRole),
        NAMED(AXRoleNames, kAXStaticTextRole),
        NAMED(AXRoleNames, kAXTextAreaRole),
        NAMED(AXRoleNames, kAXMenuBarRole),
        NAMED(AXRoleNames, kAXMenuBarItemRole),
        NAMED(AXRoleNames, kAXMenuRole),
        NAMED(AXRoleNames, kAXMenuItemRole),
        NAMED(AXRoleNames, kAXListRole),
        NAMED(AXRoleNames, kAXTableRole),
        NAMED(AXRoleNames, kAXOutlineRole),
        NAMED(AXRoleNames, kAXColumnRole),
        NAMED(AXRoleNames, kAXRowRole),
        NAMED(AXRoleNames, kAXCellRole),
        NAMED(AXRoleNames, kAXValueIndicatorRole),
        NAMED(AXRoleNames, kAXBusyIndicatorRole),
        NAMED(AXRoleNames, kAXProgressIndicatorRole),
        NAMED(AXRoleNames, kAXRelevanceIndicatorRole),
        NAMED(AXRoleNames, kAXLevelIndicatorRole),
        NAMED(AXRoleNames, kAXImageRole),
        NAMED(AXRoleNames, kAXWebAreaRole),
        NAMED(AXRoleNames, kAXLinkRole),
        NAMED(AXRoleNames, kAXHelpTagRole),
        NAMED(AXRoleNames, kAXMatteRole),
        NAMED(AXRoleNames, kAXRulerRole),
        NAMED(AXRoleNames, kAXRulerMarkerRole),
        NAMED(AXRoleNames, kAXGridRole),
        NAMED(AXRoleNames, kAXGrowAreaRole),
        NAMED(AXRoleNames, kAXHandleRole),
        NAMED(AXRoleNames, kAXPopoverRole),
        NAMED(AXRoleNames, kAXUnknownRole),
    };
    for (const auto& constant : constants) {
        EXPECT_EQ(constant.value, promisedValue(constant.name, "Role")) << constant.name;
    }
    EXPECT_EQ(AXRoleNames::kAXTextFieldRole, "AXTextField");
}

#undef NAMED

} // namespace
} // namespace ulmark
