#include "TovikAutomationKit/AutomationVocabulary/MenuShortcutReader.hpp"

#include <gtest/gtest.h>

#include <map>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Value;
using Read = MenuShortcutReader::AttributeRead;

class MenuShortcutReaderTest : public ::testing::Test {
protected:
    // A reader that answers each attribute from the script, and "no value" for any other.
    MenuShortcutReader reader() const {
        return MenuShortcutReader([script = script](const platform::ax::ElementRef&, const std::string& name) {
            const auto found = script.find(name);
            return found == script.end() ? Read{code::noValue, std::nullopt} : found->second;
        });
    }
    // What the call throws, as text; the value it returns otherwise.
    template <typename Call> std::string outcome(Call call) const {
        try {
            if constexpr (std::is_same_v<decltype(call()), void>) {
                call();
                return "returned";
            } else {
                return "returned " + std::to_string(call());
            }
        } catch (const ActionInputError& error) {
            return error.localizedDescription();
        }
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AutomationElement item{ulmark::Element(platform::ax::backend()->createSystemWide())};
    std::map<std::string, Read> script;
};

// The platform reports event-flag bits (shift 0x20000, control 0x40000, option 0x80000, command
// 0x100000); the reader answers the four-bit menu mask (shift 1, option 2, control 4, 8 without
// command). Other bits, the old four-bit values among them, name nothing.
TEST_F(MenuShortcutReaderTest, ModifiersAreTheMenuMaskOfTheReportedModifierBits) {
    const std::pair<std::optional<Value>, std::string> rows[] = {
        {Value::integer(0x100000), "returned 0"},
        {Value::integer(0x120000), "returned 1"},
        {Value::integer(0x1C0000), "returned 6"},
        {Value::integer(0x1E0000), "returned 7"},
        {Value::integer(0xE0000), "returned 15"},
        {Value::integer(0), "returned 8"},
        {Value::integer(15), "returned 8"},
        {Value::integer(0x1000000 | 0x10000 | 0x140000), "returned 4"},
        {Value::real(1048576.0), "returned 0"},
        {Value::integer(-1), "Menu shortcut attribute AXMenuItemCmdModifiers is malformed"},
        {Value::integer(-0x100000), "Menu shortcut attribute AXMenuItemCmdModifiers is malformed"},
        {Value::real(2.5), "Menu shortcut attribute AXMenuItemCmdModifiers is malformed"},
        {Value::boolean(true), "Menu shortcut attribute AXMenuItemCmdModifiers is malformed"},
        {Value::string("1"), "Menu shortcut attribute AXMenuItemCmdModifiers is malformed"},
        {std::nullopt, "No menu item matches that shortcut"},
    };
    for (const auto& [value, expected] : rows) {
        script["AXMenuItemCmdModifiers"] = value ? Read{code::success, value} : Read{code::noValue, std::nullopt};
        EXPECT_EQ(outcome([&] { return reader().modifiers(item); }), expected);
    }
}

TEST_F(MenuShortcutReaderTest, ReadCodesMapToInputErrors) {
    const std::pair<std::int32_t, std::string> rows[] = {
        {code::success, "Menu shortcut attribute AXEnabled is malformed"}, // success without a value
        {code::attributeUnsupported, "Accessibility attribute is not supported"},
        {code::parameterizedAttributeUnsupported, "Accessibility attribute is not supported"},
        {code::actionUnsupported, "Accessibility action is not supported"},
        {code::apiDisabled, ActionInputError::permissionDenied().localizedDescription()},
        {code::invalidUIElement,
         "Accessibility element is stale; inspect the window again with desktop_inspect"},
        {code::invalidUIElementObserver,
         "Accessibility element is stale; inspect the window again with desktop_inspect"},
        {code::failure, ActionInputError::targetUnavailable().localizedDescription()},
        {code::cannotComplete, ActionInputError::targetUnavailable().localizedDescription()},
        {code::illegalArgument, ulmark::localizedDescription(ulmark::AXError::illegalArgument)},
    };
    for (const auto& [error, expected] : rows) {
        script["AXEnabled"] = Read{error, std::nullopt};
        EXPECT_EQ(outcome([&] { reader().isEnabled(item); }), expected) << error;
    }
    script["AXEnabled"] = Read{code::success, Value::boolean(false)};
    EXPECT_EQ(outcome([&] { return reader().isEnabled(item); }), "returned 0");
    script["AXEnabled"] = Read{code::success, Value::integer(1)};
    EXPECT_EQ(outcome([&] { reader().isEnabled(item); }), "Menu shortcut attribute AXEnabled is malformed");
}

TEST_F(MenuShortcutReaderTest, ChildrenMustAllBeElements) {
    EXPECT_TRUE(reader().children(item).empty());
    const auto first = platform::ax::backend()->createApplication(4194305);
    const auto second = platform::ax::backend()->createSystemWide();
    script["AXChildren"] = Read{code::success, Value::array({Value::element(first), Value::element(second)})};
    const auto children = reader().children(item);
    ASSERT_EQ(children.size(), 2U);
    EXPECT_TRUE(children[0]->element().underlyingElement == first);
    EXPECT_TRUE(children[1]->element().underlyingElement == second);
    script["AXChildren"] = Read{code::success, Value::array({Value::element(first), Value::string("x")})};
    EXPECT_EQ(outcome([&] { reader().children(item); }), "Menu shortcut attribute AXChildren is malformed");
    script["AXChildren"] = Read{code::success, Value::element(first)};
    EXPECT_EQ(outcome([&] { reader().children(item); }), "Menu shortcut attribute AXChildren is malformed");
}

} // namespace
} // namespace tovik::automation
