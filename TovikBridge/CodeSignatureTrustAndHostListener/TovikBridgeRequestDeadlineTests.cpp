#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestDeadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using TimePoint = TovikBridgeRequestDeadline::TimePoint;

const TimePoint kTakenUp{std::chrono::hours(100)};

// The answer's deadline ends before the request's by a tenth of the time-out, never more than
// 2.5 s: a host of 25 s has its answer ready by 22.5 s, while its client still waits. A time-out
// that is not a positive number leaves nothing to keep, one too large for the clock never ends.
TEST(TovikBridgeRequestDeadline, TheAnswerIsReadyATenthOfTheTimeOutBeforeTheClientStopsWaitingAtMost2500ms) {
    struct Case {
        double timeout;
        std::optional<std::chrono::nanoseconds> request;
        std::optional<std::chrono::nanoseconds> answer;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case c :
         {Case{25, 25s, 22500ms}, Case{30, 30s, 27500ms}, Case{10, 10s, 9s}, Case{1, 1s, 900ms},
          Case{0.05, 50ms, 45ms}, Case{0, 0s, 0s}, Case{-1, 0s, 0s},
          Case{std::nan(""), std::nullopt, std::nullopt}, Case{infinity, std::nullopt, std::nullopt},
          Case{1e30, std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.timeout);
        const TovikBridgeRequestDeadline deadlines =
            TovikBridgeRequestDeadline::startingAt(c.timeout, kTakenUp);
        const auto offset =
            [](const platform::Deadline& deadline) -> std::optional<std::chrono::nanoseconds> {
            if (!deadline.instant())
                return std::nullopt;
            return *deadline.instant() - kTakenUp;
        };
        EXPECT_EQ(offset(deadlines.request), c.request);
        EXPECT_EQ(offset(deadlines.answer), c.answer);
    }
}

TEST(TovikBridgeRequestDeadline, TheSecondsLeftForTheAnswerCountDownToZero) {
    const TovikBridgeRequestDeadline deadlines = TovikBridgeRequestDeadline::startingAt(25, kTakenUp);
    EXPECT_EQ(deadlines.secondsLeftForAnswer(kTakenUp), 22.5);
    EXPECT_EQ(deadlines.secondsLeftForAnswer(kTakenUp + 22s), 0.5);
    EXPECT_EQ(deadlines.secondsLeftForAnswer(kTakenUp + 22500ms), 0);
    EXPECT_EQ(deadlines.secondsLeftForAnswer(kTakenUp + 24s), 0);
    EXPECT_TRUE(deadlines.request.remaining(kTakenUp + 24s) > 0s);
}

} // namespace
} // namespace tovik::bridge
