#pragma once

#include <cstdint>

#include "Platform/Core/UUID.hpp"

namespace ulmark {

// The observer centre's proof that a key's notification is registered natively: which add
// registered it, in which process generation. Void for any other generation.
struct NativeRegistrationState {
    platform::UUID operationID;
    std::uint64_t processGeneration = 0;
    friend bool operator==(const NativeRegistrationState&, const NativeRegistrationState&) = default;
};

} // namespace ulmark
