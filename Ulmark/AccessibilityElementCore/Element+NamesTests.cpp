#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::testing::Desktop;

Desktop::NodeSpec named(std::string name, std::string role) {
    Desktop::NodeSpec node;
    node.name = std::move(name);
    node.role = std::move(role);
    return node;
}

Desktop::AppSpec namesApp() {
    auto button = named("button", "AXButton");
    button.title = "Save";
    button.attributes["AXIdentifier"] = Value::string("save-button");
    button.attributes["AXHelp"] = Value::string("Saves");
    button.value = Value::integer(3);

    auto roleless = named("roleless", "");
    roleless.title = "Orphan";
    roleless.attributes["AXRole"] = Value::null();

    auto emptyRole = named("emptyRole", "");

    auto fifty = named("fifty", "AXStaticText");
    fifty.title = std::string(50, 'a');
    auto fiftyOne = named("fiftyOne", "AXStaticText");
    fiftyOne.title = std::string(48, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9"; // 51 characters, the last three two bytes each

    auto field = named("field", "AXTextField");
    field.text = std::string(200, 'x');
    field.title = "";

    auto slider = named("slider", "AXSlider");
    slider.value = Value::real(0.5);

    auto spaced = named("spaced", "AXButton");
    spaced.title = " ";

    auto described = named("described", "AXImage");
    described.value = Value::string("");
    described.attributes["AXDescription"] = Value::string("Logo");

    auto nilText = named("nilText", "AXStaticText");
    nilText.value = Value::string("nil");

    auto placeholder = named("placeholder", "AXGroup");
    placeholder.attributes["AXPlaceholderValue"] = Value::string("Search");

    Desktop::WindowSpec window;
    window.name = "window";
    window.title = "Names";
    window.frame = platform::Rect(0, 30, 400, 300);
    window.chrome = false;
    window.children = {button, roleless, emptyRole, fifty, fiftyOne, field, slider, spaced, described, nilText,
                       placeholder};

    Desktop::AppSpec app;
    app.name = "Names";
    app.windows = {window};
    return app;
}

class ElementNamesTest : public ::testing::Test {
protected:
    ElementNamesTest() : backends_(desktop.backends()), pid(desktop.launch(namesApp())) {}

    std::string brief(const std::string& name, ValueFormatOption option) const {
        return testing::outsideEveryDomain([&] { return Element(*desktop.element(pid, name)).briefDescription(option); });
    }
    std::optional<std::string> computed(const std::string& name) const {
        return testing::outsideEveryDomain([&] { return Element(*desktop.element(pid, name)).computedName(); });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(ElementNamesTest, PiecesPerOption) {
    const std::string p = std::to_string(pid);
    struct Case {
        ValueFormatOption option;
        std::string expected;
    };
    const Case cases[] = {
        {ValueFormatOption::smart, "Role: AXButton, PID: " + p + ", Title: 'Save', ID: 'save-button'"},
        {ValueFormatOption::raw, "Role: AXButton"},
        {ValueFormatOption::textContent, "Role: AXButton"},
        {ValueFormatOption::stringified,
         "Role: AXButton, PID: " + p + ", Title: 'Save', ID: 'save-button', Value: '3', Help: 'Saves'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brief("button", c.option), c.expected) << platform::rawValue(c.option);
}

TEST_F(ElementNamesTest, WithoutRoleTheRawFormFallsBackToTheElement) {
    testing::ScopedAXLogCapture log;
    EXPECT_EQ(brief("roleless", ValueFormatOption::raw), "<AXUIElement> {pid=" + std::to_string(pid) + "}");
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "briefDescription: No descriptive attributes found, falling back to underlyingElement "
                         "description."),
              1);
    EXPECT_EQ(brief("roleless", ValueFormatOption::smart), "PID: " + std::to_string(pid) + ", Title: 'Orphan'");
    EXPECT_EQ(brief("emptyRole", ValueFormatOption::raw), "Role: ");
}

TEST_F(ElementNamesTest, LongTextsAreCutByCharacters) {
    EXPECT_EQ(brief("fifty", ValueFormatOption::smart).substr(brief("fifty", ValueFormatOption::smart).find("Title")),
              "Title: '" + std::string(50, 'a') + "'");
    const std::string cut = brief("fiftyOne", ValueFormatOption::smart);
    EXPECT_EQ(cut.substr(cut.find("Title")), "Title: '" + std::string(47, 'b') + "...'");
    const std::string value = brief("field", ValueFormatOption::stringified);
    EXPECT_EQ(value.substr(value.find("Value")), "Value: '" + std::string(77, 'x') + "...'");
    EXPECT_EQ(brief("nilText", ValueFormatOption::stringified), "Role: AXStaticText, PID: " + std::to_string(pid));
}

TEST_F(ElementNamesTest, ComputedNameSources) {
    struct Case {
        const char* element;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"button", "Save"},
        {"field", std::string(50, 'x')},
        {"slider", "Slider"},
        {"spaced", " "},
        {"described", "Logo"},
        {"placeholder", "Search"},
        {"emptyRole", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computed(c.element), c.name) << c.element;
}

TEST_F(ElementNamesTest, ComputedNameLogsItsSource) {
    testing::ScopedAXLogCapture log;
    computed("slider");
    computed("emptyRole");
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ComputedName: Using AXRole 'Slider' for Role: AXSlider"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ComputedName: No suitable attribute found for Role: . Returning nil."),
              messages.end());
}

} // namespace
} // namespace ulmark
