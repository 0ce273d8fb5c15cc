#pragma once

#include "Platform/Core/Bytes.hpp"

namespace tovik::bridge::detail {

// Whether `signature` is the listener key's Ed25519 signature of `data`. A key that is not a
// raw 32-byte key throws invalidListenerAttestation; a signature of any other length than 64
// bytes simply does not verify.
bool isValidListenerSignature(const platform::Bytes& publicKey, const platform::Bytes& signature,
                              const platform::Bytes& data);

} // namespace tovik::bridge::detail
