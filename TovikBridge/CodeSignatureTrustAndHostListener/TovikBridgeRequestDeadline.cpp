#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestDeadline.hpp"

#include <algorithm>
#include <optional>

#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

namespace {

constexpr double kAnswerShareOfRequestTimeout = 0.1;
constexpr std::chrono::milliseconds kLongestAnswerReserve{2500};

} // namespace

std::chrono::nanoseconds TovikBridgeRequestDeadline::answerReserve(double requestTimeoutSec) {
    if (!(requestTimeoutSec > 0))
        return std::chrono::nanoseconds::zero();
    const double longest = std::chrono::duration<double>(kLongestAnswerReserve).count();
    const double seconds = std::min(requestTimeoutSec * kAnswerShareOfRequestTimeout, longest);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

TovikBridgeRequestDeadline TovikBridgeRequestDeadline::startingAt(double requestTimeoutSec, TimePoint start) {
    const platform::Deadline request = platform::Deadline::afterSeconds(requestTimeoutSec, start);
    const std::optional<TimePoint> end = request.instant();
    if (!end)
        return {request, request};
    return {request, platform::Deadline::at(std::max(start, *end - answerReserve(requestTimeoutSec)))};
}

double TovikBridgeRequestDeadline::secondsLeftForAnswer(TimePoint now) const {
    return platform::secondsFrom(answer.remaining(now));
}

} // namespace tovik::bridge
