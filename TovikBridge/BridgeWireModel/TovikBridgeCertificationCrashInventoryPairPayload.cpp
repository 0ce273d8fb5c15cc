#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashInventoryPairPayload.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashReports.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using CrashInventoryPair = TovikBridgeCertificationCrashInventoryPairPayload;

namespace {

namespace pairCrashReports = TovikBridgeCertificationCrashReports;
namespace pairValidation = TovikBridgeCertificationValidation;

// clang-format off
#define TOVIK_CRASH_INVENTORY_PAIR_KEYS(X) \
    X(schemaVersion, "schemaVersion")      \
    X(captureID, "captureID")              \
    X(source, "source")                    \
    X(before, "before")                    \
    X(after, "after")                      \
    X(result, "result")
PLATFORM_ENUM(CrashInventoryPairKeys, TOVIK_CRASH_INVENTORY_PAIR_KEYS)
#undef TOVIK_CRASH_INVENTORY_PAIR_KEYS

#define TOVIK_CRASH_INVENTORY_SOURCE_KEYS(X)            \
    X(sourceCommit, "sourceCommit")                     \
    X(executableSHA256, "executableSHA256")             \
    X(catalogVersion, "catalogVersion")                 \
    X(monitorContractVersion, "monitorContractVersion") \
    X(catalogSHA256, "catalogSHA256")                   \
    X(scanDomain, "scanDomain")                         \
    X(crashReportPrefixes, "crashReportPrefixes")
PLATFORM_ENUM(CrashInventorySourceKeys, TOVIK_CRASH_INVENTORY_SOURCE_KEYS)
#undef TOVIK_CRASH_INVENTORY_SOURCE_KEYS

#define TOVIK_CRASH_INVENTORY_INVENTORY_KEYS(X)                             \
    X(role, "role")                                                         \
    X(hostUUID, "hostUUID")                                                 \
    X(hostname, "hostname")                                                 \
    X(entries, "entries")                                                   \
    X(scanCount, "scanCount")                                               \
    X(quietPeriodMilliseconds, "quietPeriodMilliseconds")                   \
    X(captureStartedAtUnixMilliseconds, "captureStartedAtUnixMilliseconds") \
    X(captureCompletedAtUnixMilliseconds, "captureCompletedAtUnixMilliseconds")
PLATFORM_ENUM(CrashInventoryInventoryKeys, TOVIK_CRASH_INVENTORY_INVENTORY_KEYS)
#undef TOVIK_CRASH_INVENTORY_INVENTORY_KEYS

#define TOVIK_CRASH_INVENTORY_RESULT_KEYS(X) \
    X(passed, "passed")                      \
    X(added, "added")                        \
    X(changed, "changed")                    \
    X(removed, "removed")
PLATFORM_ENUM(CrashInventoryResultKeys, TOVIK_CRASH_INVENTORY_RESULT_KEYS)
#undef TOVIK_CRASH_INVENTORY_RESULT_KEYS
// clang-format on

[[noreturn]] void refuseCrashInventoryPair(const char* group) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(group);
}

bool isCrashInventoryBeforeRoleFor(CrashInventoryPair::Role before, CrashInventoryPair::Role after) {
    using Role = CrashInventoryPair::Role;
    switch (before) {
    case Role::matrixBefore:
        return after == Role::matrixAfter;
    case Role::alertBefore:
        return after == Role::alertAfter;
    case Role::heldPointerBefore:
        return after == Role::heldPointerAfter;
    case Role::matrixAfter:
    case Role::alertAfter:
    case Role::heldPointerAfter:
        return false;
    }
    return false;
}

} // namespace

void CrashInventoryPair::validate(const TovikBridgeCertificationPayloadValidationContext& context) const {
    using platform::text::canonicallyEquals;
    const auto& prefixes = source.crashReportPrefixes;
    const std::set<std::string> distinctPrefixes(prefixes.begin(), prefixes.end());
    const bool sourceValid =
        schemaVersion == 4 && canonicallyEquals(captureID, context.request.executionNonce) &&
        pairValidation::isSafeIdentifier(captureID, 64) &&
        canonicallyEquals(source.sourceCommit, context.producer.sourceCommit) &&
        canonicallyEquals(source.executableSHA256, context.producer.executableSHA256) &&
        pairValidation::isLowerHex(source.sourceCommit, 40) &&
        pairValidation::isLowerHex(source.executableSHA256, 64) && source.catalogVersion == 2 &&
        source.monitorContractVersion == 1 && pairValidation::isLowerHex(source.catalogSHA256, 64) &&
        !prefixes.empty() && prefixes.size() <= 32 && distinctPrefixes.size() == prefixes.size() &&
        std::all_of(prefixes.begin(), prefixes.end(),
                    [](const std::string& prefix) { return pairCrashReports::isReportName(prefix); });
    if (!sourceValid)
        refuseCrashInventoryPair("certification crash inventory source metadata");

    if (!isWellFormedInventory(before, prefixes) || !isWellFormedInventory(after, prefixes))
        refuseCrashInventoryPair("certification crash inventory inventory fields");

    const bool ordered = isCrashInventoryBeforeRoleFor(before.role, after.role) &&
                         canonicallyEquals(before.hostUUID, after.hostUUID) &&
                         canonicallyEquals(before.hostname, after.hostname) &&
                         after.captureStartedAtUnixMilliseconds >= before.captureCompletedAtUnixMilliseconds;
    if (!ordered)
        refuseCrashInventoryPair("certification crash inventory ordered inventory pair");

    const Result derived = derivedResult(before.entries, after.entries);
    const bool nothingChanged = result.added.empty() && result.changed.empty() && result.removed.empty();
    if (result.added != derived.added || result.changed != derived.changed ||
        result.removed != derived.removed || result.passed != nothingChanged)
        refuseCrashInventoryPair("certification crash inventory derived delta");
}

CrashInventoryPair::Result CrashInventoryPair::derivedResult(const std::vector<Entry>& before,
                                                             const std::vector<Entry>& after) {
    std::map<std::string, const Entry*, std::less<>> beforeByName;
    std::map<std::string, const Entry*, std::less<>> afterByName;
    for (const Entry& entry : before)
        beforeByName.emplace(entry.name, &entry);
    for (const Entry& entry : after)
        afterByName.emplace(entry.name, &entry);
    Result derived;
    for (const Entry& entry : after) {
        const auto found = beforeByName.find(entry.name);
        if (found == beforeByName.end())
            derived.added.push_back(entry);
        else if (!(*found->second == entry))
            derived.changed.push_back(entry);
    }
    for (const Entry& entry : before) {
        if (!afterByName.contains(entry.name))
            derived.removed.push_back(entry);
    }
    derived.passed = derived.added.empty() && derived.changed.empty() && derived.removed.empty();
    return derived;
}

bool CrashInventoryPair::isCanonicalHostUUID(std::string_view text) {
    if (text != platform::text::uppercased(text))
        return false;
    const auto parsed = platform::UUID::make(text);
    return parsed && parsed->uuidString() == text;
}

bool CrashInventoryPair::isHostname(std::string_view text) {
    const auto isLetterOrDigit = [](char character) {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9');
    };
    return !text.empty() && text.size() <= 253 && isLetterOrDigit(text.front()) &&
           std::all_of(text.begin(), text.end(), [&isLetterOrDigit](char character) {
               return isLetterOrDigit(character) || character == '-' || character == '.';
           });
}

bool CrashInventoryPair::isWellFormedInventory(const Inventory& inventory,
                                               const std::vector<std::string>& prefixes) {
    constexpr std::int64_t largest = pairCrashReports::largestSafeInteger;
    const std::int64_t started = inventory.captureStartedAtUnixMilliseconds;
    const std::int64_t completed = inventory.captureCompletedAtUnixMilliseconds;
    // Both ends lie in 1…2^53−1 before the duration is taken, so the subtraction cannot overflow.
    const bool timesValid =
        started >= 1 && started <= largest && completed >= started && completed <= largest &&
        completed - started >= inventory.quietPeriodMilliseconds && completed - started <= 5000;
    return isCanonicalHostUUID(inventory.hostUUID) && isHostname(inventory.hostname) &&
           inventory.scanCount >= 2 && inventory.scanCount <= largest &&
           inventory.quietPeriodMilliseconds >= 1000 && inventory.quietPeriodMilliseconds <= 5000 &&
           timesValid && pairCrashReports::isWellFormedInventory(inventory.entries, prefixes);
}

void CrashInventoryPair::Source::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("sourceCommit", sourceCommit);
    object.encode("executableSHA256", executableSHA256);
    object.encode("catalogVersion", catalogVersion);
    object.encode("monitorContractVersion", monitorContractVersion);
    object.encode("catalogSHA256", catalogSHA256);
    object.encode("scanDomain", scanDomain);
    object.encode("crashReportPrefixes", crashReportPrefixes);
}

CrashInventoryPair::Source CrashInventoryPair::Source::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CrashInventorySourceKeys>(decoder, "Crash inventory source");
    const auto object = decoder.object();
    Source result;
    result.sourceCommit = object.decode<std::string>("sourceCommit");
    result.executableSHA256 = object.decode<std::string>("executableSHA256");
    result.catalogVersion = object.decode<std::int64_t>("catalogVersion");
    result.monitorContractVersion = object.decode<std::int64_t>("monitorContractVersion");
    result.catalogSHA256 = object.decode<std::string>("catalogSHA256");
    result.scanDomain = object.decode<ScanDomain>("scanDomain");
    result.crashReportPrefixes = object.decode<std::vector<std::string>>("crashReportPrefixes");
    return result;
}

void CrashInventoryPair::Entry::encode(json::Encoder& encoder) const {
    pairCrashReports::encodeEntry(*this, encoder);
}

CrashInventoryPair::Entry CrashInventoryPair::Entry::decode(const json::Decoder& decoder) {
    return pairCrashReports::decodeEntry<Entry>(decoder, "Crash inventory entry");
}

void CrashInventoryPair::Inventory::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("role", role);
    object.encode("hostUUID", hostUUID);
    object.encode("hostname", hostname);
    object.encode("entries", entries);
    object.encode("scanCount", scanCount);
    object.encode("quietPeriodMilliseconds", quietPeriodMilliseconds);
    object.encode("captureStartedAtUnixMilliseconds", captureStartedAtUnixMilliseconds);
    object.encode("captureCompletedAtUnixMilliseconds", captureCompletedAtUnixMilliseconds);
}

CrashInventoryPair::Inventory CrashInventoryPair::Inventory::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CrashInventoryInventoryKeys>(decoder, "Crash inventory");
    const auto object = decoder.object();
    Inventory result;
    result.role = object.decode<Role>("role");
    result.hostUUID = object.decode<std::string>("hostUUID");
    result.hostname = object.decode<std::string>("hostname");
    result.entries = object.decode<std::vector<Entry>>("entries");
    result.scanCount = object.decode<std::int64_t>("scanCount");
    result.quietPeriodMilliseconds = object.decode<std::int64_t>("quietPeriodMilliseconds");
    result.captureStartedAtUnixMilliseconds = object.decode<std::int64_t>("captureStartedAtUnixMilliseconds");
    result.captureCompletedAtUnixMilliseconds =
        object.decode<std::int64_t>("captureCompletedAtUnixMilliseconds");
    return result;
}

void CrashInventoryPair::Result::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("passed", passed);
    object.encode("added", added);
    object.encode("changed", changed);
    object.encode("removed", removed);
}

CrashInventoryPair::Result CrashInventoryPair::Result::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CrashInventoryResultKeys>(decoder, "Crash inventory result");
    const auto object = decoder.object();
    Result result;
    result.passed = object.decode<bool>("passed");
    result.added = object.decode<std::vector<Entry>>("added");
    result.changed = object.decode<std::vector<Entry>>("changed");
    result.removed = object.decode<std::vector<Entry>>("removed");
    return result;
}

void CrashInventoryPair::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("captureID", captureID);
    object.encode("source", source);
    object.encode("before", before);
    object.encode("after", after);
    object.encode("result", result);
}

CrashInventoryPair CrashInventoryPair::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CrashInventoryPairKeys>(decoder, "Crash inventory pair");
    const auto object = decoder.object();
    CrashInventoryPair payload;
    payload.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    payload.captureID = object.decode<std::string>("captureID");
    payload.source = object.decode<Source>("source");
    payload.before = object.decode<Inventory>("before");
    payload.after = object.decode<Inventory>("after");
    payload.result = object.decode<Result>("result");
    return payload;
}

} // namespace tovik::bridge
