#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAttestationKind.hpp"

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

// The seven keys a producer challenge shares with the producer's response and the host's
// attestation response, which echo it, followed by `further` keys of the record.
std::set<std::string, std::less<>> challengeEchoKeys(std::initializer_list<std::string_view> further = {});

// The seven echoed fields of any of those records, in their order.
template <typename Record>
void encodeChallengeEcho(platform::json::ObjectWriter& object, const Record& record) {
    object.encode("schemaVersion", record.schemaVersion);
    object.encode("kind", record.kind);
    object.encode("executionNonce", record.executionNonce);
    object.encode("monitorInstanceID", record.monitorInstanceID);
    object.encode("challenge", record.challenge);
    object.encode("listenerInstanceID", record.listenerInstanceID);
    object.encode("listenerPublicKeySHA256", record.listenerPublicKeySHA256);
}

template <typename Record>
void decodeChallengeEcho(const platform::json::ObjectReader& object, Record& record) {
    record.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    record.kind = object.decode<TovikBridgeCertificationProducerAttestationKind>("kind");
    record.executionNonce = object.decode<std::string>("executionNonce");
    record.monitorInstanceID = object.decode<platform::UUID>("monitorInstanceID");
    record.challenge = object.decode<std::string>("challenge");
    record.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    record.listenerPublicKeySHA256 = object.decode<std::string>("listenerPublicKeySHA256");
}

} // namespace tovik::bridge::TovikBridgeCertificationCoding
