#pragma once

#include <set>
#include <string>
#include <string_view>

// The accessibility attribute names the layer reads and writes, so no code spells them out.
namespace ulmark::AXAttributeNames {

inline constexpr std::string_view kAXPIDAttribute = "AXPid";
inline constexpr std::string_view kAXRoleAttribute = "AXRole";
inline constexpr std::string_view kAXSubroleAttribute = "AXSubrole";
inline constexpr std::string_view kAXRoleDescriptionAttribute = "AXRoleDescription";
inline constexpr std::string_view kAXTitleAttribute = "AXTitle";
inline constexpr std::string_view kAXValueAttribute = "AXValue";
inline constexpr std::string_view kAXValueDescriptionAttribute = "AXValueDescription";
inline constexpr std::string_view kAXDescriptionAttribute = "AXDescription";
inline constexpr std::string_view kAXHelpAttribute = "AXHelp";
inline constexpr std::string_view kAXIdentifierAttribute = "AXIdentifier";
inline constexpr std::string_view kAXDOMClassListAttribute = "AXDOMClassList";
inline constexpr std::string_view kAXDOMIdentifierAttribute = "AXDOMIdentifier";
inline constexpr std::string_view kAXEnabledAttribute = "AXEnabled";
inline constexpr std::string_view kAXFocusedAttribute = "AXFocused";
inline constexpr std::string_view kAXElementBusyAttribute = "AXElementBusy";
inline constexpr std::string_view kAXAlternateUIVisibleAttribute = "AXAlternateUIVisible";
inline constexpr std::string_view kAXOrientationAttribute = "AXOrientation";
inline constexpr std::string_view kAXParentAttribute = "AXParent";
inline constexpr std::string_view kAXChildrenAttribute = "AXChildren";
inline constexpr std::string_view kAXSelectedChildrenAttribute = "AXSelectedChildren";
inline constexpr std::string_view kAXVisibleChildrenAttribute = "AXVisibleChildren";
inline constexpr std::string_view kAXWindowAttribute = "AXWindow";
inline constexpr std::string_view kAXTopLevelUIElementAttribute = "AXTopLevelUIElement";
inline constexpr std::string_view kAXMainWindowAttribute = "AXMainWindow";
inline constexpr std::string_view kAXFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr std::string_view kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr std::string_view kAXWindowsAttribute = "AXWindows";
inline constexpr std::string_view kAXSheetsAttribute = "AXSheets";
inline constexpr std::string_view kAXMenuBarAttribute = "AXMenuBar";
inline constexpr std::string_view kAXFrontmostAttribute = "AXFrontmost";
inline constexpr std::string_view kAXHiddenAttribute = "AXHidden";
inline constexpr std::string_view kAXFocusedApplicationAttribute = "AXFocusedApplication";
inline constexpr std::string_view kAXMainAttribute = "AXMain";
inline constexpr std::string_view kAXMinimizedAttribute = "AXMinimized";
inline constexpr std::string_view kAXFullScreenAttribute = "AXFullScreen";
inline constexpr std::string_view kAXCloseButtonAttribute = "AXCloseButton";
inline constexpr std::string_view kAXZoomButtonAttribute = "AXZoomButton";
inline constexpr std::string_view kAXMinimizeButtonAttribute = "AXMinimizeButton";
inline constexpr std::string_view kAXFullScreenButtonAttribute = "AXFullScreenButton";
inline constexpr std::string_view kAXDefaultButtonAttribute = "AXDefaultButton";
inline constexpr std::string_view kAXCancelButtonAttribute = "AXCancelButton";
inline constexpr std::string_view kAXGrowAreaAttribute = "AXGrowArea";
inline constexpr std::string_view kAXModalAttribute = "AXModal";
inline constexpr std::string_view kAXProxyAttribute = "AXProxy";
inline constexpr std::string_view kAXToolbarButtonAttribute = "AXToolbarButton";
inline constexpr std::string_view kAXPositionAttribute = "AXPosition";
inline constexpr std::string_view kAXSizeAttribute = "AXSize";
inline constexpr std::string_view kAXMinValueAttribute = "AXMinValue";
inline constexpr std::string_view kAXMaxValueAttribute = "AXMaxValue";
inline constexpr std::string_view kAXValueIncrementAttribute = "AXValueIncrement";
inline constexpr std::string_view kAXAllowedValuesAttribute = "AXAllowedValues";
inline constexpr std::string_view kAXPlaceholderValueAttribute = "AXPlaceholderValue";
inline constexpr std::string_view kAXPlaceholderTextAttribute = "AXPlaceholderText";
inline constexpr std::string_view kAXLabelValueAttribute = "AXLabelValue";
inline constexpr std::string_view kAXSelectedTextAttribute = "AXSelectedText";
inline constexpr std::string_view kAXSelectedTextRangeAttribute = "AXSelectedTextRange";
inline constexpr std::string_view kAXNumberOfCharactersAttribute = "AXNumberOfCharacters";
inline constexpr std::string_view kAXVisibleCharacterRangeAttribute = "AXVisibleCharacterRange";
inline constexpr std::string_view kAXInsertionPointLineNumberAttribute = "AXInsertionPointLineNumber";
inline constexpr std::string_view kAXActionNamesAttribute = "AXActionNames";
inline constexpr std::string_view kAXActionDescriptionAttribute = "AXActionDescription";
inline constexpr std::string_view kAXRowsAttribute = "AXRows";
inline constexpr std::string_view kAXColumnsAttribute = "AXColumns";
inline constexpr std::string_view kAXSelectedRowsAttribute = "AXSelectedRows";
inline constexpr std::string_view kAXSelectedColumnsAttribute = "AXSelectedColumns";
inline constexpr std::string_view kAXVisibleRowsAttribute = "AXVisibleRows";
inline constexpr std::string_view kAXVisibleColumnsAttribute = "AXVisibleColumns";
inline constexpr std::string_view kAXHeaderAttribute = "AXHeader";
inline constexpr std::string_view kAXIndexAttribute = "AXIndex";
inline constexpr std::string_view kAXDisclosingAttribute = "AXDisclosing";
inline constexpr std::string_view kAXDisclosedRowsAttribute = "AXDisclosedRows";
inline constexpr std::string_view kAXDisclosureLevelAttribute = "AXDisclosureLevel";
inline constexpr std::string_view kAXHorizontalScrollBarAttribute = "AXHorizontalScrollBar";
inline constexpr std::string_view kAXVerticalScrollBarAttribute = "AXVerticalScrollBar";
inline constexpr std::string_view kAXScrollAreaContentsAttribute = "AXContents";
inline constexpr std::string_view kAXURLAttribute = "AXURL";
inline constexpr std::string_view kAXDocumentAttribute = "AXDocument";
inline constexpr std::string_view kAXCellForColumnAndRowParameterizedAttribute = "AXCellForColumnAndRow";
inline constexpr std::string_view kAXRowIndexRangeAttribute = "AXRowIndexRange";
inline constexpr std::string_view kAXColumnIndexRangeAttribute = "AXColumnIndexRange";
inline constexpr std::string_view kAXSelectedCellsAttribute = "AXSelectedCells";
inline constexpr std::string_view kAXTabsAttribute = "AXTabs";
inline constexpr std::string_view kAXTitleUIElementAttribute = "AXTitleUIElement";
inline constexpr std::string_view kAXServesAsTitleForUIElementsAttribute = "AXServesAsTitleForUIElements";
inline constexpr std::string_view kAXLinkedUIElementsAttribute = "AXLinkedUIElements";
inline constexpr std::string_view kAXLineForIndexParameterizedAttribute = "AXLineForIndex";
inline constexpr std::string_view kAXRangeForLineParameterizedAttribute = "AXRangeForLine";
inline constexpr std::string_view kAXStringForRangeParameterizedAttribute = "AXStringForRange";
inline constexpr std::string_view kAXRangeForPositionParameterizedAttribute = "AXRangeForPosition";
inline constexpr std::string_view kAXRangeForIndexParameterizedAttribute = "AXRangeForIndex";
inline constexpr std::string_view kAXBoundsForRangeParameterizedAttribute = "AXBoundsForRange";
inline constexpr std::string_view kAXRTFForRangeParameterizedAttribute = "AXRTFForRange";
inline constexpr std::string_view kAXAttributedStringForRangeParameterizedAttribute =
    "AXAttributedStringForRange";
inline constexpr std::string_view kAXStyleRangeForIndexParameterizedAttribute = "AXStyleRangeForIndex";
inline constexpr std::string_view kAXWebAreaChildrenAttribute = "AXWebAreaChildren";
inline constexpr std::string_view kAXHTMLContentAttribute = "AXHTMLContent";
inline constexpr std::string_view kAXApplicationNavigationAttribute = "AXApplicationNavigation";
inline constexpr std::string_view kAXApplicationElementsAttribute = "AXApplicationElements";
inline constexpr std::string_view kAXContentsAttribute = "AXContents";
inline constexpr std::string_view kAXBodyAreaAttribute = "AXBodyArea";
inline constexpr std::string_view kAXDocumentContentAttribute = "AXDocumentContent";
inline constexpr std::string_view kAXWebPageContentAttribute = "AXWebPageContent";
inline constexpr std::string_view kAXSplitGroupContentsAttribute = "AXSplitGroupContents";
inline constexpr std::string_view kAXLayoutAreaChildrenAttribute = "AXLayoutAreaChildren";
inline constexpr std::string_view kAXGroupChildrenAttribute = "AXGroupChildren";
inline constexpr std::string_view kAXActionsAttribute = "AXActions";
inline constexpr std::string_view kAXPathHintAttribute = "AXPathHint";
inline constexpr std::string_view kAXValueWrapsAttribute = "AXValueWraps";

// Names that are only read with a parameter. "AXActionDescription" belongs here although its
// constant is named like a plain attribute.
const std::set<std::string, std::less<>>& parameterizedAttributes();

} // namespace ulmark::AXAttributeNames
