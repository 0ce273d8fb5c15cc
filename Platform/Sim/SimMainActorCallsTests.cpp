#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimMainActorCalls.hpp"
#include "Platform/Sim/SimStackSymbols.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::editorApp;

// A function of this file's own, hidden from the dynamic symbol table, whose name the stack
// must still show.
[[gnu::noinline]] std::vector<std::string> stackSeenFromAHiddenFunction() {
    std::vector<std::string> stack = SimStackSymbols::current();
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return stack;
}

TEST(SimStackSymbols, NamesTheHiddenFunctionsOnTheStackInnermostFirst) {
    const auto stack = stackSeenFromAHiddenFunction();
    const auto holds = [&](const std::string& text) {
        return std::find_if(stack.begin(), stack.end(),
                            [&](const std::string& name) { return name.find(text) != std::string::npos; }) -
               stack.begin();
    };
    const auto hidden = holds("stackSeenFromAHiddenFunction");
    const auto body = holds("SimStackSymbols_NamesTheHiddenFunctionsOnTheStackInnermostFirst_Test::TestBody");
    ASSERT_LT(hidden, static_cast<std::ptrdiff_t>(stack.size())) << ::testing::PrintToString(stack);
    ASSERT_LT(body, static_cast<std::ptrdiff_t>(stack.size())) << ::testing::PrintToString(stack);
    EXPECT_LT(hidden, body);
}

TEST(SimMainActorCalls, EveryKnownCallerNamesAFunctionAndItsPath) {
    for (const auto& known : SimMainActorCalls::knownCallers()) {
        EXPECT_FALSE(known.function.empty());
        EXPECT_FALSE(known.path.empty()) << known.function;
        // A name standing for the pattern: its pieces, each '*' standing for some text.
        std::string name(known.function);
        for (std::size_t star = name.find('*'); star != std::string::npos; star = name.find('*'))
            name.replace(star, 1, "Any");
        const std::vector<std::string> stack = {"platform::sim::SimAccessibility::deliver()",
                                                "x::" + name + "()::{lambda()#1}"};
        ASSERT_TRUE(SimMainActorCalls::knownCaller(stack)) << known.function;
        EXPECT_EQ(SimMainActorCalls::knownCaller(stack)->path, known.path);
    }
    EXPECT_EQ(SimMainActorCalls::knownCaller({}), std::nullopt);
    EXPECT_EQ(SimMainActorCalls::knownCaller({"main", "platform::MainActor::run<>()"}), std::nullopt);
}

TEST(SimMainActorCalls, AKnownCallerMatchesItsPiecesInTheirOrderOnly) {
    // The pieces of a pattern naming some tests' own bodies, in order and out of order, and a
    // product function whose name holds the first piece alone, which is no test.
    constexpr std::string_view pattern = "ClickService*_Test::TestBody";
    EXPECT_TRUE(SimMainActorCalls::matches(
        "void t::onMain<tovik::automation::(anonymous namespace)::ClickServiceScroll_Reads_Test::TestBody()::"
        "{lambda()#1}>()",
        pattern));
    EXPECT_FALSE(SimMainActorCalls::matches("tovik::automation::X_Test::TestBody() in ClickService", pattern));
    EXPECT_FALSE(SimMainActorCalls::matches("tovik::automation::ClickServiceOptions::make()", pattern));
    EXPECT_TRUE(SimMainActorCalls::matches("tovik::automation::ClickService::click()", "ClickService::"));
    // A parameter's type is no name of the function, nor is a lambda's; an anonymous namespace is.
    EXPECT_FALSE(SimMainActorCalls::matches(
        "tovik::automation::HotkeyService::postHeldHotkey(tovik::automation::BackgroundInputDriver::KeyboardEventPlan "
        "const&)",
        "BackgroundInputDriver::"));
    EXPECT_FALSE(SimMainActorCalls::matches("t::run(int)::{lambda(ClickService::Options)#1}::operator()() const",
                                            "ClickService::"));
    EXPECT_TRUE(SimMainActorCalls::matches("t::(anonymous namespace)::inOwnDomain(int)", "t::(anonymous namespace)::in"));
}

// Each call that an application answers itself, made by a test body on the main actor.
struct BlockingCall {
    const char* name;
    const char* report; // what the failure says was called
    std::function<void(Desktop&, std::int32_t)> make;
};

std::vector<BlockingCall> blockingCalls() {
    const auto application = [](std::int32_t pid) { return workspace::backend()->runningApplication(pid); };
    return {
        {"termination", "NSRunningApplication isTerminated",
         [=](Desktop&, std::int32_t pid) { (void)application(pid)->isTerminated(); }},
        {"identifier", "NSRunningApplication bundleIdentifier",
         [=](Desktop&, std::int32_t pid) { (void)application(pid)->bundleIdentifier(); }},
        {"name", "NSRunningApplication localizedName",
         [=](Desktop&, std::int32_t pid) { (void)application(pid)->localizedName(); }},
        {"attribute", "copyAttributeValue AXWindows",
         [](Desktop&, std::int32_t pid) {
             (void)ax::backend()->copyAttributeValue(ax::backend()->createApplication(pid), "AXWindows");
         }},
        {"action", "performAction AXRaise",
         [](Desktop& desktop, std::int32_t pid) {
             (void)ax::backend()->performAction(*desktop.windowElement(*desktop.windowID(pid, "document")),
                                                "AXRaise");
         }},
    };
}

class SimMainActorCallsRule : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        editor = desktop.launch(editorApp());
    }

    Desktop desktop;
    const ScopedBackends installed{desktop.backends()};
    std::int32_t editor = 0;
};

TEST_F(SimMainActorCallsRule, ACallAnApplicationAnswersItselfEndsTheProgramOnTheMainActorAnsweringOrNot) {
    for (const auto& call : blockingCalls()) {
        SCOPED_TRACE(call.name);
        // The application answers at once: the rule is about where the call is made.
        EXPECT_DEATH(MainActor::run([&] { call.make(desktop, editor); }),
                     std::string("PID ") + std::to_string(editor) +
                         " answers itself was made on the main actor: " + call.report);
        // Off the main actor the same call goes ahead.
        call.make(desktop, editor);
    }
}

TEST_F(SimMainActorCallsRule, TheReportNamesTheFunctionThatMadeTheCall) {
    EXPECT_DEATH(MainActor::run([&] { (void)workspace::backend()->runningApplication(editor)->isHidden(); }),
                 "in .*SimMainActorCallsRule_TheReportNamesTheFunctionThatMadeTheCall_Test::TestBody");
}

TEST_F(SimMainActorCallsRule, WhatNeverReachesTheApplicationIsNoCallOfIts) {
    MainActor::run([&] {
        // Its process id and the lists of the workspace come without a message to it.
        const auto application = workspace::backend()->runningApplication(editor);
        EXPECT_EQ(application->processIdentifier(), editor);
        EXPECT_FALSE(workspace::backend()->runningApplications().empty());
        // The system-wide element and a process that has ended answer without one either.
        (void)ax::backend()->copyAttributeValue(ax::backend()->createSystemWide(), "AXFocusedApplication");
        desktop.quit(editor);
        EXPECT_TRUE(application->isTerminated());
        (void)ax::backend()->copyAttributeValue(ax::backend()->createApplication(editor), "AXWindows");
    });
}

} // namespace
} // namespace platform::sim
