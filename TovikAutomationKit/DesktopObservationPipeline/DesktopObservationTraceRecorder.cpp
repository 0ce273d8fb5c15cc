#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTraceRecorder.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik::automation {

namespace {

void requireMainDomain() {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "an observation trace is kept in the main domain");
}

// Whole seconds as an integer product and the rest in sub-millisecond fractions, so long spans
// keep their precision.
double millisecondsOf(platform::ContinuousClock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto rest = elapsed - seconds;
    return static_cast<double>(seconds.count() * 1000) +
           std::chrono::duration<double, std::milli>(rest).count();
}

} // namespace

DesktopObservationTraceRecorder::DesktopObservationTraceRecorder(Now now) : now_(std::move(now)) {}

void DesktopObservationTraceRecorder::record(std::string name, platform::ContinuousClock::time_point start,
                                             std::map<std::string, std::string> metadata) {
    requireMainDomain();
    const double durationMS = millisecondsOf(now_() - start);
    spans_.push_back(ObservationSpan{std::move(name), durationMS, std::move(metadata)});
}

void DesktopObservationTraceRecorder::append(ObservationSpan span) {
    requireMainDomain();
    spans_.push_back(std::move(span));
}

void DesktopObservationTraceRecorder::annotateLastSpan(const std::string& named,
                                                       const std::map<std::string, std::string>& metadata) {
    requireMainDomain();
    if (metadata.empty())
        return;
    const auto last =
        std::find_if(spans_.rbegin(), spans_.rend(), [&](const ObservationSpan& span) { return span.name == named; });
    if (last == spans_.rend())
        return;
    for (const auto& [key, value] : metadata)
        last->metadata.insert_or_assign(key, value);
}

const std::vector<ObservationSpan>& DesktopObservationTraceRecorder::spans() const {
    requireMainDomain();
    return spans_;
}

} // namespace tovik::automation
