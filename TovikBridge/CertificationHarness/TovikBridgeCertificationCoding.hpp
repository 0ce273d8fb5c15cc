#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

// What the certification records share in their JSON form: the key sets that several records
// have in common (one closed-key check each, every caller with its own description) and the
// unsigned 64-bit values that travel as canonical decimal text.
namespace tovik::bridge::TovikBridgeCertificationCoding {

// A process generation with its code-signature hash: the producer expectation and the monitor
// seal's process identity.
#define TOVIK_CERTIFICATION_PROCESS_IDENTITY_KEYS(X)                                                         \
    X(processIdentifier, "processIdentifier")                                                                \
    X(processStartIdentity, "processStartIdentity") X(codeSignatureHash, "codeSignatureHash")
PLATFORM_ENUM(ProcessIdentityKeys, TOVIK_CERTIFICATION_PROCESS_IDENTITY_KEYS)
#undef TOVIK_CERTIFICATION_PROCESS_IDENTITY_KEYS

// One crash report of an inventory: the monitor seal's crash entry and the crash inventory
// pair's entry.
#define TOVIK_CERTIFICATION_CRASH_ENTRY_KEYS(X)                                                              \
    X(name, "name")                                                                                          \
    X(size, "size") X(modifiedAtUnixMilliseconds, "modifiedAtUnixMilliseconds") X(sha256, "sha256")
PLATFORM_ENUM(CrashEntryKeys, TOVIK_CERTIFICATION_CRASH_ENTRY_KEYS)
#undef TOVIK_CERTIFICATION_CRASH_ENTRY_KEYS

// The value under `key`, a JSON string of canonical decimal text; other text fails as
// data-corrupted at that key with the record's own `message`, a JSON number as a type mismatch.
std::uint64_t decodeDecimal(const platform::json::ObjectReader& object, std::string_view key,
                            std::string_view message);

void encodeDecimal(platform::json::ObjectWriter& object, std::string_view key, std::uint64_t value);

} // namespace tovik::bridge::TovikBridgeCertificationCoding
