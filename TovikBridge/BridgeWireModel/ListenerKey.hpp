#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"

namespace tovik::bridge::detail {

// The listener's Ed25519 key from its raw bytes; anything but 32 bytes throws
// invalidListenerAttestation. A signature of another length than 64 bytes later simply does
// not verify.
platform::crypto::Ed25519PublicKey listenerKey(const platform::Bytes& publicKey);

} // namespace tovik::bridge::detail
