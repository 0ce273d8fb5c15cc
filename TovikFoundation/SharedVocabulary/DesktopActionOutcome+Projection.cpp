#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

using Outcome = DesktopActionOutcome;

namespace {
constexpr std::string_view kMutationDispatched = "mutation_dispatched";
constexpr std::string_view kRetrySafe = "retry_safe";
constexpr std::string_view kRequiresFreshObservation = "requires_fresh_observation";
} // namespace

std::optional<Outcome::Delivery::Mechanism> Outcome::Projection::deliveryMechanism() const {
    if (const auto& delivery = outcome_.delivery()) return delivery->mechanism;
    return std::nullopt;
}

std::optional<Outcome::Delivery::Mode> Outcome::Projection::deliveryMode() const {
    if (const auto& delivery = outcome_.delivery()) return delivery->mode;
    return std::nullopt;
}

void Outcome::Projection::encode(platform::json::Encoder& encoder) const {
    outcome_.encode(encoder);
    auto object = encoder.object();
    object.encode(kMutationDispatched, mutationDispatched());
    object.encode(kRetrySafe, retrySafe());
    object.encode(kRequiresFreshObservation, requiresFreshObservation());
}

Outcome::Projection Outcome::Projection::decode(const platform::json::Decoder& decoder) {
    Projection projection(Outcome::decode(decoder));
    const auto object = decoder.object();
    const bool mutationDispatched = object.decode<bool>(kMutationDispatched);
    const bool retrySafe = object.decode<bool>(kRetrySafe);
    const bool requiresFreshObservation = object.decode<bool>(kRequiresFreshObservation);

    constexpr const char* kContradiction = "Compatibility field contradicts the validated desktop action outcome";
    if (mutationDispatched != projection.mutationDispatched()) object.corrupted(kMutationDispatched, kContradiction);
    if (retrySafe != projection.retrySafe()) object.corrupted(kRetrySafe, kContradiction);
    if (requiresFreshObservation != projection.requiresFreshObservation()) {
        object.corrupted(kRequiresFreshObservation, kContradiction);
    }
    return projection;
}

Outcome::Projection Outcome::projection() const { return Projection(*this); }

Outcome::Projection Outcome::preDispatchRefusalProjection(Route route, RefusalReason reason) {
    return refused(route, reason).projection();
}

std::optional<Outcome::Projection> Outcome::preDispatchRefusalProjection(Route route, RefusalReason reason,
                                                                         std::optional<bool> legacyRetrySafe,
                                                                         std::optional<bool> legacyMutationDispatched) {
    if (legacyRetrySafe != true || legacyMutationDispatched != false) return std::nullopt;
    return preDispatchRefusalProjection(route, reason);
}

} // namespace tovik
