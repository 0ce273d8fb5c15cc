#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik {

namespace {

using Outcome = DesktopActionOutcome;

// The wire discriminator of a dispatch state.
#define TOVIK_DISPATCH_KIND_CASES(X) X(none, "none") X(dispatched, "dispatched") X(mayHaveDispatched, "may_have_dispatched")
PLATFORM_ENUM(DispatchStateKind, TOVIK_DISPATCH_KIND_CASES)
#undef TOVIK_DISPATCH_KIND_CASES

constexpr std::string_view kState = "state";
constexpr std::string_view kEffect = "effect";
constexpr std::string_view kRoute = "route";
constexpr std::string_view kDeliveryMechanism = "delivery_mechanism";
constexpr std::string_view kDeliveryMode = "delivery_mode";
constexpr std::string_view kEvidence = "evidence";
constexpr std::string_view kDispatchState = "dispatch_state";
constexpr std::string_view kDispatchedUnitCount = "dispatched_unit_count";
constexpr std::string_view kRetrySafety = "retry_safety";
constexpr std::string_view kEscalation = "escalation";
constexpr std::string_view kRefusalReason = "refusal_reason";

constexpr const char* kUnitCountMustBePositive = "A dispatched unit count must be positive";

Outcome::Effect effectOf(Outcome::State state) {
    switch (state) {
    case Outcome::State::confirmedChange:
    case Outcome::State::confirmedNoChange:
        return Outcome::Effect::confirmed;
    case Outcome::State::partial:
        return Outcome::Effect::partial;
    case Outcome::State::dispatchedUnverified:
    case Outcome::State::indeterminate:
        return Outcome::Effect::unverifiable;
    case Outcome::State::suspectedNoop:
        return Outcome::Effect::suspectedNoop;
    case Outcome::State::refused:
        return Outcome::Effect::refused;
    }
    PLATFORM_PRECONDITION(false, "unknown desktop action state");
}

// The narrow evidence enumerations share their raw strings with `Evidence`.
template <typename Narrow>
Outcome::Evidence widened(Narrow evidence) {
    const std::optional<Outcome::Evidence> wide = platform::fromRawValue<Outcome::Evidence>(platform::rawValue(evidence));
    PLATFORM_PRECONDITION(wide.has_value(), "narrow evidence without a matching evidence case");
    return *wide;
}

DispatchStateKind kindOf(const Outcome::DispatchState& dispatchState) {
    return dispatchState.visit(platform::Overloaded{
        [](const Outcome::DispatchState::Dispatched&) { return DispatchStateKind::dispatched; },
        [](const Outcome::DispatchState::MayHaveDispatched&) { return DispatchStateKind::mayHaveDispatched; },
        [](const Outcome::DispatchState::None&) { return DispatchStateKind::none; },
    });
}

} // namespace

// Delivery

void Outcome::Delivery::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("mechanism", mechanism);
    object.encode("mode", mode);
}

Outcome::Delivery Outcome::Delivery::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    Delivery delivery;
    delivery.mechanism = object.decode<Mechanism>("mechanism");
    delivery.mode = object.decode<Mode>("mode");
    return delivery;
}

// DispatchUnitCount

void Outcome::DispatchUnitCount::encode(platform::json::Encoder& encoder) const { encoder.encode(rawValue_); }

Outcome::DispatchUnitCount Outcome::DispatchUnitCount::decode(const platform::json::Decoder& decoder) {
    const auto count = make(decoder.decode<std::int64_t>());
    if (!count) decoder.corrupted(kUnitCountMustBePositive);
    return *count;
}

// DispatchState

std::optional<Outcome::DispatchUnitCount> Outcome::DispatchState::unitCount() const {
    return visit(platform::Overloaded{
        [](const Dispatched& state) { return state.unitCount; },
        [](const MayHaveDispatched& state) { return state.unitCount; },
        [](const None&) { return std::optional<DispatchUnitCount>(); },
    });
}

// Outcome

Outcome::DesktopActionOutcome(State state, Route route, std::optional<Delivery> delivery, Evidence evidence,
                              DispatchState dispatchState, RetrySafety retrySafety, Escalation escalation,
                              std::optional<RefusalReason> refusalReason)
    : state_(state),
      route_(route),
      delivery_(delivery),
      evidence_(evidence),
      dispatchState_(std::move(dispatchState)),
      retrySafety_(retrySafety),
      escalation_(escalation),
      refusalReason_(refusalReason) {
    // Every path here (factories, transforms, the reader after its own check) must already
    // honour the table; an outcome that breaks it would be signed and acted on as if it held.
    PLATFORM_PRECONDITION(agreesWithStateTable(state_, delivery_, evidence_, dispatchState_, retrySafety_,
                                               escalation_, refusalReason_),
                          "desktop action outcome fields disagree with the state table");
}

Outcome::Escalation Outcome::refusalEscalation(RefusalReason reason) {
    switch (reason) {
    case RefusalReason::invalidRequest:
        return Escalation::correctRequest;
    case RefusalReason::permissionDenied:
        return Escalation::grantPermission;
    case RefusalReason::targetUnavailable:
        return Escalation::refreshTarget;
    case RefusalReason::transportSessionUnavailable:
        return Escalation::reconnectSession;
    case RefusalReason::requestCancelled:
        return Escalation::none;
    case RefusalReason::runtimeIncompatible:
        return Escalation::updateRuntime;
    case RefusalReason::foregroundConsentRequired:
        return Escalation::correctRequest;
    case RefusalReason::operationUnsupported:
        return Escalation::correctRequest;
    }
    PLATFORM_PRECONDITION(false, "unknown refusal reason");
}

bool Outcome::agreesWithStateTable(State state, const std::optional<Delivery>& delivery, Evidence evidence,
                                   const DispatchState& dispatchState, RetrySafety retrySafety,
                                   Escalation escalation, std::optional<RefusalReason> refusalReason) {
    const bool dispatched = dispatchState.is<DispatchState::Dispatched>();
    const bool none = dispatchState.is<DispatchState::None>();
    switch (state) {
    case State::confirmedChange:
        return delivery && evidence == Evidence::verifiedChange && dispatched &&
               retrySafety == RetrySafety::notApplicable && escalation == Escalation::none && !refusalReason;
    case State::confirmedNoChange:
        return !delivery && evidence == Evidence::verifiedNoChange && none &&
               retrySafety == RetrySafety::notApplicable && escalation == Escalation::none && !refusalReason;
    case State::partial:
        return delivery && evidence == Evidence::primaryChangeVerifiedCleanupFailed && dispatched &&
               retrySafety == RetrySafety::unsafe && escalation == Escalation::recoverSideEffect && !refusalReason;
    case State::dispatchedUnverified:
        return delivery && (evidence == Evidence::deliveryAccepted || evidence == Evidence::operationStillRunning) &&
               dispatched && retrySafety == RetrySafety::unsafe && escalation == Escalation::observeBeforeRetry &&
               !refusalReason;
    case State::suspectedNoop:
        return delivery && evidence == Evidence::observedNoChange && dispatched && retrySafety == RetrySafety::safe &&
               escalation == Escalation::refreshTarget && !refusalReason;
    case State::refused:
        return !delivery && evidence == Evidence::requestRefused && none && retrySafety == RetrySafety::safe &&
               refusalReason && escalation == refusalEscalation(*refusalReason);
    case State::indeterminate:
        return (evidence == Evidence::responseLost || evidence == Evidence::completionUnknown) &&
               dispatchState.is<DispatchState::MayHaveDispatched>() && retrySafety == RetrySafety::unsafe &&
               escalation == Escalation::observeBeforeRetry && !refusalReason;
    }
    return false;
}

Outcome Outcome::refused(Route route, RefusalReason reason) {
    return Outcome(State::refused, route, std::nullopt, Evidence::requestRefused, DispatchState::none(),
                   RetrySafety::safe, refusalEscalation(reason), reason);
}

Outcome Outcome::confirmedChange(Route route, Delivery delivery, std::optional<DispatchUnitCount> unitCount) {
    return Outcome(State::confirmedChange, route, delivery, Evidence::verifiedChange,
                   DispatchState::dispatched(unitCount), RetrySafety::notApplicable, Escalation::none, std::nullopt);
}

Outcome Outcome::confirmedNoChange(Route route) {
    return Outcome(State::confirmedNoChange, route, std::nullopt, Evidence::verifiedNoChange, DispatchState::none(),
                   RetrySafety::notApplicable, Escalation::none, std::nullopt);
}

Outcome Outcome::partial(Route route, Delivery delivery, std::optional<DispatchUnitCount> unitCount) {
    return Outcome(State::partial, route, delivery, Evidence::primaryChangeVerifiedCleanupFailed,
                   DispatchState::dispatched(unitCount), RetrySafety::unsafe, Escalation::recoverSideEffect,
                   std::nullopt);
}

Outcome Outcome::dispatchedUnverified(Route route, Delivery delivery, DispatchedUnverifiedEvidence evidence,
                                      std::optional<DispatchUnitCount> unitCount) {
    return Outcome(State::dispatchedUnverified, route, delivery, widened(evidence),
                   DispatchState::dispatched(unitCount), RetrySafety::unsafe, Escalation::observeBeforeRetry,
                   std::nullopt);
}

Outcome Outcome::suspectedNoop(Route route, Delivery delivery, std::optional<DispatchUnitCount> unitCount) {
    return Outcome(State::suspectedNoop, route, delivery, Evidence::observedNoChange,
                   DispatchState::dispatched(unitCount), RetrySafety::safe, Escalation::refreshTarget, std::nullopt);
}

Outcome Outcome::indeterminate(Route route, std::optional<Delivery> delivery, IndeterminateEvidence evidence,
                               std::optional<DispatchUnitCount> unitCount) {
    return Outcome(State::indeterminate, route, delivery, widened(evidence),
                   DispatchState::mayHaveDispatched(unitCount), RetrySafety::unsafe, Escalation::observeBeforeRetry,
                   std::nullopt);
}

Outcome::Effect Outcome::effect() const { return effectOf(state_); }

Outcome Outcome::routed(Route to) const {
    Outcome result = *this;
    result.route_ = to;
    return result;
}

void Outcome::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode(kState, state_);
    object.encode(kEffect, effect());
    object.encode(kRoute, route_);
    if (delivery_) {
        object.encode(kDeliveryMechanism, delivery_->mechanism);
        object.encode(kDeliveryMode, delivery_->mode);
    }
    object.encode(kEvidence, evidence_);
    object.encode(kDispatchState, kindOf(dispatchState_));
    object.encodeIfPresent(kDispatchedUnitCount, dispatchState_.unitCount());
    object.encode(kRetrySafety, retrySafety_);
    object.encode(kEscalation, escalation_);
    object.encodeIfPresent(kRefusalReason, refusalReason_);
}

Outcome Outcome::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();

    const auto state = object.decode<State>(kState);
    const auto effect = object.decode<Effect>(kEffect);
    const auto route = object.decode<Route>(kRoute);

    const auto mechanism = object.decodeIfPresent<Delivery::Mechanism>(kDeliveryMechanism);
    const auto mode = object.decodeIfPresent<Delivery::Mode>(kDeliveryMode);
    constexpr const char* kDeliveryTogether = "Delivery mechanism and mode must be encoded together";
    if (!mechanism && mode) object.corrupted(kDeliveryMechanism, kDeliveryTogether);
    if (mechanism && !mode) object.corrupted(kDeliveryMode, kDeliveryTogether);
    std::optional<Delivery> delivery;
    if (mechanism && mode) delivery = Delivery{*mechanism, *mode};

    const auto evidence = object.decode<Evidence>(kEvidence);
    const auto kind = object.decode<DispatchStateKind>(kDispatchState);
    const auto rawCount = object.decodeIfPresent<std::int64_t>(kDispatchedUnitCount);

    std::optional<DispatchUnitCount> count;
    if (rawCount) {
        count = DispatchUnitCount::make(*rawCount);
        if (!count) object.corrupted(kDispatchedUnitCount, kUnitCountMustBePositive);
        if (kind == DispatchStateKind::none) {
            object.corrupted(kDispatchedUnitCount, "A non-dispatched action cannot have a unit count");
        }
    }
    const DispatchState dispatchState = [&] {
        switch (kind) {
        case DispatchStateKind::none:
            return DispatchState::none();
        case DispatchStateKind::dispatched:
            return DispatchState::dispatched(count);
        case DispatchStateKind::mayHaveDispatched:
            return DispatchState::mayHaveDispatched(count);
        }
        PLATFORM_PRECONDITION(false, "unknown dispatch state kind");
    }();

    const auto retrySafety = object.decode<RetrySafety>(kRetrySafety);
    const auto escalation = object.decode<Escalation>(kEscalation);
    const auto refusalReason = object.decodeIfPresent<RefusalReason>(kRefusalReason);

    if (effect != effectOf(state)) object.corrupted(kEffect, "Effect does not match desktop action state");
    if (!agreesWithStateTable(state, delivery, evidence, dispatchState, retrySafety, escalation, refusalReason)) {
        object.corrupted(kState, "Desktop action fields are inconsistent with state " +
                                     std::string(platform::rawValue(state)));
    }
    return Outcome(state, route, delivery, evidence, dispatchState, retrySafety, escalation, refusalReason);
}

} // namespace tovik
