#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertState.hpp"

#include <exception>
#include <variant>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

namespace {

constexpr float kLiteralInsertStateMessagingTimeout = 0.05F;

// The value of one read that passed: the retained element itself, inside the window.
std::optional<std::string>
literalInsertStateValue(const DetachedExactWindowFocusReader::FocusResolution& resolution,
                        const RetainedFocusElement& retained, const UIAutomationTarget::ExactWindow& target) {
    const auto* snapshot = std::get_if<ExactWindowFocusSnapshot>(&resolution);
    if (snapshot == nullptr || !snapshot->value || !snapshot->nativeElement ||
        *snapshot->nativeElement != retained)
        return std::nullopt;
    if (platform::text::utf16Length(*snapshot->value) > LiteralInsertState::maximumTextLength)
        return std::nullopt;
    const platform::Rect& frame = snapshot->frame;
    if (!target.bounds().contains(platform::Point{frame.midX(), frame.midY()}))
        return std::nullopt;
    return snapshot->value;
}

} // namespace

std::optional<LiteralInsertState> LiteralInsertState::read(const FocusedElementIdentity& expected,
                                                           const RetainedFocusElement& retained,
                                                           const UIAutomationTarget::ExactWindow& target) {
    return read(expected, retained, target, DetachedExactWindowFocusReader::readValue,
                SystemIdentityResolver::processStartIdentity);
}

std::optional<LiteralInsertState>
LiteralInsertState::read(const FocusedElementIdentity& expected, const RetainedFocusElement& retained,
                         const UIAutomationTarget::ExactWindow& target, const ValueReader& valueReader,
                         const ProcessStartIdentityReader& processStartIdentity) {
    try {
        const std::int32_t pid = target.identity().ownerProcessIdentifier;
        const std::uint64_t start = target.identity().ownerProcessStartIdentity;
        if (pid < 1 || processStartIdentity(pid) != start)
            return std::nullopt;
        const std::optional<std::string> first =
            literalInsertStateValue(valueReader(expected, retained), retained, target);
        if (!first)
            return std::nullopt;

        const auto backend = platform::ax::backend();
        backend->setMessagingTimeout(retained.element, kLiteralInsertStateMessagingTimeout);
        const platform::ScopeExit resetTimeout([&] { backend->setMessagingTimeout(retained.element, 0); });
        const platform::ax::AttributeRead rangeRead =
            backend->copyAttributeValue(retained.element, "AXSelectedTextRange");
        if (rangeRead.error != 0)
            return std::nullopt;
        const std::optional<TextSelectionRange> range = TextSelectionRange::make(rangeRead.value);
        const std::int64_t textLength = platform::text::utf16Length(*first);
        if (!range || range->location() > textLength || textLength - range->location() < range->length())
            return std::nullopt;

        // A receiver that changed while it was read is unreadable, never a mixed state. Equal
        // bytes are equal code units; canonically equivalent forms do not count as the same.
        const std::optional<std::string> second =
            literalInsertStateValue(valueReader(expected, retained), retained, target);
        if (!second || *second != *first)
            return std::nullopt;
        if (processStartIdentity(pid) != start)
            return std::nullopt;
        return LiteralInsertState{*first, range->location(), range->length()};
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tovik::automation
