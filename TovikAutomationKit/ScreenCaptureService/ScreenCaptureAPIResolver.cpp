/*
 * Maps environment variables to an ordered list of engines in two steps: one variable picks the
 * order, then a separate switch may strike out the window-list engine. The second step runs on
 * whatever the first produced, the default included. Values are matched whole against fixed word
 * lists, and unknown words fall back to the default order instead of failing.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureAPIResolver.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

using API = ScreenCaptureAPI;

bool isCaptureEngineValueIn(const std::string& value, std::initializer_list<std::string_view> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

std::vector<ScreenCaptureAPI> ScreenCaptureAPIResolver::resolve(const std::map<std::string, std::string>& environment) {
    std::vector<API> apis{API::legacy, API::modern};
    // Being present is enough to win: an empty TOVIK_CAPTURE_ENGINE yields the default order and
    // TOVIK_USE_MODERN_CAPTURE is not consulted.
    if (const auto engine = environment.find("TOVIK_CAPTURE_ENGINE"); engine != environment.end()) {
        apis = resolveValue(engine->second);
    } else if (const auto modern = environment.find("TOVIK_USE_MODERN_CAPTURE"); modern != environment.end()) {
        apis = resolveValue(modern->second);
    }
    return postProcess(std::move(apis), environment);
}

std::vector<ScreenCaptureAPI> ScreenCaptureAPIResolver::resolveValue(const std::string& value) {
    // Compared after lower-casing, without trimming.
    const std::string lowered = platform::text::lowercased(value);
    if (isCaptureEngineValueIn(lowered, {"modern", "modern-only", "sckit", "sc", "sck", "screen-capture-kit"}))
        return {API::modern};
    if (isCaptureEngineValueIn(lowered, {"classic", "cg", "legacy", "legacy-only", "false", "0", "no"}))
        return {API::legacy};
    // Not the mirror of "false": "true" puts the modern engine first but keeps the legacy one as
    // fallback, whereas "false" leaves legacy alone.
    if (isCaptureEngineValueIn(lowered, {"true", "1", "yes"})) return {API::modern, API::legacy};
    return {API::legacy, API::modern};
}

std::vector<ScreenCaptureAPI> ScreenCaptureAPIResolver::postProcess(std::vector<ScreenCaptureAPI> apis,
                                                                    const std::map<std::string, std::string>& environment) {
    const auto disable = environment.find("TOVIK_DISABLE_CGWINDOWLIST");
    // This switch knows fewer words than the lists above and is not trimmed, so " 1" leaves the
    // list as it is.
    if (disable == environment.end() ||
        !isCaptureEngineValueIn(platform::text::lowercased(disable->second), {"1", "true", "yes"}))
        return apis;
    std::erase(apis, API::legacy);
    // A legacy-only list is empty after the erase; the modern engine takes its place, which keeps
    // the result non-empty as the fallback runner requires.
    if (apis.empty()) return {API::modern};
    return apis;
}

} // namespace tovik::automation
