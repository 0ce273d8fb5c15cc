// A sealed run leaves no trace: no new crash report under the watched prefixes, and every window
// put back as it was.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/CertificationHarness/TovikBridgeCertificationValidation.hpp"

namespace tovik::bridge {

using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

namespace {

constexpr std::int64_t crashReportMaximumBytes = 67'108'864;
constexpr std::int64_t crashInventoryMaximumBytes = 268'435'456;
constexpr std::int64_t crashSafeTimestamp = 9007199254740991;
constexpr std::string_view finalBoundsSlotSuffix = "-final-bounds";

// 1 to 255 bytes of ASCII letters, digits, full stops, underscores and hyphens.
bool isCrashReportName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && std::all_of(name.begin(), name.end(), [](char character) {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9') || character == '.' || character == '_' ||
               character == '-';
    });
}

bool isFinalBoundsSlotID(std::string_view slot) {
    return !slot.empty() && slot.size() <= 64 && slot.front() != '-' && slot.back() != '-' &&
           std::all_of(slot.begin(), slot.end(),
                       [](char character) {
                           return (character >= 'a' && character <= 'z') ||
                                  (character >= '0' && character <= '9') || character == '-';
                       }) &&
           slot.ends_with(finalBoundsSlotSuffix);
}

template <typename Element> bool isStrictlyAscending(const std::vector<Element>& values) {
    return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

// The total stops at either end of the signed range instead of wrapping: negative sizes are
// refused later, and must not drive the sum below the smallest value first.
std::int64_t clampedCrashSize(std::int64_t total, std::int64_t size) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    if (size > 0 && total > largest - size)
        return largest;
    if (size < 0 && total < smallest - size)
        return smallest;
    return total + size;
}

[[noreturn]] void refuseCrashEvidence(const char* subject) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(subject);
}

} // namespace

void MonitorSeal::validateCrashEvidence(const CrashEvidence& crashEvidence) {
    std::vector<std::string> sortedPrefixes = crashEvidence.prefixes;
    std::sort(sortedPrefixes.begin(), sortedPrefixes.end());
    const bool clean =
        crashEvidence.schemaVersion == 1 && !crashEvidence.prefixes.empty() &&
        crashEvidence.prefixes.size() <= 32 &&
        std::adjacent_find(sortedPrefixes.begin(), sortedPrefixes.end()) == sortedPrefixes.end() &&
        std::all_of(crashEvidence.prefixes.begin(), crashEvidence.prefixes.end(),
                    [](const std::string& prefix) { return isCrashReportName(prefix); }) &&
        crashEvidence.final == crashEvidence.baseline && crashEvidence.newReports.empty();
    if (!clean)
        refuseCrashEvidence("certification monitor seal clean crash evidence");
    validateCrashEntries(crashEvidence.baseline, crashEvidence.prefixes);
    validateCrashEntries(crashEvidence.final, crashEvidence.prefixes);
}

void MonitorSeal::validateCrashEntries(const std::vector<CrashEntry>& entries,
                                       const std::vector<std::string>& prefixes) {
    std::int64_t total = 0;
    for (const CrashEntry& entry : entries)
        total = clampedCrashSize(total, entry.size);
    bool valid = entries.size() <= 256 && total <= crashInventoryMaximumBytes;
    for (std::size_t index = 1; valid && index < entries.size(); ++index) {
        // Ascending, then no name twice.
        valid = entries[index - 1].name <= entries[index].name;
    }
    for (std::size_t index = 1; valid && index < entries.size(); ++index)
        valid = entries[index - 1].name != entries[index].name;
    valid = valid && std::all_of(entries.begin(), entries.end(), [&prefixes](const CrashEntry& entry) {
                return isCrashReportName(entry.name) && entry.size >= 0 &&
                       entry.size <= crashReportMaximumBytes && entry.modifiedAtUnixMilliseconds >= 1 &&
                       entry.modifiedAtUnixMilliseconds <= crashSafeTimestamp &&
                       TovikBridgeCertificationValidation::isLowerHex(entry.sha256, 64) &&
                       std::any_of(prefixes.begin(), prefixes.end(), [&entry](const std::string& prefix) {
                           return entry.name.starts_with(prefix);
                       });
            });
    if (!valid)
        refuseCrashEvidence("certification monitor seal crash inventory");
}

void MonitorSeal::validateRestoration(const RestorationSummary& restoration, const Evidence& evidence) {
    const auto& slots = restoration.backgroundFinalBoundsSlotIDs;
    const bool slotsValid = !slots.empty() && slots.size() <= 64 && isStrictlyAscending(slots) &&
                            std::all_of(slots.begin(), slots.end(),
                                        [](const std::string& slot) { return isFinalBoundsSlotID(slot); });
    const bool restored =
        slotsValid && restoration.foregroundRestored && restoration.sentinelRestored &&
        TovikBridgeCertificationValidation::isLowerHex(restoration.foregroundPostconditionSHA256, 64) &&
        restoration.foregroundPostconditionSHA256 == evidence.foregroundPlan.expectedValueSHA256 &&
        TovikBridgeCertificationValidation::isLowerHex(restoration.sentinelSampleSHA256, 64);
    if (!restored || restoration.sentinelSampleSHA256 != sentinelSampleDigest(evidence.finalSample))
        refuseCrashEvidence("certification monitor seal restoration summary");
}

} // namespace tovik::bridge
