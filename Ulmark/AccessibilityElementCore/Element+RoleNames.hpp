#pragma once

// The role and subrole names of Element. Included by Element.hpp; not meant to be included on
// its own.

#include <string_view>

namespace ulmark {

struct Element::Roles {
    Roles() = delete;
    static constexpr std::string_view application = "AXApplication";
    static constexpr std::string_view window = "AXWindow";
    static constexpr std::string_view button = "AXButton";
    static constexpr std::string_view textField = "AXTextField";
    static constexpr std::string_view textArea = "AXTextArea";
    static constexpr std::string_view staticText = "AXStaticText";
    static constexpr std::string_view link = "AXLink";
    static constexpr std::string_view image = "AXImage";
    static constexpr std::string_view menuBar = "AXMenuBar";
    static constexpr std::string_view menu = "AXMenu";
    static constexpr std::string_view menuItem = "AXMenuItem";
    static constexpr std::string_view menuButton = "AXMenuButton";
    static constexpr std::string_view popUpButton = "AXPopUpButton";
    static constexpr std::string_view checkBox = "AXCheckBox";
    static constexpr std::string_view radioButton = "AXRadioButton";
    static constexpr std::string_view comboBox = "AXComboBox";
    static constexpr std::string_view list = "AXList";
    static constexpr std::string_view table = "AXTable";
    static constexpr std::string_view outline = "AXOutline";
    static constexpr std::string_view row = "AXRow";
    static constexpr std::string_view column = "AXColumn";
    static constexpr std::string_view cell = "AXCell";
    static constexpr std::string_view scrollArea = "AXScrollArea";
    static constexpr std::string_view scrollBar = "AXScrollBar";
    static constexpr std::string_view slider = "AXSlider";
    static constexpr std::string_view progressIndicator = "AXProgressIndicator";
    static constexpr std::string_view group = "AXGroup";
    static constexpr std::string_view tabGroup = "AXTabGroup";
    static constexpr std::string_view toolbar = "AXToolbar";
    static constexpr std::string_view unknown = "AXUnknown";
};

struct Element::Subroles {
    Subroles() = delete;
    static constexpr std::string_view dialog = "AXDialog";
    static constexpr std::string_view systemDialog = "AXSystemDialog";
    static constexpr std::string_view floatingWindow = "AXFloatingWindow";
    static constexpr std::string_view standardWindow = "AXStandardWindow";
    static constexpr std::string_view closeButton = "AXCloseButton";
    static constexpr std::string_view minimizeButton = "AXMinimizeButton";
    static constexpr std::string_view zoomButton = "AXZoomButton";
    static constexpr std::string_view fullScreenButton = "AXFullScreenButton";
    static constexpr std::string_view secureTextField = "AXSecureTextField";
    static constexpr std::string_view searchField = "AXSearchField";
    static constexpr std::string_view applicationDockItem = "AXApplicationDockItem";
    static constexpr std::string_view folderDockItem = "AXFolderDockItem";
    static constexpr std::string_view fileDockItem = "AXFileDockItem";
    static constexpr std::string_view urlDockItem = "AXURLDockItem";
    static constexpr std::string_view minimizedWindowDockItem = "AXMinimizedWindowDockItem";
    static constexpr std::string_view separator = "AXSeparator";
    static constexpr std::string_view separatorMenuItem = "AXSeparatorMenuItem";
};

} // namespace ulmark
