#include "TovikAutomationKit/AutomationVocabulary/WindowTitleChooser.hpp"

#include <optional>
#include <string_view>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;

const ControlWordsChooser& windowTitleChooser() {
    static const ControlWordsChooser chooser(
        {[](std::string_view title) { return std::string(title); },
         [](std::string_view title) { return platform::text::caseFolded(title); }},
        [](std::string_view title) { return platform::text::caseFolded(title); });
    return chooser;
}

std::string windowTitleChoiceDescribed(const ServiceWindowInfo& window) {
    return "\"" + window.title + "\" (window " + platform::text::describe(window.windowID) + ")";
}

std::string windowTitleChoiceJoined(const std::vector<ServiceWindowInfo>& windows,
                                    const std::vector<std::size_t>& positions) {
    std::string joined;
    for (const std::size_t position : positions)
        joined += (joined.empty() ? "" : ", ") + windowTitleChoiceDescribed(windows[position]);
    return joined;
}

DesktopActionFailure windowTitleChoiceRefusal(std::string message, std::string candidates) {
    return DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, std::move(message),
        "Name the window by its whole title, or by its id.", std::move(candidates), std::nullopt);
}

} // namespace

WindowTitleChooser::Named WindowTitleChooser::named(const std::string& title,
                                                   const std::vector<ServiceWindowInfo>& windows) {
    std::vector<std::vector<std::string>> titles;
    titles.reserve(windows.size());
    for (const ServiceWindowInfo& window : windows)
        titles.push_back(window.title.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{window.title});
    const auto choice = windowTitleChooser().choose(title, titles);
    if (!choice)
        return {};
    return Named{choice->kind == ControlWordsChooser::Kind::equal, choice->matches};
}

std::size_t WindowTitleChooser::choose(const std::string& title,
                                       const std::vector<ServiceWindowInfo>& windows,
                                       const std::string& criteria) {
    const Named choice = named(title, windows);
    if (!choice.positions.empty()) {
        if (choice.positions.size() == 1)
            return choice.positions.front();
        const std::string listed = windowTitleChoiceJoined(windows, choice.positions);
        if (choice.equal)
            throw windowTitleChoiceRefusal("Several windows are titled \"" + title +
                                               "\"; none is acted on at a guess.",
                                           "Windows titled so: " + listed + ".");
        throw windowTitleChoiceRefusal("No window is titled \"" + title +
                                           "\"; several windows' titles begin with it.",
                                       "Windows whose titles begin with it: " + listed + ".");
    }
    std::vector<std::size_t> holding;
    for (std::size_t position = 0; position < windows.size(); ++position)
        if (platform::text::caseInsensitiveContains(windows[position].title, title))
            holding.push_back(position);
    if (holding.empty())
        throw TovikError::windowNotFound(criteria);
    throw windowTitleChoiceRefusal(
        "No window is titled \"" + title + "\"; the titles of other windows only contain it.",
        "Windows whose titles contain it: " + windowTitleChoiceJoined(windows, holding) + ".");
}

std::size_t WindowTitleChooser::pinnedPosition(const WindowTarget& target,
                                               const std::vector<ServiceWindowInfo>& windows) {
    const std::string criteria = "No window matched " + target.description();
    if (windows.empty())
        throw TovikError::windowNotFound(criteria);
    if (const auto* title = target.as<WindowTarget::Title>())
        return choose(title->title, windows, criteria);
    if (const auto* appAndTitle = target.as<WindowTarget::ApplicationAndTitle>())
        return choose(appAndTitle->title, windows, criteria);
    return 0;
}

std::optional<std::string> WindowTitleChooser::namedOwner(const WindowTarget& target) {
    if (const auto* application = target.as<WindowTarget::Application>())
        return application->identifier;
    if (const auto* index = target.as<WindowTarget::Index>())
        return index->app;
    if (const auto* appAndTitle = target.as<WindowTarget::ApplicationAndTitle>())
        return appAndTitle->app;
    return std::nullopt;
}

} // namespace tovik::automation
