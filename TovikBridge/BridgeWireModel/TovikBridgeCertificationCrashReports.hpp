#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"

// What the monitor seal's crash evidence and the crash inventory pair share about one list of
// crash reports: the entry's JSON form (one closed key set, each record with its own
// description) and the rules a well-formed inventory obeys. `Entry` is any record with `name`,
// `size`, `modifiedAtUnixMilliseconds` and `sha256`.
namespace tovik::bridge::TovikBridgeCertificationCrashReports {

inline constexpr std::int64_t reportMaximumBytes = 67'108'864;
inline constexpr std::int64_t inventoryMaximumBytes = 268'435'456;
inline constexpr std::int64_t inventoryMaximumCount = 256;
inline constexpr std::int64_t largestSafeInteger = 9'007'199'254'740'991;

// 1 to 255 bytes of ASCII letters, digits, full stops, underscores and hyphens: a report name,
// and equally a report-name prefix.
bool isReportName(std::string_view name);

// `total + size`, stopping at either end of the signed range instead of wrapping, so that a
// negative size cannot pull an oversized total back under the limit.
std::int64_t saturatingSizeSum(std::int64_t total, std::int64_t size);

template <typename Entry> void encodeEntry(const Entry& entry, platform::json::Encoder& encoder) {
    auto object = encoder.object();
    object.encode("name", entry.name);
    object.encode("size", entry.size);
    object.encode("modifiedAtUnixMilliseconds", entry.modifiedAtUnixMilliseconds);
    object.encode("sha256", entry.sha256);
}

template <typename Entry>
Entry decodeEntry(const platform::json::Decoder& decoder, std::string_view description) {
    TovikBridgeClosedPayload::requireExactKeys<TovikBridgeCertificationCoding::CrashEntryKeys>(decoder,
                                                                                               description);
    const auto object = decoder.object();
    Entry result;
    result.name = object.decode<std::string>("name");
    result.size = object.decode<std::int64_t>("size");
    result.modifiedAtUnixMilliseconds = object.decode<std::int64_t>("modifiedAtUnixMilliseconds");
    result.sha256 = object.decode<std::string>("sha256");
    return result;
}

// At most 256 entries of at most 256 MiB together, named in strictly ascending order, each a
// report of at most 64 MiB with a safe modification time, a lower-case SHA-256 and a name that
// begins with one of `prefixes`.
template <typename Entry>
bool isWellFormedInventory(const std::vector<Entry>& entries, const std::vector<std::string>& prefixes) {
    std::int64_t total = 0;
    for (const Entry& entry : entries)
        total = saturatingSizeSum(total, entry.size);
    if (entries.size() > static_cast<std::size_t>(inventoryMaximumCount) || total > inventoryMaximumBytes)
        return false;
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (!(entries[index - 1].name < entries[index].name))
            return false;
    }
    return std::all_of(entries.begin(), entries.end(), [&prefixes](const Entry& entry) {
        return isReportName(entry.name) && entry.size >= 0 && entry.size <= reportMaximumBytes &&
               entry.modifiedAtUnixMilliseconds >= 1 &&
               entry.modifiedAtUnixMilliseconds <= largestSafeInteger &&
               TovikBridgeCertificationValidation::isLowerHex(entry.sha256, 64) &&
               std::any_of(prefixes.begin(), prefixes.end(),
                           [&entry](const std::string& prefix) { return entry.name.starts_with(prefix); });
    });
}

} // namespace tovik::bridge::TovikBridgeCertificationCrashReports
