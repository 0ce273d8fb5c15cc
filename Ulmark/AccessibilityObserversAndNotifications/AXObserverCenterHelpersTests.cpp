#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObserverCenterHelpers.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using platform::Value;
using testing::LoggedLine;

class AXObserverCenterHelpersTest : public ::testing::Test {
protected:
    AXObserverCenterHelpersTest() { pid = desktop.launch(platform::testing::editorApp()); }

    // The lines logged, without the function names.
    std::vector<std::pair<AXLogLevel, std::string>> logged() const {
        std::vector<std::pair<AXLogLevel, std::string>> result;
        for (const LoggedLine& line : capture.lines()) result.emplace_back(line.level, line.message);
        return result;
    }

    // Drains what is queued, then forgets it.
    void resetLog() const {
        capture.lines();
        MainActor::run([] { GlobalAXLogger::shared().clearEntries(); });
    }

    platform::testing::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t pid = 0;
    testing::ScopedAXLogCapture capture;
};

TEST_F(AXObserverCenterHelpersTest, WithoutAnElementTheApplicationElementIsObserved) {
    const platform::ax::ElementRef chosen =
        MainActor::run([&] { return elementForObservation(pid, std::nullopt, AXNotification::focusedWindowChanged); });
    EXPECT_EQ(chosen, platform::ax::ElementRef::application(pid));
    EXPECT_EQ(logged(), (std::vector<std::pair<AXLogLevel, std::string>>{
                            {AXLogLevel::debug, "Application observer PID " + std::to_string(pid) +
                                                    ", Using application element, notification AXFocusedWindowChanged"}}));
}

// The observers describe an element from the main domain; one whose application hangs is
// described by its reference once the budget on its answer passes, the main domain free meanwhile.
TEST_F(AXObserverCenterHelpersTest, AnElementOfAHungApplicationIsDescribedByItsReference) {
    const Element field(*desktop.element(pid, "field"));
    const double budget = BoundedApplicationRead::budget(field.underlyingElement);
    const auto& clock = desktop.readBudgetClock();
    const auto start = clock->now();
    const testing::ScopedHang hang(desktop, pid);
    const auto description = platform::Task<std::string>::detached(
        [&] { return MainActor::run([&] { return observedElementDescription(field); }); });
    desktop.waitUntilBlocked(pid, 1);
    EXPECT_TRUE(MainActor::run([] { return true; }));
    testing::passReadBudget(clock, start, budget);
    EXPECT_EQ(description.value(), PlainValue::element(field.underlyingElement).description());
}

TEST_F(AXObserverCenterHelpersTest, AGivenElementIsObservedItself) {
    struct Case {
        platform::ax::ElementRef element;
        std::string description;
    };
    const std::string process = std::to_string(pid);
    const std::vector<Case> cases = {
        {*desktop.element(pid, "field"), "Role: AXTextField, PID: " + process},
        {platform::installedBackends()->ax->createApplication(pid),
         "Role: AXApplication, PID: " + process + ", Title: 'Editor'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        resetLog();
        const platform::ax::ElementRef chosen =
            MainActor::run([&] { return elementForObservation(pid, Element(c.element), AXNotification::valueChanged); });
        EXPECT_TRUE(chosen.sameObject(c.element));
        // The description's own attribute reads log before the line.
        const auto lines = logged();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::make_pair(AXLogLevel::debug, "Observer for PID " + process +
                                                                      ", using provided specific element " +
                                                                      c.description + ", notification AXValueChanged"));
    }
}

TEST_F(AXObserverCenterHelpersTest, UserInfoBecomesPlainValuesWithoutTheEntriesThatConvertToNothing) {
    using Map = std::map<std::string, PlainValue>;
    struct Case {
        const char* name;
        std::optional<Value> userInfo;
        std::optional<Map> converted;
    };
    const std::vector<Case> cases = {
        {"no user info", std::nullopt, std::nullopt},
        {"an empty dictionary", Value::dictionary({}), Map{}},
        {"values of several kinds",
         Value::dictionary({{Value::string("AXText"), Value::string("hi")},
                            {Value::string("AXFlag"), Value::boolean(true)},
                            {Value::string("AXList"), Value::array({Value::string("a"), Value::null()})}}),
         Map{{"AXText", PlainValue::text("hi")},
             {"AXFlag", PlainValue::boolean(true)},
             {"AXList", PlainValue::list({PlainValue::text("a")})}}},
        {"a value that converts to nothing",
         Value::dictionary({{Value::string("AXGone"), Value::null()}, {Value::string("AXKept"), Value::string("k")}}),
         Map{{"AXKept", PlainValue::text("k")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainActor::run([&] { return convertUserInfoDictionary(c.userInfo); }), c.converted) << c.name;
    }
    for (const auto& [level, message] : logged()) EXPECT_NE(level, AXLogLevel::warning) << message;
}

TEST_F(AXObserverCenterHelpersTest, UserInfoThatIsNoTextKeyedDictionaryIsDroppedWithOneWarning) {
    const std::vector<Value> refused = {
        Value::string("not a dictionary"),
        Value::dictionary({{Value::integer(1), Value::string("number key")}}),
    };
    for (const Value& userInfo : refused) {
        resetLog();
        EXPECT_EQ(MainActor::run([&] { return convertUserInfoDictionary(userInfo); }), std::nullopt);
        EXPECT_EQ(logged(), (std::vector<std::pair<AXLogLevel, std::string>>{
                                {AXLogLevel::warning,
                                 "Could not cast userInfo CFDictionary to Dictionary<CFString, CFTypeRef>"}}));
    }
}

TEST_F(AXObserverCenterHelpersTest, TheAddResultLineSaysSuccessOrTheCode) {
    struct Case {
        AXError error;
        AXLogLevel level;
        std::string message;
    };
    const std::vector<Case> cases = {
        {AXError::success, AXLogLevel::info, "AXObserver notification AXTitleChanged for PID 321, status: success"},
        {AXError::apiDisabled, AXLogLevel::error,
         "AXObserver notification AXTitleChanged for PID 321, status: error -25211"},
        {AXError::cannotComplete, AXLogLevel::error,
         "AXObserver notification AXTitleChanged for PID 321, status: error -25204"},
    };
    for (const Case& c : cases) {
        resetLog();
        logObserverAddResult(321, AXNotification::titleChanged, c.error);
        EXPECT_EQ(logged(), (std::vector<std::pair<AXLogLevel, std::string>>{{c.level, c.message}}));
    }
}

} // namespace
} // namespace ulmark
