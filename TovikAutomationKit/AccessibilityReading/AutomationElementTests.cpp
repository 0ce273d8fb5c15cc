#include <gtest/gtest.h>

#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Value;

// Action names the platform refuses to list.
class NoActionNames final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;
    platform::ax::Result<std::vector<std::string>> copyActionNames(const platform::ax::ElementRef&) override {
        return {code::cannotComplete, std::nullopt};
    }
};

class AutomationElementTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
    }
    AutomationElement node(const std::string& name) const { return AutomationElement(ulmark::Element(el(name))); }

    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(AutomationElementTest, TheFocusIdentityNamesTheElementsExactWindow) {
    const auto documentID = std::int64_t{*desktop.windowID(editor, "document")};
    const auto identity = tovik::automation::testing::outsideTheMainActor([&] { return node("fill").focusedElementIdentity(); });
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->processIdentifier, editor);
    EXPECT_EQ(identity->windowID, documentID);
    EXPECT_EQ(identity->role, "AXButton");
    EXPECT_EQ(identity->title, "Fill");
    EXPECT_EQ(identity->frame.size, (platform::Size{80, 30}));

    // Its own number 0: the "AXWindow" element's number is taken instead.
    desktop.setWindowNumberFault(el("fill"), 0);
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").focusedElementIdentity(); }), identity);
    // ... which must be a window element with a number of its own.
    desktop.setWindowNumberFault(window(), 0);
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").focusedElementIdentity(); }), std::nullopt);
    desktop.setWindowNumberFault(window(), std::nullopt);
    desktop.setAttribute(el("fill"), "AXWindow", Value::string("document"));
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").focusedElementIdentity(); }), std::nullopt);

    desktop.setWindowNumberFault(el("fill"), std::nullopt);
    desktop.setAttribute(el("fill"), "AXSize", Value::box(platform::ValueBox::size({0, 30})));
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").focusedElementIdentity(); }), std::nullopt);
}

TEST_F(AutomationElementTest, ReadsGiveTheirOwnForms) {
    desktop.setAttribute(el("field"), "AXFlag", Value::boolean(true));
    desktop.setAttribute(el("field"), "AXCount", Value::integer(3));
    desktop.setAttribute(el("field"), "AXSelected", Value::integer(1));
    tovik::automation::testing::outsideTheMainActor([&] {
        const auto field = node("field");
        EXPECT_EQ(field.doubleAttribute("AXFlag"), std::nullopt);
        EXPECT_EQ(field.doubleAttribute("AXCount"), 3.0);
        EXPECT_EQ(field.doubleAttribute("AXMissing"), std::nullopt);
        EXPECT_EQ(field.selectedValue(), std::nullopt); // a number is not a Boolean
        EXPECT_EQ(field.value(), Value::string("Hello"));
        EXPECT_EQ(field.stringAttribute("AXRole"), "AXTextField");
        EXPECT_FALSE(field.supportsAction("AXPress"));
        EXPECT_TRUE(node("fill").supportsAction("AXPress"));
        EXPECT_FALSE(node("fill").supportsAction("axpress"));
        const auto children = node("group").children();
        ASSERT_EQ(children.size(), 5u);
        EXPECT_EQ(children[1]->stringAttribute("AXSubrole"), "AXSecureTextField");
        EXPECT_TRUE(field.automationOwnedScrollBars().empty());
    });
}

TEST_F(AutomationElementTest, SupportedActionsFallBackToTheElementCore) {
    auto backends = desktop.backends();
    backends.ax = std::make_shared<NoActionNames>(backends.ax);
    platform::ScopedBackends refused(backends);
    EXPECT_FALSE(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").supportsAction("AXPress"); }));
    desktop.setAttribute(el("fill"), "AXActionNames", Value::array({Value::string("AXPress")}));
    EXPECT_TRUE(tovik::automation::testing::outsideTheMainActor([&] { return node("fill").supportsAction("AXPress"); }));
}

TEST_F(AutomationElementTest, WritesReportThePlatformsCode) {
    tovik::automation::testing::outsideTheMainActor([&] { node("field").setAutomationValue(UIElementValue::string("Typed")); });
    EXPECT_EQ(desktop.text(editor, "field"), "Typed");
    desktop.setAttribute(el("field"), "AXSelected", Value::boolean(true));
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] { return node("field").selectedValue(); }), true);

    desktop.setWriteFault(el("field"), "AXValue", platform::sim::ChangeFault{code::attributeUnsupported, {}});
    try {
        tovik::automation::testing::outsideTheMainActor([&] { node("field").setAutomationValue(UIElementValue::int_(4)); });
        ADD_FAILURE() << "a refused write was reported as done";
    } catch (const ulmark::AccessibilitySystemError& error) {
        EXPECT_EQ(error.axError(), ulmark::AXError::attributeUnsupported);
    }
}

} // namespace
} // namespace tovik::automation
