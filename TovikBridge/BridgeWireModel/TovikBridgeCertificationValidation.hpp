#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"

// The format predicates every certification record check shares. Pure; lengths in UTF-8 bytes.
namespace tovik::bridge::TovikBridgeCertificationValidation {

// Exactly `count` bytes, each 0-9 or a-f.
bool isLowerHex(std::string_view text, std::int64_t count);
// The identifier's version digit is 4 and its variant one of 8, 9, a, b.
bool isVersion4(const platform::UUID& identifier);
// Starts with "/", holds no NUL, and no component (empty ones kept) is "..".
bool isAbsolutePath(std::string_view path);
// Not empty, at most `maximumBytes` bytes and no NUL.
bool isSafeIdentifier(std::string_view text, std::int64_t maximumBytes);

// The code-signing identifier a producer of `kind` must carry.
std::string_view requiredSigningIdentifier(TovikBridgeCertificationProducerAttestationKind kind);

} // namespace tovik::bridge::TovikBridgeCertificationValidation
