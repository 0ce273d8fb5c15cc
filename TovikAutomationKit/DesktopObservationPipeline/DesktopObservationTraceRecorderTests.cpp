#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTraceRecorder.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Instant = platform::ContinuousClock::time_point;

struct ScriptedClock {
    Instant now{std::chrono::hours(5)};
    DesktopObservationTraceRecorder recorder{[this] { return now; }};
};

TEST(DesktopObservationTraceRecorder, MeasuresMillisecondsOnTheInjectedClock) {
    platform::MainActor::run([] {
        struct Case {
            platform::ContinuousClock::duration elapsed;
            double milliseconds;
        };
        for (const Case c : {Case{0ns, 0.0}, Case{1500ms, 1500.0}, Case{1ns, 0.000001}, Case{250us, 0.25},
                             Case{3h + 2ms + 500ns, 10'800'002.0005}}) {
            ScriptedClock clock;
            const Instant start = clock.now;
            clock.now += c.elapsed;
            clock.recorder.record("capture.window", start, {{"engine", "sim"}});
            ASSERT_EQ(clock.recorder.spans().size(), 1U);
            EXPECT_DOUBLE_EQ(clock.recorder.spans()[0].durationMS, c.milliseconds);
            EXPECT_EQ(clock.recorder.spans()[0].metadata, (std::map<std::string, std::string>{{"engine", "sim"}}));
        }
    });
}

TEST(DesktopObservationTraceRecorder, AnnotatesOnlyTheLatestSpanOfTheName) {
    platform::MainActor::run([] {
        ScriptedClock clock;
        clock.recorder.record("detection.ax", clock.now, {{"a", "1"}, {"b", "x"}});
        clock.recorder.record("output.write", clock.now, {});
        clock.recorder.record("detection.ax", clock.now, {{"a", "1"}, {"b", "x"}});
        const auto before = clock.recorder.spans();

        clock.recorder.annotateLastSpan("detection.ax", {});
        clock.recorder.annotateLastSpan("missing", {{"success", "false"}});
        clock.recorder.annotateLastSpan("nothing", {});
        EXPECT_EQ(clock.recorder.spans(), before);

        clock.recorder.annotateLastSpan("detection.ax", {{"a", "2"}});
        auto expected = before;
        expected[2].metadata = {{"a", "2"}, {"b", "x"}};
        EXPECT_EQ(clock.recorder.spans(), expected);

        clock.recorder.annotateLastSpan("output.write", {{"success", "false"}});
        expected[1].metadata = {{"success", "false"}};
        EXPECT_EQ(clock.recorder.spans(), expected);
    });
}

} // namespace
} // namespace tovik::automation
