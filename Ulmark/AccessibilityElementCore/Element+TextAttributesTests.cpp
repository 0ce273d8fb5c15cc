#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ax::ElementRef;
using platform::testing::Desktop;

Desktop::NodeSpec node(std::string name, std::string role, std::map<std::string, Value> attributes = {}) {
    Desktop::NodeSpec spec;
    spec.name = std::move(name);
    spec.role = std::move(role);
    spec.attributes = std::move(attributes);
    return spec;
}

Desktop::NodeSpec menuItem(std::string name, std::map<std::string, Value> attributes) {
    return node(std::move(name), "AXMenuItem", std::move(attributes));
}

// A form with a labelled field, a caption, and a column of menu items whose shortcuts cover the
// modifier mask.
Desktop::AppSpec formApp() {
    auto field = node("field", "AXTextField",
                      {{"AXLabel", Value::string("Name")},
                       {"AXPlaceholderValue", Value::string("Your name")},
                       {"AXEditable", Value::boolean(true)},
                       {"AXInsertionPointLineNumber", Value::integer(3)}});
    field.text = "Ada";
    auto count = node("count", "AXStaticText");
    count.value = Value::integer(7);
    auto caption = node("caption", "AXStaticText");
    caption.value = Value::string("Name:");

    Desktop::WindowSpec window;
    window.name = "form";
    window.title = "Form";
    window.frame = platform::Rect(50, 50, 400, 300);
    window.children = {
        field,
        count,
        caption,
        node("plain", "AXGroup"),
        menuItem("save", {{"AXMenuItemCmdChar", Value::string("s")},
                          {"AXMenuItemCmdModifiers", Value::integer(0x100000)},
                          {"AXMenuItemCmdVirtualKey", Value::integer(1)},
                          {"AXMenuItemMarkChar", Value::string("\u2713")}}),
        menuItem("noChar", {{"AXMenuItemCmdModifiers", Value::integer(0)}}),
        menuItem("emptyChar", {{"AXMenuItemCmdChar", Value::string("")},
                               {"AXMenuItemCmdModifiers", Value::integer(0)}}),
        menuItem("ownShortcut", {{"AXKeyboardShortcut", Value::string("")},
                                 {"AXMenuItemCmdChar", Value::string("q")}}),
        node("button", "AXButton", {{"AXMenuItemCmdChar", Value::string("s")}}),
    };

    Desktop::AppSpec app;
    app.name = "Form";
    app.bundleIdentifier = "com.example.Form";
    app.windows = {window};
    return app;
}

class TextAttributesTest : public ::testing::Test {
protected:
    TextAttributesTest() : backends_(desktop.backends()), pid(desktop.launch(formApp())) {}

    Element element(const std::string& name) const { return Element(*desktop.element(pid, name)); }

    template <typename F> auto onMain(F&& f) { return testing::outsideEveryDomain(std::forward<F>(f)); }

    std::int64_t platformReadsOf(const std::string& attribute) const {
        std::int64_t count = 0;
        for (const auto& call : desktop.callLog()) {
            if (call.function == "copyAttributeValue" && call.detail == attribute)
                ++count;
        }
        return count;
    }

    // An item that exists only to carry a modifier mask next to the command character "s".
    std::optional<std::string> shortcutFor(std::optional<std::int64_t> mask) {
        std::map<std::string, Value> attributes{{"AXMenuItemCmdChar", Value::string("s")}};
        if (mask)
            attributes["AXMenuItemCmdModifiers"] = Value::integer(*mask);
        Desktop::WindowSpec window;
        window.name = "w" + std::to_string(nextWindow_);
        window.frame = platform::Rect(0, 400, 100, 100);
        window.children = {menuItem("item" + std::to_string(nextWindow_), attributes)};
        desktop.openWindow(pid, window);
        const Element item = element("item" + std::to_string(nextWindow_++));
        return onMain([&] { return item.keyboardShortcut(); });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;

private:
    int nextWindow_ = 0;
};

TEST_F(TextAttributesTest, PlainReadsGiveTheAttributeOrNothing) {
    const Element field = element("field");
    const Element plain = element("plain");
    const Element save = element("save");
    onMain([&] {
        EXPECT_EQ(field.label(), "Name");
        EXPECT_EQ(field.placeholderValue(), "Your name");
        EXPECT_EQ(field.isEditable(), true);
        EXPECT_EQ(field.insertionPointLineNumber(), 3);
        EXPECT_EQ(save.menuItemCmdChar(), "s");
        EXPECT_EQ(save.menuItemCmdVirtualKey(), 1);
        EXPECT_EQ(save.menuItemCmdModifiers(), 0x100000);
        EXPECT_EQ(save.menuItemMarkChar(), "\u2713");

        EXPECT_EQ(plain.label(), std::nullopt);
        EXPECT_EQ(plain.placeholderValue(), std::nullopt);
        EXPECT_EQ(plain.isEditable(), std::nullopt);
        EXPECT_EQ(plain.insertionPointLineNumber(), std::nullopt);
        EXPECT_EQ(plain.titleUIElement(), std::nullopt);
        EXPECT_EQ(plain.menuItemCmdChar(), std::nullopt);
        EXPECT_EQ(plain.menuItemCmdVirtualKey(), std::nullopt);
        EXPECT_EQ(plain.menuItemCmdModifiers(), std::nullopt);
        EXPECT_EQ(plain.menuItemMarkChar(), std::nullopt);
        EXPECT_EQ(plain.linkedUIElements(), std::nullopt);
    });
}

TEST_F(TextAttributesTest, ReadsPreferThePrefetchedCache) {
    const Element cached(*desktop.element(pid, "field"),
                         std::map<std::string, AttributeValue>{{"AXLabel", AttributeValue::string("Cached")},
                                                               {"AXValue", AttributeValue::string("Stored")}},
                         std::nullopt, std::nullopt);
    desktop.clearCallLog();
    onMain([&] {
        EXPECT_EQ(cached.label(), "Cached");
        EXPECT_EQ(cached.stringValue(), "Stored");
    });
    EXPECT_EQ(platformReadsOf("AXLabel"), 0);
    EXPECT_EQ(platformReadsOf("AXValue"), 0);
}

TEST_F(TextAttributesTest, ElementReferencesAreWrappedInOrder) {
    const ElementRef caption = *desktop.element(pid, "caption");
    const ElementRef field = *desktop.element(pid, "field");
    const auto linked = node("linked", "AXTextField",
                             {{"AXTitleUIElement", Value::element(caption)},
                              {"AXLinkedUIElements", Value::array({Value::element(caption), Value::element(field)})},
                              {"AXServesAsTitleForUIElements", Value::array({Value::element(field)})},
                              {"AXTitledUIElements", Value::array({})},
                              {"AXDescribesUIElements", Value::array({Value::element(field), Value::integer(1)})}});
    Desktop::WindowSpec window;
    window.name = "links";
    window.frame = platform::Rect(500, 50, 200, 200);
    window.children = {linked};
    desktop.openWindow(pid, window);

    const Element element = this->element("linked");
    onMain([&] {
        EXPECT_EQ(element.titleUIElement(), Element(caption));
        EXPECT_EQ(element.linkedUIElements(), (std::vector<Element>{Element(caption), Element(field)}));
        EXPECT_EQ(element.servesAsTitleForUIElements(), std::vector<Element>{Element(field)});
        // An empty list stays a list; a list holding anything but elements is no list.
        EXPECT_EQ(element.titledUIElements(), std::vector<Element>{});
        EXPECT_EQ(element.describesUIElements(), std::nullopt);
    });
}

TEST_F(TextAttributesTest, StringValueReadsAgainAsAnyValueOnlyWhenTheTextReadFails) {
    const Element caption = element("caption");
    const Element count = element("count");
    const Element plain = element("plain");

    desktop.clearCallLog();
    EXPECT_EQ(onMain([&] { return caption.stringValue(); }), "Name:");
    EXPECT_EQ(platformReadsOf("AXValue"), 1);

    desktop.clearCallLog();
    EXPECT_EQ(onMain([&] { return count.stringValue(); }), std::nullopt);
    EXPECT_EQ(platformReadsOf("AXValue"), 2);

    desktop.clearCallLog();
    EXPECT_EQ(onMain([&] { return plain.stringValue(); }), std::nullopt);
    EXPECT_EQ(platformReadsOf("AXValue"), 2);
}

TEST_F(TextAttributesTest, KeyboardShortcutDecodesTheMenuModifierMask) {
    struct Case {
        std::optional<std::int64_t> mask;
        std::optional<std::string> shortcut;
    };
    const Case cases[] = {
        {0x100000, "\u2318S"},                    // command (bit 20)
        {0x1C0000, "\u2303\u2325\u2318S"},         // control, option and command (bits 18, 19, 20)
        {0, "S"},                                 // no modifier
        {0x20000, "\u21E7S"},                     // shift (bit 17)
        {0x1E0000, "\u2303\u2325\u21E7\u2318S"},    // every modifier, in the menu's glyph order
        {0x100000 | 0x1FFFF, "\u2318S"},          // bits below 17 are ignored
        {0x100000 | (std::int64_t{1} << 21) | (std::int64_t{1} << 40), "\u2318S"}, // and above 20
        {15, "S"},                                // another layout's command and modifiers mean nothing
        {-1, "S"},                                // no mask: no glyphs
        {std::nullopt, "S"},                      // no modifiers attribute: no glyphs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask ? std::to_string(*c.mask) : "none");
        EXPECT_EQ(shortcutFor(c.mask), c.shortcut);
    }
}

TEST_F(TextAttributesTest, KeyboardShortcutSources) {
    const auto shortcut = [&](const std::string& name) {
        const Element element = this->element(name);
        return onMain([&] { return element.keyboardShortcut(); });
    };
    EXPECT_EQ(shortcut("save"), "\u2318S");
    // The element's own shortcut wins, even an empty one, and the menu attributes are not read.
    desktop.clearCallLog();
    EXPECT_EQ(shortcut("ownShortcut"), "");
    EXPECT_EQ(platformReadsOf("AXMenuItemCmdChar"), 0);
    // Without a command character there is no shortcut, whatever the modifiers.
    EXPECT_EQ(shortcut("noChar"), std::nullopt);
    EXPECT_EQ(shortcut("emptyChar"), std::nullopt);
    // Only menu items compose one.
    EXPECT_EQ(shortcut("button"), std::nullopt);
    EXPECT_EQ(shortcut("plain"), std::nullopt);
}

TEST_F(TextAttributesTest, TheCommandCharacterIsUpperCasedWithFullCaseMapping) {
    Desktop::WindowSpec window;
    window.name = "german";
    window.frame = platform::Rect(0, 400, 100, 100);
    window.children = {menuItem("sharp", {{"AXMenuItemCmdChar", Value::string("\u00DF")},
                                          {"AXMenuItemCmdModifiers", Value::integer(8)}})};
    desktop.openWindow(pid, window);
    const Element item = element("sharp");
    EXPECT_EQ(onMain([&] { return item.keyboardShortcut(); }), "SS");
}

} // namespace
} // namespace ulmark
