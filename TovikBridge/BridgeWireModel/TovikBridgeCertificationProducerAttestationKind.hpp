#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::bridge {

// Which piece of certification evidence a producer is asked for.
#define TOVIK_CERTIFICATION_PRODUCER_ATTESTATION_KIND_CASES(X)                                               \
    X(crashInventoryPair, "crash_inventory_pair")                                                            \
    X(monitorSeal, "monitor_seal") X(observerSemantic, "observer_semantic")
PLATFORM_ENUM(TovikBridgeCertificationProducerAttestationKind,
              TOVIK_CERTIFICATION_PRODUCER_ATTESTATION_KIND_CASES)
#undef TOVIK_CERTIFICATION_PRODUCER_ATTESTATION_KIND_CASES

} // namespace tovik::bridge
