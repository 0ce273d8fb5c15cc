// A sealed run leaves no trace: no new crash report under the watched prefixes, and every window
// put back as it was.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashReports.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationMonitorSealPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

using MonitorSeal = TovikBridgeCertificationMonitorSealPayload;

namespace {

namespace sealCrashReports = TovikBridgeCertificationCrashReports;

constexpr std::string_view finalBoundsSlotSuffix = "-final-bounds";

bool isFinalBoundsSlotID(std::string_view slot) {
    // Emptiness is tested first because front and back need at least one character. The suffix
    // alone is refused for its leading dash, so a name must come before it: main-final-bounds
    // passes, while Main-final-bounds and main_final-bounds fail on their characters.
    return !slot.empty() && slot.size() <= 64 && slot.front() != '-' && slot.back() != '-' &&
           std::all_of(slot.begin(), slot.end(),
                       [](char character) {
                           return (character >= 'a' && character <= 'z') ||
                                  (character >= '0' && character <= '9') || character == '-';
                       }) &&
           slot.ends_with(finalBoundsSlotSuffix);
}

// Finds a neighbour pair where the left value is not smaller, which catches disorder and
// duplicates in one pass. Empty and single-element lists count as ascending, so a caller that
// needs entries has to check for them.
template <typename Element> bool isStrictlyAscending(const std::vector<Element>& values) {
    return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

[[noreturn]] void refuseCrashEvidence(const char* subject) {
    throw TovikBridgeOperationReceiptError::receiptMismatch(subject);
}

} // namespace

// Prefixes are checked before the inventories, because each inventory is judged against them.
void MonitorSeal::validateCrashEvidence(const CrashEvidence& crashEvidence) {
    // Sorting a copy brings equal prefixes together for the duplicate search. The order of the
    // given list is not a condition and stays untouched.
    std::vector<std::string> sortedPrefixes = crashEvidence.prefixes;
    std::sort(sortedPrefixes.begin(), sortedPrefixes.end());
    // Between 1 and 32 distinct prefixes are accepted. The final list must equal the baseline
    // entry by entry and in the same order, so a report that vanished during the run is refused
    // just like one that appeared.
    const bool clean =
        crashEvidence.schemaVersion == 1 && !crashEvidence.prefixes.empty() &&
        crashEvidence.prefixes.size() <= 32 &&
        std::adjacent_find(sortedPrefixes.begin(), sortedPrefixes.end()) == sortedPrefixes.end() &&
        std::all_of(crashEvidence.prefixes.begin(), crashEvidence.prefixes.end(),
                    [](const std::string& prefix) { return sealCrashReports::isReportName(prefix); }) &&
        crashEvidence.final == crashEvidence.baseline && crashEvidence.newReports.empty();
    if (!clean)
        refuseCrashEvidence("certification monitor seal clean crash evidence");
    validateCrashEntries(crashEvidence.baseline, crashEvidence.prefixes);
    validateCrashEntries(crashEvidence.final, crashEvidence.prefixes);
}

void MonitorSeal::validateCrashEntries(const std::vector<CrashEntry>& entries,
                                       const std::vector<std::string>& prefixes) {
    if (!sealCrashReports::isWellFormedInventory(entries, prefixes))
        refuseCrashEvidence("certification monitor seal crash inventory");
}

// Ties the summary to two other parts of the evidence, the foreground plan and the final sample,
// which validate has already checked by the time it calls this.
void MonitorSeal::validateRestoration(const RestorationSummary& restoration, const Evidence& evidence) {
    const auto& slots = restoration.backgroundFinalBoundsSlotIDs;
    // Strict order gives a set of slots just one accepted spelling and rules out repeats.
    const bool slotsValid = !slots.empty() && slots.size() <= 64 && isStrictlyAscending(slots) &&
                            std::all_of(slots.begin(), slots.end(),
                                        [](const std::string& slot) { return isFinalBoundsSlotID(slot); });
    // The foreground postcondition must equal the value the plan announced. validateForegroundPlan
    // derives that value from the run's nonce, so a summary from a run with another nonce does not
    // fit.
    const bool restored =
        slotsValid && restoration.foregroundRestored && restoration.sentinelRestored &&
        TovikBridgeCertificationValidation::isLowerHex(restoration.foregroundPostconditionSHA256, 64) &&
        restoration.foregroundPostconditionSHA256 == evidence.foregroundPlan.expectedValueSHA256 &&
        TovikBridgeCertificationValidation::isLowerHex(restoration.sentinelSampleSHA256, 64);
    // The sample digest is recomputed only when the other conditions hold, and is compared with
    // the one the summary carries.
    if (!restored || restoration.sentinelSampleSHA256 != sentinelSampleDigest(evidence.finalSample))
        refuseCrashEvidence("certification monitor seal restoration summary");
}

} // namespace tovik::bridge
