/*
 * Supplies two rules behind the header's inventory check: which bytes a report name may hold, and
 * a size sum that cannot wrap.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCrashReports.hpp"

#include <limits>

namespace tovik::bridge::TovikBridgeCertificationCrashReports {

bool isReportName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && std::all_of(name.begin(), name.end(), [](char character) {
        // Explicit ASCII ranges keep the result independent of the locale.
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9') || character == '.' || character == '_' ||
               character == '-';
    });
}

std::int64_t saturatingSizeSum(std::int64_t total, std::int64_t size) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // Compares with largest - size because computing total + size first could already overflow,
    // which is undefined for signed integers.
    if (size > 0 && total > largest - size)
        return largest;
    if (size < 0 && total < smallest - size)
        return smallest;
    return total + size;
}

} // namespace tovik::bridge::TovikBridgeCertificationCrashReports
