/*
 * Exchanges the overriding user id on construction, keeps the one displaced, and exchanges it back
 * on destruction.
 */
#include "Platform/Testing/ScopedRealUserID.hpp"

#include "Platform/Core/RealUserID.hpp"

namespace platform::testing {

ScopedRealUserID::ScopedRealUserID(std::uint32_t uid) : previous_(detail::exchangeRealUserIDStandIn(uid)) {}

ScopedRealUserID::~ScopedRealUserID() { detail::exchangeRealUserIDStandIn(previous_); }

} // namespace platform::testing
