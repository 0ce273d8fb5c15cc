#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::testing::Desktop;
using testing::LoggedLine;

// An element that claims a frontmost flag it will not let anyone set, but raises.
Desktop::AppSpec raiserApp() {
    Desktop::NodeSpec raiser;
    raiser.name = "raiser";
    raiser.role = "AXGroup";
    raiser.attributes["AXFrontmost"] = Value::boolean(false);
    raiser.actions["AXRaise"] = {};
    Desktop::WindowSpec window;
    window.name = "window";
    window.frame = platform::Rect(0, 30, 200, 200);
    window.children = {raiser};
    Desktop::AppSpec app;
    app.name = "Raiser";
    app.windows = {window};
    return app;
}

class ElementActionsTest : public ::testing::Test {
protected:
    ElementActionsTest()
        : backends_(desktop.backends()), editor(desktop.launch(platform::testing::editorApp())),
          mixer(desktop.launch(platform::testing::mixerApp())) {}

    Element node(std::int32_t pid, const std::string& name) const { return Element(*desktop.element(pid, name)); }

    std::vector<std::string> calls(const std::string& function) const {
        std::vector<std::string> result;
        for (const auto& call : desktop.callLog()) {
            if (call.function == function)
                result.push_back(call.detail);
        }
        return result;
    }

    static std::vector<LoggedLine> above(const std::vector<LoggedLine>& lines, AXLogLevel level) {
        std::vector<LoggedLine> result;
        for (const auto& line : lines) {
            if (line.level != AXLogLevel::debug && (level == AXLogLevel::debug || line.level == level))
                result.push_back({line.level, line.message, std::nullopt});
        }
        return result;
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t editor;
    std::int32_t mixer;
};

TEST_F(ElementActionsTest, EveryFormSendsTheSameNameAndChains) {
    const Element mute = node(mixer, "mute");
    desktop.clearCallLog();
    testing::outsideEveryDomain([&] {
        const Element& same = mute.performAction(AXAction::press);
        EXPECT_EQ(&same, &mute);
        mute.performAction("AXPress");
        mute.performAction(Attribute<std::string>("AXPress"));
    });
    EXPECT_EQ(calls("performAction"), (std::vector<std::string>{"AXPress", "AXPress", "AXPress"}));
    // Without logging, the target is not read for a description.
    EXPECT_TRUE(calls("copyAttributeValue").empty());
    EXPECT_EQ(desktop.value(mixer, "mute")->int64Value(), 1);
}

TEST_F(ElementActionsTest, WithLoggingTheAttemptAndSuccessAreLogged) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] { node(editor, "fill").performAction("AXPress"); });
    const std::string description = "Role: AXButton, PID: " + std::to_string(editor) + ", Title: 'Fill'";
    const auto lines = log.lines();
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Attempting to perform action 'AXPress' on element: " + description),
              messages.end());
    EXPECT_EQ(lines.back().message, "Successfully performed action 'AXPress' on element: " + description);
    EXPECT_EQ(lines.back().level, AXLogLevel::info);
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
}

TEST_F(ElementActionsTest, RefusedActionThrowsItsCodeWithoutLogging) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] {
        try {
            node(editor, "field").performAction(AXAction::increment);
            FAIL() << "no error";
        } catch (const AccessibilitySystemError& error) {
            EXPECT_EQ(error.axError(), AXError::actionUnsupported);
        }
    });
    EXPECT_TRUE(above(log.lines(), AXLogLevel::debug).empty());
    for (const auto& line : log.lines())
        EXPECT_EQ(line.message.find("Successfully performed"), std::string::npos);
}

TEST_F(ElementActionsTest, ShorthandsGoThroughPerformActionAndSwallowItsFailure) {
    testing::ScopedAXLogCapture log;
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(node(editor, "fill").press());
        EXPECT_FALSE(node(editor, "field").pick());
    });
    const auto messages = log.messages();
    const std::string description = "Role: AXButton, PID: " + std::to_string(editor) + ", Title: 'Fill'";
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Successfully performed action 'AXPress' on element: " + description),
              messages.end());
    EXPECT_EQ(above(log.lines(), AXLogLevel::debug).size(), 1U) << "only the press's success is above debug";
    EXPECT_EQ(desktop.text(editor, "field"), "Filled");
}

TEST_F(ElementActionsTest, ActionSupportIsExactText) {
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(node(mixer, "mute").isActionSupported("AXPress"));
        EXPECT_FALSE(node(mixer, "mute").isActionSupported("axpress"));
        EXPECT_FALSE(Element(platform::ax::ElementRef::application(mixer)).isActionSupported("AXPress"));
    });
}

TEST_F(ElementActionsTest, ActivateSetsFrontmost) {
    desktop.activate(editor);
    EXPECT_TRUE(testing::outsideEveryDomain([&] { return Element(platform::ax::ElementRef::application(mixer)).activate(); }));
    EXPECT_EQ(desktop.frontmostPid(), mixer);
}

TEST_F(ElementActionsTest, ActivateFallsBackToRaise) {
    const std::int32_t pid = desktop.launch(raiserApp());
    testing::ScopedAXLogCapture log;
    EXPECT_TRUE(testing::outsideEveryDomain([&] { return node(pid, "raiser").activate(); }));
    const std::string description = "Role: AXGroup, PID: " + std::to_string(pid);
    EXPECT_TRUE(above(log.lines(), AXLogLevel::error).empty());
    EXPECT_EQ(above(log.lines(), AXLogLevel::warning),
              (std::vector<LoggedLine>{{AXLogLevel::warning,
                                        "kAXFrontmostAttribute is not settable for element " + description +
                                            ". Falling back to .raise action.",
                                        std::nullopt}}));
}

TEST_F(ElementActionsTest, ActivateReportsAFailedRaise) {
    testing::ScopedAXLogCapture log;
    EXPECT_FALSE(testing::outsideEveryDomain([&] { return node(editor, "field").activate(); }));
    const auto lines = above(log.lines(), AXLogLevel::debug);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, AXLogLevel::error);
    EXPECT_EQ(lines.back().message, "Fallback action .raise failed for element Role: AXTextField, PID: " +
                                        std::to_string(editor) + ": Action is not supported");
}

TEST_F(ElementActionsTest, HideAndUnhideWriteBooleans) {
    const Element app(platform::ax::ElementRef::application(editor));
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(app.hideApplication());
        EXPECT_EQ(app.isHidden(), true);
        EXPECT_TRUE(app.unhideApplication());
        EXPECT_EQ(app.isHidden(), false);
    });
    desktop.clearCallLog();
    testing::ScopedAXLogCapture log;
    EXPECT_FALSE(testing::outsideEveryDomain([&] { return node(editor, "fill").hideApplication(); }));
    EXPECT_TRUE(calls("setAttributeValue").empty());
    const auto lines = log.lines();
    EXPECT_EQ(lines.back().message, "Attribute AXHidden is not settable for element Role: AXButton, PID: " +
                                        std::to_string(editor) + ", Title: 'Fill'.");
}

} // namespace
} // namespace ulmark
