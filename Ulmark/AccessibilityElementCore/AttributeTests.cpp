#include "Ulmark/AccessibilityElementCore/Attribute.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityElementCore/AXAttributeNames.hpp"

namespace ulmark {
namespace {

using platform::ax::ElementRef;

template <typename T> struct Key {
    Attribute<T> key;
    std::string_view expected;
};

TEST(AttributeTest, StaticKeysNameTheirAttributes) {
    const Key<std::string> strings[] = {
        {Attribute<std::string>::role(), "AXRole"},
        {Attribute<std::string>::subrole(), "AXSubrole"},
        {Attribute<std::string>::roleDescription(), "AXRoleDescription"},
        {Attribute<std::string>::title(), "AXTitle"},
        {Attribute<std::string>::description(), "AXDescription"},
        {Attribute<std::string>::help(), "AXHelp"},
        {Attribute<std::string>::identifier(), "AXIdentifier"},
        {Attribute<std::string>::valueDescription(), "AXValueDescription"},
        {Attribute<std::string>::placeholderValue(), "AXPlaceholderValue"},
        {Attribute<std::string>::orientation(), "AXOrientation"},
        {Attribute<std::string>::selectedText(), "AXSelectedText"},
        {Attribute<std::string>::actionDescription(), "AXActionDescription"},
        {Attribute<std::string>::stringForRangeParameterized(), "AXStringForRange"},
    };
    for (const auto& row : strings)
        EXPECT_EQ(row.key.rawValue, row.expected);

    const Key<bool> booleans[] = {
        {Attribute<bool>::valueWraps(), "AXValueWraps"},
        {Attribute<bool>::enabled(), "AXEnabled"},
        {Attribute<bool>::focused(), "AXFocused"},
        {Attribute<bool>::busy(), "AXElementBusy"},
        {Attribute<bool>::hidden(), "AXHidden"},
        {Attribute<bool>::frontmost(), "AXFrontmost"},
        {Attribute<bool>::minimized(), "AXMinimized"},
        {Attribute<bool>::modal(), "AXModal"},
        {Attribute<bool>::main(), "AXMain"},
        {Attribute<bool>::fullScreen(), "AXFullScreen"},
    };
    for (const auto& row : booleans)
        EXPECT_EQ(row.key.rawValue, row.expected);

    EXPECT_EQ(Attribute<std::int64_t>::numberOfCharacters().rawValue, "AXNumberOfCharacters");
    EXPECT_EQ(Attribute<std::int64_t>::lineForIndexParameterized().rawValue, "AXLineForIndex");
    EXPECT_EQ(Attribute<FoundationNumber>::valueIncrement().rawValue, "AXValueIncrement");
    EXPECT_EQ(Attribute<platform::Point>::position().rawValue, "AXPosition");
    EXPECT_EQ(Attribute<platform::Size>::size().rawValue, "AXSize");
    EXPECT_EQ(Attribute<platform::Rect>::boundsForRangeParameterized().rawValue, "AXBoundsForRange");
    EXPECT_EQ(Attribute<platform::Range>::selectedTextRange().rawValue, "AXSelectedTextRange");
    EXPECT_EQ(Attribute<platform::Range>::visibleCharacterRange().rawValue, "AXVisibleCharacterRange");
    EXPECT_EQ(Attribute<platform::Range>::rangeForLineParameterized().rawValue, "AXRangeForLine");
    EXPECT_EQ(Attribute<AttributedString>::attributedStringForRangeParameterized().rawValue,
              "AXAttributedStringForRange");
    EXPECT_EQ(Attribute<std::vector<std::string>>::actionNames().rawValue, "AXActionNames");

    const Key<ElementRef> elements[] = {
        {Attribute<ElementRef>::mainMenu(), "AXMenuBar"},
        {Attribute<ElementRef>::titleUIElement(), "AXTitleUIElement"},
        {Attribute<ElementRef>::parent(), "AXParent"},
        {Attribute<ElementRef>::window(), "AXWindow"},
        {Attribute<ElementRef>::mainWindow(), "AXMainWindow"},
        {Attribute<ElementRef>::focusedWindow(), "AXFocusedWindow"},
        {Attribute<ElementRef>::focusedUIElement(), "AXFocusedUIElement"},
        {Attribute<ElementRef>::focusedApplication(), "AXFocusedApplication"},
        {Attribute<ElementRef>::defaultButton(), "AXDefaultButton"},
        {Attribute<ElementRef>::cancelButton(), "AXCancelButton"},
        {Attribute<ElementRef>::closeButton(), "AXCloseButton"},
        {Attribute<ElementRef>::zoomButton(), "AXZoomButton"},
        {Attribute<ElementRef>::minimizeButton(), "AXMinimizeButton"},
        {Attribute<ElementRef>::toolbarButton(), "AXToolbarButton"},
        {Attribute<ElementRef>::fullScreenButton(), "AXFullScreenButton"},
        {Attribute<ElementRef>::proxy(), "AXProxy"},
        {Attribute<ElementRef>::growArea(), "AXGrowArea"},
        {Attribute<ElementRef>::header(), "AXHeader"},
        {Attribute<ElementRef>::horizontalScrollBar(), "AXHorizontalScrollBar"},
        {Attribute<ElementRef>::verticalScrollBar(), "AXVerticalScrollBar"},
        {Attribute<ElementRef>::cellForColumnAndRowParameterized(), "AXCellForColumnAndRow"},
    };
    for (const auto& row : elements)
        EXPECT_EQ(row.key.rawValue, row.expected);

    using Elements = std::vector<ElementRef>;
    const Key<Elements> lists[] = {
        {Attribute<Elements>::children(), "AXChildren"},
        {Attribute<Elements>::selectedChildren(), "AXSelectedChildren"},
        {Attribute<Elements>::visibleChildren(), "AXVisibleChildren"},
        {Attribute<Elements>::windows(), "AXWindows"},
        {Attribute<Elements>::sheets(), "AXSheets"},
        {Attribute<Elements>::rows(), "AXRows"},
        {Attribute<Elements>::columns(), "AXColumns"},
        {Attribute<Elements>::selectedRows(), "AXSelectedRows"},
        {Attribute<Elements>::selectedColumns(), "AXSelectedColumns"},
        {Attribute<Elements>::selectedCells(), "AXSelectedCells"},
        {Attribute<Elements>::visibleRows(), "AXVisibleRows"},
        {Attribute<Elements>::visibleColumns(), "AXVisibleColumns"},
    };
    for (const auto& row : lists)
        EXPECT_EQ(row.key.rawValue, row.expected);
}

TEST(AttributeTest, ParameterizedKeysNameParameterizedAttributes) {
    const auto& names = AXAttributeNames::parameterizedAttributes();
    EXPECT_TRUE(names.contains(Attribute<std::string>::stringForRangeParameterized().rawValue));
    EXPECT_TRUE(names.contains(Attribute<platform::Range>::rangeForLineParameterized().rawValue));
    EXPECT_TRUE(names.contains(Attribute<platform::Rect>::boundsForRangeParameterized().rawValue));
    EXPECT_TRUE(names.contains(Attribute<std::int64_t>::lineForIndexParameterized().rawValue));
    EXPECT_TRUE(
        names.contains(Attribute<AttributedString>::attributedStringForRangeParameterized().rawValue));
    EXPECT_TRUE(names.contains(Attribute<ElementRef>::cellForColumnAndRowParameterized().rawValue));
}

TEST(AttributeTest, MadeFromAnyNameUnchanged) {
    EXPECT_EQ(Attribute<std::string>("AXTitle").rawValue, Attribute<std::string>::title().rawValue);
    EXPECT_EQ(Attribute<std::string>("").rawValue, "");
    EXPECT_EQ(Attribute<bool>("not an AX name").rawValue, "not an AX name");
}

} // namespace
} // namespace ulmark
