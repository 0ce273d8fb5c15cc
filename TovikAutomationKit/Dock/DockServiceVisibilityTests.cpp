#include <gtest/gtest.h>

#include <deque>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimProgram.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/Dock/DockServiceTesting.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommandFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace dock_visibility_tests {
namespace {

using Outcome = DesktopActionOutcome;
using Command = DockVisibilityCommand;
using platform::process::Termination;
using platform::sim::SimProgram;
using platform::sim::SimProgramRun;

const std::string missingLine = "The domain/default pair of (com.apple.dock, autohide) does not exist";

// Answers each command in turn: an output, or a failure with that status and text.
struct ScriptedDockTools {
    struct Answer {
        std::string output;
        std::optional<std::int32_t> failureStatus;
    };
    std::deque<Answer> answers;
    std::vector<Command> ran;
    testing::TemporaryLaneCoordinator lanes;

    DockService service() {
        return DockService(
            std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator(),
            [this](const Command& command) {
                ran.push_back(command);
                if (answers.empty())
                    throw TovikError::operationError("unscripted");
                const Answer answer = answers.front();
                answers.pop_front();
                if (answer.failureStatus)
                    throw DockVisibilityCommandFailure(command, *answer.failureStatus, answer.output);
                return answer.output;
            },
            std::vector<std::string>{});
    }
};

std::string tovikMessage(const TovikError& error) {
    if (const auto* failure = error.as<TovikError::OperationError>())
        return failure->message;
    return "another error";
}

TEST(DockVisibility, HideAndShowReportOneOutcomePerCase) {
    struct Case {
        std::string name;
        bool hidden;
        std::vector<ScriptedDockTools::Answer> answers;
        std::optional<Outcome::State> result; // none: a DesktopActionFailure
        Outcome::State state;
        std::int64_t toolsRun;
    };
    const std::vector<Case> cases = {
        {"absent, show",
         false,
         {{missingLine + "\n", 1}},
         Outcome::State::confirmedNoChange,
         Outcome::State::confirmedNoChange,
         1},
        {"hidden, hide",
         true,
         {{"1\n", {}}},
         Outcome::State::confirmedNoChange,
         Outcome::State::confirmedNoChange,
         1},
        {"absent, hide",
         true,
         {{missingLine, 1}, {"", {}}, {"", {}}, {"1", {}}},
         Outcome::State::confirmedChange,
         Outcome::State::confirmedChange,
         4},
        {"old value read back",
         true,
         {{"0", {}}, {"", {}}, {"", {}}, {"0", {}}},
         Outcome::State::suspectedNoop,
         Outcome::State::suspectedNoop,
         4},
        {"read back fails",
         false,
         {{"1", {}}, {"", {}}, {"", {}}, {"boom", 2}},
         std::nullopt,
         Outcome::State::dispatchedUnverified,
         4},
        {"restart fails",
         false,
         {{"1", {}}, {"", {}}, {"No matching processes", 1}},
         std::nullopt,
         Outcome::State::partial,
         3},
    };
    for (const auto& c : cases) {
        ScriptedDockTools tools;
        tools.answers.assign(c.answers.begin(), c.answers.end());
        const DockService service = tools.service();
        std::optional<DesktopActionOutcome> outcome;
        if (c.result) {
            outcome = service.setDockVisibilityActionResult(c.hidden).outcome;
        } else {
            try {
                service.setDockVisibilityActionResult(c.hidden);
                ADD_FAILURE() << c.name;
            } catch (const DesktopActionFailure& failure) {
                outcome = failure.outcome();
                if (c.state == Outcome::State::partial) {
                    EXPECT_EQ(failure.message(),
                              "The Dock autohide preference was written, but Dock could not be restarted.");
                    EXPECT_EQ(failure.hint(), "Observe Dock visibility and restart Dock before retrying.");
                    EXPECT_EQ(failure.causeDescription(), "Command execution failed: No matching processes");
                } else {
                    EXPECT_EQ(
                        failure.message(),
                        "Dock visibility was updated, but the resulting preference could not be verified.");
                    EXPECT_EQ(failure.hint(), "Observe Dock visibility before retrying.");
                }
            }
        }
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->state(), c.state) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(tools.ran.size()), c.toolsRun) << c.name;
        if (c.toolsRun >= 3) {
            EXPECT_EQ(tools.ran[1], Command::writeAutohide(c.hidden)) << c.name;
            EXPECT_EQ(tools.ran[2], Command::restartDock()) << c.name;
        }
        if (c.state == Outcome::State::confirmedChange || c.state == Outcome::State::suspectedNoop) {
            ASSERT_TRUE(outcome->delivery());
            EXPECT_EQ(outcome->delivery()->mechanism, Outcome::Delivery::Mechanism::nativeFramework);
            EXPECT_EQ(outcome->delivery()->mode, Outcome::Delivery::Mode::background);
            EXPECT_EQ(outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(2));
        }
        if (c.state == Outcome::State::partial) {
            EXPECT_EQ(outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));
        }
    }
}

TEST(DockVisibility, AFailedReadOrWriteIsTheCommandsErrorAndNothingFollows) {
    ScriptedDockTools tools;
    tools.answers = {{"  \n", 1}};
    try {
        tools.service().setDockVisibilityActionResult(true);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        EXPECT_EQ(tovikMessage(error), "Command execution failed: exit status 1");
    }
    tools.ran.clear();
    tools.answers = {{"0", {}}, {" Could not write domain \n", 4}};
    try {
        tools.service().setDockVisibilityActionResult(true);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        EXPECT_EQ(tovikMessage(error), "Command execution failed: Could not write domain");
    }
    EXPECT_EQ(tools.ran.size(), 2U);
}

// The standard runner with the service's injected time-out, on the simulated desktop's tools:
// a read that hangs is the time-out itself, a restart that hangs is the restart failure. The
// tools that succeed have ended before their waits begin, so only the hanging ones meet the
// time-out, on any machine.
TEST(DockVisibility, AToolThatOutlivesTheInjectedTimeOutEndsTheSequenceThere) {
    platform::sim::Desktop desktop;
    const auto tools = std::make_shared<testing::ToolsSettledBeforeTheirWait>(desktop.backends().children);
    platform::ScopedBackends installed(testing::withChildRunner(desktop.backends(), tools));
    testing::TemporaryLaneCoordinator lanes;
    const auto hangs = [](SimProgramRun& run) {
        (void)run.waitUntilEnded(platform::Deadline::never());
        return Termination::exited(0);
    };
    const DockService service(std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator(),
                              DockService::standardDockVisibilityCommandRunner(0.25),
                              std::vector<std::string>{});

    desktop.registerProgram("/usr/bin/defaults", SimProgram{hangs});
    try {
        (void)service.setDockVisibilityActionResult(true);
        ADD_FAILURE();
    } catch (const TovikError& error) {
        EXPECT_EQ(tovikMessage(error), "Command timed out after 0s");
    }

    tools->settle({"/usr/bin/defaults"});
    desktop.registerProgram("/usr/bin/defaults", SimProgram{[](SimProgramRun& run) {
                                if (run.arguments().at(0) == "read")
                                    run.writeStandardOutput("0\n");
                                return Termination::exited(0);
                            }});
    desktop.registerProgram("/usr/bin/killall", SimProgram{hangs});
    try {
        (void)service.setDockVisibilityActionResult(true);
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), Outcome::State::partial);
        EXPECT_EQ(failure.message(), "The Dock autohide preference was written, but Dock could not be restarted.");
        EXPECT_EQ(failure.causeDescription(),
                  platform::descriptionOf(std::make_exception_ptr(TovikError::operationError("Command timed out after 0s"))));
    }
    EXPECT_EQ(tools->launches(), (std::vector<std::string>{"/usr/bin/defaults read", "/usr/bin/defaults read",
                                                           "/usr/bin/defaults write", "/usr/bin/killall Dock"}));
}

TEST(DockVisibility, PreferenceValuesAreReadInAnyCase) {
    struct Case {
        std::string output;
        std::optional<bool> hidden;
    };
    for (const Case& c : std::vector<Case>{
             {"1\n", true}, {"TRUE", true}, {" false ", false}, {"0", false}, {"yes", std::nullopt}}) {
        ScriptedDockTools tools;
        tools.answers = {{c.output, {}}};
        if (c.hidden) {
            EXPECT_EQ(tools.service().readDockAutoHidden(), *c.hidden) << c.output;
            continue;
        }
        try {
            tools.service().readDockAutoHidden();
            ADD_FAILURE();
        } catch (const TovikError& error) {
            EXPECT_EQ(tovikMessage(error),
                      "Could not parse Dock autohide preference value 'yes'; expected 0, 1, false, or true.");
        }
    }
}

TEST(DockVisibility, OnlyTheReadsExitOneWithTheLineIsAMissingPreference) {
    struct Case {
        Command command;
        std::int32_t status;
        std::string text;
        bool missing;
    };
    const std::vector<Case> cases = {
        {Command::readAutohide(), 1, "2026-01-01 defaults[1:2]\n\n" + missingLine + "\n", true},
        {Command::readAutohide(), 1, " \t" + missingLine + " \r\n", true},
        {Command::readAutohide(), 1, "x\u2028" + missingLine + "\u2029y", true},
        {Command::readAutohide(), 1, "x\u0085" + missingLine, true},
        {Command::readAutohide(), 2, missingLine, false},
        {Command::writeAutohide(true), 1, missingLine, false},
        {Command::readAutohide(), 1, missingLine + ".", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockVisibilityCommandFailure(c.command, c.status, c.text).isMissingAutohidePreference(),
                  c.missing)
            << c.text;
}

TEST(DockVisibility, TheStandardRunnerCapturesBothStreamsInOnePipeForTheRead) {
    platform::sim::Desktop desktop;
    platform::ScopedBackends installed(testing::withChildRunner(
        desktop.backends(), std::make_shared<testing::ToolsSettledBeforeTheirWait>(desktop.backends().children,
                                                                                   testing::simulatedDockTools())));
    desktop.registerProgram("/usr/bin/defaults", SimProgram{[](SimProgramRun& run) {
                                if (run.arguments().at(0) == "read") {
                                    run.writeStandardOutput("out ");
                                    run.writeStandardError(missingLine + "\n");
                                    return Termination::exited(1);
                                }
                                run.writeStandardOutput("not captured");
                                run.writeStandardError("\xff");
                                return Termination::exited(5);
                            }});
    try {
        DockService::executeDockVisibilityCommand(Command::readAutohide());
        ADD_FAILURE();
    } catch (const DockVisibilityCommandFailure& failure) {
        EXPECT_EQ(failure,
                  DockVisibilityCommandFailure(Command::readAutohide(), 1, "out " + missingLine + "\n"));
    }
    try {
        DockService::executeDockVisibilityCommand(Command::writeAutohide(false));
        ADD_FAILURE();
    } catch (const DockVisibilityCommandFailure& failure) {
        EXPECT_EQ(failure.terminationStatus, 5);
        EXPECT_EQ(failure.standardError, "Unknown error");
    }
    // The Dock service's own reading: absent preference, not hidden.
    desktop.registerProgram("/usr/bin/defaults", SimProgram{[](SimProgramRun& run) {
                                run.writeStandardError(missingLine + "\n");
                                return Termination::exited(1);
                            }});
    testing::TemporaryLaneCoordinator lanes;
    EXPECT_FALSE(DockService(std::make_shared<NoopAutomationFeedbackClient>(), lanes.coordinator())
                     .readDockAutoHidden());
}

} // namespace
} // namespace dock_visibility_tests
} // namespace tovik::automation
