#pragma once

#include "Platform/Core/Enum.hpp"

namespace zef::client {

// The stage of an `action` run in which an error arises; for errors that are not desktop action
// failures it alone decides whether the action may have happened.
// requestValidation: only the request has been looked at. preparation: the host is consulted
// but nothing that changes the desktop was handed to it. handedOver: from the granted lease
// (or, for an action without one, its bridge call) until the reply is built.
#define ZEF_MUTATION_PHASE_CASES(X)                                                                          \
    X(requestValidation, "requestValidation") X(preparation, "preparation") X(handedOver, "handedOver")
PLATFORM_ENUM(MutationPhase, ZEF_MUTATION_PHASE_CASES)
#undef ZEF_MUTATION_PHASE_CASES

} // namespace zef::client
