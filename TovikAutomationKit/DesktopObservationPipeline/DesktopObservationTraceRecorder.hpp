#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationSpan.hpp"

namespace tovik::automation {

// The timed stages of one observation, in recording order. It lives in the main domain with the
// pipeline that owns it and takes no lock, so it must never be handed to another thread.
class DesktopObservationTraceRecorder {
public:
    using Now = std::function<platform::ContinuousClock::time_point()>;

    explicit DesktopObservationTraceRecorder(Now now = [] { return platform::ContinuousClock::now(); });

    // Appends a span for a stage that began at `start` and ends now.
    void record(std::string name, platform::ContinuousClock::time_point start,
                std::map<std::string, std::string> metadata);
    // Merges `metadata` into the latest span called `name`, replacing values under the same keys;
    // nothing happens when there is no such span.
    // Appends a span another step has already timed, as it stands.
    void append(ObservationSpan span);
    void annotateLastSpan(const std::string& named, const std::map<std::string, std::string>& metadata);

    const std::vector<ObservationSpan>& spans() const;

private:
    Now now_;
    std::vector<ObservationSpan> spans_;
};

} // namespace tovik::automation
