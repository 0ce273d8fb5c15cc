#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"

namespace tovik::automation {

namespace {

std::string counted(std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

std::optional<ApplicationService::WindowIDInferenceCandidate>
ApplicationService::windowIDInferenceCandidate(const platform::Value& row) {
    const platform::Value* owner = row.find("kCGWindowOwnerPID");
    const platform::Value* name = row.find("kCGWindowName");
    const platform::Value* bounds = row.find("kCGWindowBounds");
    const platform::Value* number = row.find("kCGWindowNumber");
    if (!owner || !name || !bounds || !number || !name->stringValue() || !bounds->dictionaryValue())
        return std::nullopt;
    const std::optional<std::int64_t> ownerValue = owner->int64Value();
    const std::optional<std::int32_t> ownerProcessIdentifier =
        ownerValue ? platform::narrow<std::int32_t>(*ownerValue) : std::nullopt;
    const std::optional<std::int64_t> windowID = number->int64Value();
    if (!ownerProcessIdentifier || !windowID)
        return std::nullopt;
    const auto edge = [&](const char* key) -> std::optional<double> {
        const platform::Value* value = bounds->find(key);
        return value ? value->doubleValue() : std::nullopt;
    };
    const std::optional<double> x = edge("X"), y = edge("Y"), width = edge("Width"), height = edge("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return WindowIDInferenceCandidate{*windowID, *ownerProcessIdentifier, *name->stringValue(),
                                      platform::Rect(*x, *y, *width, *height)};
}

std::optional<std::int64_t> ApplicationService::uniqueMatchingWindowID(
    std::int32_t pid, const std::string& title, const platform::Rect& bounds,
    const std::vector<WindowIDInferenceCandidate>& candidates) {
    const auto near = [](double a, double b) { return std::abs(a - b) < 5; };
    std::optional<std::int64_t> match;
    for (const WindowIDInferenceCandidate& candidate : candidates) {
        if (candidate.ownerProcessIdentifier != pid || candidate.title != title ||
            !near(candidate.bounds.origin.x, bounds.origin.x) || !near(candidate.bounds.origin.y, bounds.origin.y) ||
            !near(candidate.bounds.size.width, bounds.size.width) ||
            !near(candidate.bounds.size.height, bounds.size.height))
            continue;
        if (match)
            return std::nullopt;
        match = candidate.windowID;
    }
    return match;
}

std::optional<std::int64_t> ApplicationService::matchWindowID(std::int32_t pid, const std::string& title,
                                                              const platform::Rect& bounds) const {
    const std::optional<platform::Value> list =
        platform::cg::windowListBackend()->copyWindowInfo(platform::cg::kCGWindowListExcludeDesktopElements, 0);
    if (!list || !list->arrayValue())
        return std::nullopt;
    std::vector<WindowIDInferenceCandidate> candidates;
    for (const platform::Value& row : *list->arrayValue()) {
        if (!row.dictionaryValue())
            return std::nullopt;
        if (std::optional<WindowIDInferenceCandidate> candidate = windowIDInferenceCandidate(row))
            candidates.push_back(std::move(*candidate));
    }
    return uniqueMatchingWindowID(pid, title, bounds, candidates);
}

std::vector<ServiceWindowInfo> ApplicationService::normalizeWindowIndices(const std::vector<ServiceWindowInfo>& windows) {
    std::vector<ServiceWindowInfo> normalized;
    std::set<std::int64_t> seen;
    for (const ServiceWindowInfo& window : windows) {
        if (!seen.insert(window.windowID).second)
            continue;
        ServiceWindowInfo copy = window;
        copy.index = static_cast<std::int64_t>(normalized.size());
        copy.mutationPostconditionEvidence = std::nullopt;
        normalized.push_back(std::move(copy));
    }
    return normalized;
}

UnifiedToolOutput<ServiceWindowListData> ApplicationService::buildWindowListOutput(
    const std::vector<ServiceWindowInfo>& windows, const ServiceApplicationInfo& app, platform::Date startTime,
    const std::vector<std::string>& warnings, const std::vector<std::string>& additionalHints) const {
    using Output = UnifiedToolOutput<ServiceWindowListData>;
    std::vector<ServiceWindowInfo> normalized = normalizeWindowIndices(windows);
    const auto n = static_cast<std::int64_t>(normalized.size());
    std::int64_t minimized = 0;
    std::int64_t offScreen = 0;
    for (const ServiceWindowInfo& window : normalized) {
        minimized += window.isMinimized ? 1 : 0;
        offScreen += window.isOffScreen ? 1 : 0;
    }
    std::vector<Output::Highlight> highlights;
    if (minimized >= 1)
        highlights.push_back(Output::Highlight{"Minimized", counted(minimized, "window"), Output::HighlightKind::info});
    if (offScreen >= 1)
        highlights.push_back(Output::Highlight{"Off-screen", counted(offScreen, "window"), Output::HighlightKind::warning});
    Output::Summary summary{"Found " + counted(n, "window") + " for " + app.name,
                            std::nullopt,
                            warnings.empty() ? Output::Status::success : Output::Status::partial,
                            {{"windows", n}, {"minimized", minimized}, {"offScreen", offScreen}},
                            std::move(highlights)};
    std::vector<std::string> hints = {"Use window title or index to target specific window"};
    hints.insert(hints.end(), additionalHints.begin(), additionalHints.end());
    const double duration = platform::WallClock::system()->now().timeIntervalSince(startTime);
    return Output(ServiceWindowListData{std::move(normalized), app}, std::move(summary),
                  Output::Metadata{duration, warnings, std::move(hints)});
}

} // namespace tovik::automation
