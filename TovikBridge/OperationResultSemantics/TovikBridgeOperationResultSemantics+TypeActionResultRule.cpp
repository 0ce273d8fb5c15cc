#include <algorithm>

#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+TypedResponseRules.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

using Mechanism = DesktopActionOutcome::Delivery::Mechanism;
using DispatchState = DesktopActionOutcome::DispatchState;

// Which kinds of delivery the outcome admits, and the units it reports.
struct ReportedDispatch {
    bool eventsAllowed;
    bool accessibilityAllowed;
    std::int64_t units;
};

std::optional<ReportedDispatch> reportedDispatch(const DesktopActionOutcome& outcome) {
    const DispatchState& state = outcome.dispatchState();
    if (const auto* dispatched = state.as<DispatchState::Dispatched>()) {
        if (!outcome.delivery() || !dispatched->unitCount)
            return std::nullopt;
        const std::int64_t units = dispatched->unitCount->rawValue();
        switch (outcome.delivery()->mechanism) {
        case Mechanism::composite:
            return ReportedDispatch{true, true, units};
        case Mechanism::accessibilityValue:
            return ReportedDispatch{false, true, units};
        case Mechanism::processTargetedEvents:
        case Mechanism::windowTargetedEvents:
        case Mechanism::globalEvents:
            return ReportedDispatch{true, false, units};
        case Mechanism::accessibilityAction:
        case Mechanism::clipboardTransaction:
        case Mechanism::nativeFramework:
        case Mechanism::browserProtocol:
        case Mechanism::capturePipeline:
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (state.is<DispatchState::None>() &&
        outcome.state() == DesktopActionOutcome::State::confirmedNoChange && !outcome.delivery()) {
        return ReportedDispatch{false, false, 0};
    }
    return std::nullopt;
}

} // namespace

// The search tries every number i of flexible clears sent as events and, when the special key
// presses are reported, every number j of flexible special keys sent as events; both are
// bounded by the request's own counts, whatever the response reports.
bool TypeActionResultRule::accepts(std::int64_t keyPresses, std::optional<std::int64_t> specialKeyPresses,
                                   const DesktopActionOutcome& outcome) const {
    if (outcome.state() == DesktopActionOutcome::State::confirmedChange && !allowsConfirmedChange)
        return false;
    const std::optional<ReportedDispatch> dispatch = reportedDispatch(outcome);
    if (!dispatch)
        return false;
    const bool events = dispatch->eventsAllowed;
    const bool accessibility = dispatch->accessibilityAllowed;

    const std::int64_t k = keyPresses;
    const std::int64_t FT = fixedTextEventKeyPresses;
    const std::int64_t FS = fixedSpecialEventKeyPresses;
    const std::int64_t D = fixedEventDispatchUnits;
    const std::int64_t v = flexibleTextAccessibilityUnits;
    const std::int64_t w = flexibleSpecialAccessibilityUnits;
    const std::int64_t H = noChangeCapableAccessibilityKeys;
    const std::int64_t E = flexibleClearCount;
    const std::int64_t G = additionalAccessibilityUnits;
    // A negative count explains nothing, and refusing it here keeps every difference below
    // inside the integer range.
    if (k < 0)
        return false;

    const std::int64_t C = v + w;
    const std::int64_t count = dispatch->units - (C + D + E + G);

    for (std::int64_t i = 0; i <= E; ++i) {
        const std::int64_t extra = count - i;
        if (extra < 0 || extra > H)
            continue;
        const bool noClearByEvents = i == 0;

        if (!specialKeyPresses) {
            const std::int64_t P = k - FT - FS - 2 * i;
            if (P < 0)
                continue;
            const bool need = (D > 0 || P > 0) ? events : (events != noClearByEvents);
            if (!need)
                continue;
            const std::int64_t Q = P - extra;
            bool allEvents = false;
            std::int64_t R = 0;
            if (Q >= 0) {
                const std::int64_t I = std::min(P, C);
                if (I < Q)
                    continue;
                allEvents = G <= 0 && i >= E && P >= C && extra + I - P == 0;
                R = I - Q;
            } else if (P >= C) {
                allEvents = G <= 0 && i >= E && extra + C - P == 0;
                R = C;
            } else {
                allEvents = false;
                R = P;
            }
            if ((allEvents && (!accessibility || R >= 1)) || (!allEvents && accessibility))
                return true;
            continue;
        }

        const std::int64_t s = *specialKeyPresses;
        if (s < 0 || k < s)
            continue;
        const std::int64_t N = k - s - FT;
        if (N < 0 || N > v)
            continue;
        const std::int64_t P = s - FS - 2 * i;
        if (P < 0)
            continue;
        const std::int64_t lo = std::max<std::int64_t>(P - extra, 0);
        const std::int64_t hi = std::min(P, w);
        for (std::int64_t j = lo; j <= hi; ++j) {
            const std::int64_t r = P - j;
            const bool accessibilityUsed = G > 0 || i < E || N < v || j < w;
            const bool eventsUsed = D > 0 || N != 0 || j != 0 || r > 0;
            bool accepted = false;
            if (accessibilityUsed && eventsUsed) {
                accepted = events && accessibility;
            } else if (accessibilityUsed) {
                accepted = accessibility && events != noClearByEvents;
            } else if (eventsUsed) {
                accepted = events && accessibility == (r < extra);
            } else {
                accepted = events != noClearByEvents && accessibility == (r < extra);
            }
            if (accepted)
                return true;
        }
    }
    return false;
}

bool TypeActionResultRule::isDeterministicClearLiteral(const std::vector<TypeAction>& actions) {
    if (actions.empty() || !actions.front().isClear())
        return false;
    return std::all_of(actions.begin() + 1, actions.end(), [](const TypeAction& action) {
        const auto* text = action.as<TypeAction::Text>();
        return text != nullptr && !platform::text::containsControlCharacter(text->text);
    });
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
