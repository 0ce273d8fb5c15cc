#pragma once

#include <string_view>

// The accessibility role names.
namespace ulmark::AXRoleNames {

inline constexpr std::string_view kAXApplicationRole = "AXApplication";
inline constexpr std::string_view kAXSystemWideRole = "AXSystemWide";
inline constexpr std::string_view kAXWindowRole = "AXWindow";
inline constexpr std::string_view kAXSheetRole = "AXSheet";
inline constexpr std::string_view kAXDrawerRole = "AXDrawer";
inline constexpr std::string_view kAXDialogRole = "AXDialog";
inline constexpr std::string_view kAXGroupRole = "AXGroup";
inline constexpr std::string_view kAXScrollAreaRole = "AXScrollArea";
inline constexpr std::string_view kAXSplitGroupRole = "AXSplitGroup";
inline constexpr std::string_view kAXSplitterRole = "AXSplitter";
inline constexpr std::string_view kAXToolbarRole = "AXToolbar";
inline constexpr std::string_view kAXLayoutAreaRole = "AXLayoutArea";
inline constexpr std::string_view kAXLayoutItemRole = "AXLayoutItem";
inline constexpr std::string_view kAXButtonRole = "AXButton";
inline constexpr std::string_view kAXRadioButtonRole = "AXRadioButton";
inline constexpr std::string_view kAXCheckBoxRole = "AXCheckBox";
inline constexpr std::string_view kAXPopUpButtonRole = "AXPopUpButton";
inline constexpr std::string_view kAXMenuButtonRole = "AXMenuButton";
inline constexpr std::string_view kAXSliderRole = "AXSlider";
inline constexpr std::string_view kAXIncrementorRole = "AXIncrementor";
inline constexpr std::string_view kAXScrollBarRole = "AXScrollBar";
inline constexpr std::string_view kAXDisclosureTriangleRole = "AXDisclosureTriangle";
inline constexpr std::string_view kAXComboBoxRole = "AXComboBox";
inline constexpr std::string_view kAXTextFieldRole = "AXTextField";
inline constexpr std::string_view kAXColorWellRole = "AXColorWell";
inline constexpr std::string_view kAXSearchFieldRole = "AXSearchField";
inline constexpr std::string_view kAXSwitchRole = "AXSwitch";
inline constexpr std::string_view kAXStaticTextRole = "AXStaticText";
inline constexpr std::string_view kAXTextAreaRole = "AXTextArea";
inline constexpr std::string_view kAXMenuBarRole = "AXMenuBar";
inline constexpr std::string_view kAXMenuBarItemRole = "AXMenuBarItem";
inline constexpr std::string_view kAXMenuRole = "AXMenu";
inline constexpr std::string_view kAXMenuItemRole = "AXMenuItem";
inline constexpr std::string_view kAXListRole = "AXList";
inline constexpr std::string_view kAXTableRole = "AXTable";
inline constexpr std::string_view kAXOutlineRole = "AXOutline";
inline constexpr std::string_view kAXColumnRole = "AXColumn";
inline constexpr std::string_view kAXRowRole = "AXRow";
inline constexpr std::string_view kAXCellRole = "AXCell";
inline constexpr std::string_view kAXValueIndicatorRole = "AXValueIndicator";
inline constexpr std::string_view kAXBusyIndicatorRole = "AXBusyIndicator";
inline constexpr std::string_view kAXProgressIndicatorRole = "AXProgressIndicator";
inline constexpr std::string_view kAXRelevanceIndicatorRole = "AXRelevanceIndicator";
inline constexpr std::string_view kAXLevelIndicatorRole = "AXLevelIndicator";
inline constexpr std::string_view kAXImageRole = "AXImage";
inline constexpr std::string_view kAXWebAreaRole = "AXWebArea";
inline constexpr std::string_view kAXLinkRole = "AXLink";
inline constexpr std::string_view kAXHelpTagRole = "AXHelpTag";
inline constexpr std::string_view kAXMatteRole = "AXMatte";
inline constexpr std::string_view kAXRulerRole = "AXRuler";
inline constexpr std::string_view kAXRulerMarkerRole = "AXRulerMarker";
inline constexpr std::string_view kAXGridRole = "AXGrid";
inline constexpr std::string_view kAXGrowAreaRole = "AXGrowArea";
inline constexpr std::string_view kAXHandleRole = "AXHandle";
inline constexpr std::string_view kAXPopoverRole = "AXPopover";
inline constexpr std::string_view kAXUnknownRole = "AXUnknown";

} // namespace ulmark::AXRoleNames
