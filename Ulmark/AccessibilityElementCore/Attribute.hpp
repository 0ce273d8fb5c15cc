#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/AttributedString.hpp"

namespace ulmark {

class FoundationNumber;
class PlainValue;

// The value types an attribute can be read as. The set is closed so that every read is
// resolved at compile time: a key of any other type does not compile.
template <typename T>
concept AttributeType = std::same_as<T, std::string> || std::same_as<T, bool> ||
    std::same_as<T, std::int64_t> || std::same_as<T, double> || std::same_as<T, FoundationNumber> ||
    std::same_as<T, platform::Point> || std::same_as<T, platform::Size> || std::same_as<T, platform::Rect> ||
    std::same_as<T, platform::Range> || std::same_as<T, AttributedString> ||
    std::same_as<T, std::vector<std::string>> || std::same_as<T, platform::ax::ElementRef> ||
    std::same_as<T, std::vector<platform::ax::ElementRef>> || std::same_as<T, PlainValue>;

// The name log messages give a value type.
template <AttributeType T> constexpr std::string_view attributeTypeName() {
    if constexpr (std::same_as<T, std::string>)
        return "String";
    else if constexpr (std::same_as<T, bool>)
        return "Bool";
    else if constexpr (std::same_as<T, std::int64_t>)
        return "Int";
    else if constexpr (std::same_as<T, double>)
        return "Double";
    else if constexpr (std::same_as<T, FoundationNumber>)
        return "NSNumber";
    else if constexpr (std::same_as<T, platform::Point>)
        return "CGPoint";
    else if constexpr (std::same_as<T, platform::Size>)
        return "CGSize";
    else if constexpr (std::same_as<T, platform::Rect>)
        return "CGRect";
    else if constexpr (std::same_as<T, platform::Range>)
        return "CFRange";
    else if constexpr (std::same_as<T, AttributedString>)
        return "NSAttributedString";
    else if constexpr (std::same_as<T, std::vector<std::string>>)
        return "Array<String>";
    else if constexpr (std::same_as<T, platform::ax::ElementRef>)
        return "AXUIElement";
    else if constexpr (std::same_as<T, std::vector<platform::ax::ElementRef>>)
        return "Array<AXUIElement>";
    else
        return "Any";
}

// An attribute name together with the type its value is read as. `Attribute<PlainValue>` reads
// any value as it comes. The type lives only in the key; conversion happens in the read.
template <AttributeType T> struct Attribute {
    explicit Attribute(std::string name) : rawValue(std::move(name)) {}

    std::string rawValue;

    // Keys read as std::string.
    static Attribute role() requires std::same_as<T, std::string> { return Attribute("AXRole"); }
    static Attribute subrole() requires std::same_as<T, std::string> { return Attribute("AXSubrole"); }
    static Attribute roleDescription() requires std::same_as<T, std::string> {
        return Attribute("AXRoleDescription");
    }
    static Attribute title() requires std::same_as<T, std::string> { return Attribute("AXTitle"); }
    static Attribute description() requires std::same_as<T, std::string> {
        return Attribute("AXDescription");
    }
    static Attribute help() requires std::same_as<T, std::string> { return Attribute("AXHelp"); }
    static Attribute identifier() requires std::same_as<T, std::string> { return Attribute("AXIdentifier"); }
    static Attribute valueDescription() requires std::same_as<T, std::string> {
        return Attribute("AXValueDescription");
    }
    static Attribute placeholderValue() requires std::same_as<T, std::string> {
        return Attribute("AXPlaceholderValue");
    }
    static Attribute orientation() requires std::same_as<T, std::string> {
        return Attribute("AXOrientation");
    }
    static Attribute selectedText() requires std::same_as<T, std::string> {
        return Attribute("AXSelectedText");
    }
    static Attribute actionDescription() requires std::same_as<T, std::string> {
        return Attribute("AXActionDescription");
    }
    static Attribute stringForRangeParameterized() requires std::same_as<T, std::string> {
        return Attribute("AXStringForRange");
    }
    // Keys read as bool.
    static Attribute valueWraps() requires std::same_as<T, bool> { return Attribute("AXValueWraps"); }
    static Attribute enabled() requires std::same_as<T, bool> { return Attribute("AXEnabled"); }
    static Attribute focused() requires std::same_as<T, bool> { return Attribute("AXFocused"); }
    static Attribute busy() requires std::same_as<T, bool> { return Attribute("AXElementBusy"); }
    static Attribute hidden() requires std::same_as<T, bool> { return Attribute("AXHidden"); }
    static Attribute frontmost() requires std::same_as<T, bool> { return Attribute("AXFrontmost"); }
    static Attribute minimized() requires std::same_as<T, bool> { return Attribute("AXMinimized"); }
    static Attribute modal() requires std::same_as<T, bool> { return Attribute("AXModal"); }
    static Attribute main() requires std::same_as<T, bool> { return Attribute("AXMain"); }
    static Attribute fullScreen() requires std::same_as<T, bool> { return Attribute("AXFullScreen"); }
    // Keys read as std::int64_t.
    static Attribute numberOfCharacters() requires std::same_as<T, std::int64_t> {
        return Attribute("AXNumberOfCharacters");
    }
    static Attribute lineForIndexParameterized() requires std::same_as<T, std::int64_t> {
        return Attribute("AXLineForIndex");
    }
    // Keys read as FoundationNumber.
    static Attribute valueIncrement() requires std::same_as<T, FoundationNumber> {
        return Attribute("AXValueIncrement");
    }
    // Keys read as platform::Point.
    static Attribute position() requires std::same_as<T, platform::Point> { return Attribute("AXPosition"); }
    // Keys read as platform::Size.
    static Attribute size() requires std::same_as<T, platform::Size> { return Attribute("AXSize"); }
    // Keys read as platform::Rect.
    static Attribute boundsForRangeParameterized() requires std::same_as<T, platform::Rect> {
        return Attribute("AXBoundsForRange");
    }
    // Keys read as platform::Range.
    static Attribute selectedTextRange() requires std::same_as<T, platform::Range> {
        return Attribute("AXSelectedTextRange");
    }
    static Attribute visibleCharacterRange() requires std::same_as<T, platform::Range> {
        return Attribute("AXVisibleCharacterRange");
    }
    static Attribute rangeForLineParameterized() requires std::same_as<T, platform::Range> {
        return Attribute("AXRangeForLine");
    }
    // Keys read as AttributedString.
    static Attribute attributedStringForRangeParameterized() requires std::same_as<T, AttributedString> {
        return Attribute("AXAttributedStringForRange");
    }
    // Keys read as std::vector<std::string>.
    static Attribute actionNames() requires std::same_as<T, std::vector<std::string>> {
        return Attribute("AXActionNames");
    }
    // Keys read as platform::ax::ElementRef.
    static Attribute mainMenu() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXMenuBar");
    }
    static Attribute titleUIElement() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXTitleUIElement");
    }
    static Attribute parent() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXParent");
    }
    static Attribute window() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXWindow");
    }
    static Attribute mainWindow() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXMainWindow");
    }
    static Attribute focusedWindow() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXFocusedWindow");
    }
    static Attribute focusedUIElement() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXFocusedUIElement");
    }
    static Attribute focusedApplication() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXFocusedApplication");
    }
    static Attribute defaultButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXDefaultButton");
    }
    static Attribute cancelButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXCancelButton");
    }
    static Attribute closeButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXCloseButton");
    }
    static Attribute zoomButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXZoomButton");
    }
    static Attribute minimizeButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXMinimizeButton");
    }
    static Attribute toolbarButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXToolbarButton");
    }
    static Attribute fullScreenButton() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXFullScreenButton");
    }
    static Attribute proxy() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXProxy");
    }
    static Attribute growArea() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXGrowArea");
    }
    static Attribute header() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXHeader");
    }
    static Attribute horizontalScrollBar() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXHorizontalScrollBar");
    }
    static Attribute verticalScrollBar() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXVerticalScrollBar");
    }
    static Attribute cellForColumnAndRowParameterized() requires std::same_as<T, platform::ax::ElementRef> {
        return Attribute("AXCellForColumnAndRow");
    }
    // Keys read as std::vector<platform::ax::ElementRef>.
    static Attribute children() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXChildren");
    }
    static Attribute selectedChildren() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXSelectedChildren");
    }
    static Attribute visibleChildren() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXVisibleChildren");
    }
    static Attribute windows() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXWindows");
    }
    static Attribute sheets() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXSheets");
    }
    static Attribute rows() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXRows");
    }
    static Attribute columns() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXColumns");
    }
    static Attribute selectedRows() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXSelectedRows");
    }
    static Attribute selectedColumns() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXSelectedColumns");
    }
    static Attribute selectedCells() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXSelectedCells");
    }
    static Attribute visibleRows() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXVisibleRows");
    }
    static Attribute visibleColumns() requires std::same_as<T, std::vector<platform::ax::ElementRef>> {
        return Attribute("AXVisibleColumns");
    }
};

} // namespace ulmark
