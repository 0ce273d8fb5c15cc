#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ValidationError = InteractionTargetSelector::ValidationError;

std::optional<std::string> trimmed(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    return platform::text::trimmingWhitespacesAndNewlines(*value);
}

} // namespace

DialogTargetSelector::DialogTargetSelector(std::optional<std::string> applicationIdentifier,
                                           std::optional<std::int32_t> processIdentifier,
                                           std::optional<std::int64_t> windowID,
                                           std::optional<std::string> windowTitle,
                                           std::optional<std::int64_t> windowIndex)
    : processIdentifier_(processIdentifier), windowID_(windowID), windowIndex_(windowIndex) {
    const InteractionTargetSelector selector(applicationIdentifier, processIdentifier, windowID, windowTitle,
                                             windowIndex);
    try {
        selector.validate(InteractionTargetSelector::Policy::dialogOwnerRequired());
    } catch (const ValidationError& error) {
        throw TovikError::invalidInput(validationMessage(error));
    }
    applicationIdentifier_ = trimmed(applicationIdentifier);
    windowTitle_ = trimmed(windowTitle);
}

std::string DialogTargetSelector::validationMessage(const ValidationError& error) {
    constexpr const char* kExclusiveOwner = "Dialog app and PID selectors are mutually exclusive";
    return error.visit(platform::Overloaded{
        [&](const ValidationError::ConflictingProcessIdentifiers&) -> std::string { return kExclusiveOwner; },
        [&](const ValidationError::ApplicationAndProcessIdentifier&) -> std::string {
            return kExclusiveOwner;
        },
        [&](const ValidationError::InvalidApplicationProcessIdentifier&) -> std::string {
            return kExclusiveOwner;
        },
        [](const ValidationError::MultipleWindowSelectors&) -> std::string {
            return "Dialog window ID, title, and index selectors are mutually exclusive";
        },
        [](const ValidationError::WindowSelectorRequiresApplication&) -> std::string {
            return "Dialog window title and index selectors require an app or PID";
        },
        [](const ValidationError::MissingTarget&) -> std::string { return "Dialog target is required"; },
        [](const ValidationError::EmptyApplication&) -> std::string {
            return "Dialog target application must not be empty";
        },
        [](const ValidationError::EmptyWindowTitle&) -> std::string {
            return "Dialog target window title must not be empty";
        },
        [](const ValidationError::InvalidProcessIdentifier&) -> std::string {
            return "Dialog target PID must be positive";
        },
        [](const ValidationError::InvalidWindowID&) -> std::string {
            return "Dialog target window ID must be between 1 and 4294967295";
        },
        [](const ValidationError::InvalidWindowIndex&) -> std::string {
            return "Dialog target window index must be 0 or greater";
        },
    });
}

void DialogTargetSelector::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("applicationIdentifier", applicationIdentifier_);
    object.encodeIfPresent("processIdentifier", processIdentifier_);
    object.encodeIfPresent("windowID", windowID_);
    object.encodeIfPresent("windowTitle", windowTitle_);
    object.encodeIfPresent("windowIndex", windowIndex_);
}

DialogTargetSelector DialogTargetSelector::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto applicationIdentifier = object.decodeIfPresent<std::string>("applicationIdentifier");
    // A process id beyond 32 bits fails here rather than wrapping into another process.
    const auto processIdentifier = object.decodeIfPresent<std::int32_t>("processIdentifier");
    const auto windowID = object.decodeIfPresent<std::int64_t>("windowID");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    const auto windowIndex = object.decodeIfPresent<std::int64_t>("windowIndex");
    return DialogTargetSelector(std::move(applicationIdentifier), processIdentifier, windowID,
                                std::move(windowTitle), windowIndex);
}

} // namespace tovik::automation
