#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationPayloadValidationContext.hpp"

namespace tovik::bridge {

// Crash-report evidence for one certification step: the current user's diagnostic reports
// under the listed prefixes, inventoried before and after the step, with the delta between the
// two. Built without checks; `validate` judges a decoded payload against its request and
// producer and re-derives the delta itself.
struct TovikBridgeCertificationCrashInventoryPairPayload {
#define TOVIK_CRASH_INVENTORY_SCAN_DOMAIN_CASES(X)                                                           \
    X(currentUserDiagnosticReports, "currentUserDiagnosticReports")
    PLATFORM_NESTED_ENUM(ScanDomain, TOVIK_CRASH_INVENTORY_SCAN_DOMAIN_CASES)
#undef TOVIK_CRASH_INVENTORY_SCAN_DOMAIN_CASES

#define TOVIK_CRASH_INVENTORY_ROLE_CASES(X)                                                                  \
    X(matrixBefore, "matrix-before")                                                                         \
    X(matrixAfter, "matrix-after")                                                                           \
    X(alertBefore, "alert-before")                                                                           \
    X(alertAfter, "alert-after")                                                                             \
    X(heldPointerBefore, "held-pointer-before") X(heldPointerAfter, "held-pointer-after")
    PLATFORM_NESTED_ENUM(Role, TOVIK_CRASH_INVENTORY_ROLE_CASES)
#undef TOVIK_CRASH_INVENTORY_ROLE_CASES

    struct Source {
        std::string sourceCommit;
        std::string executableSHA256;
        std::int64_t catalogVersion = 0;
        std::int64_t monitorContractVersion = 0;
        std::string catalogSHA256;
        ScanDomain scanDomain = ScanDomain::currentUserDiagnosticReports;
        std::vector<std::string> crashReportPrefixes;

        friend bool operator==(const Source&, const Source&) = default;
        static constexpr std::string_view typeName = "Source";
        void encode(platform::json::Encoder& encoder) const;
        static Source decode(const platform::json::Decoder& decoder);
    };

    struct Entry {
        std::string name;
        std::int64_t size = 0;
        std::int64_t modifiedAtUnixMilliseconds = 0;
        std::string sha256;

        friend bool operator==(const Entry&, const Entry&) = default;
        static constexpr std::string_view typeName = "Entry";
        void encode(platform::json::Encoder& encoder) const;
        static Entry decode(const platform::json::Decoder& decoder);
    };

    struct Inventory {
        Role role = Role::matrixBefore;
        std::string hostUUID;
        std::string hostname;
        std::vector<Entry> entries;
        std::int64_t scanCount = 0;
        std::int64_t quietPeriodMilliseconds = 0;
        std::int64_t captureStartedAtUnixMilliseconds = 0;
        std::int64_t captureCompletedAtUnixMilliseconds = 0;

        friend bool operator==(const Inventory&, const Inventory&) = default;
        static constexpr std::string_view typeName = "Inventory";
        void encode(platform::json::Encoder& encoder) const;
        static Inventory decode(const platform::json::Decoder& decoder);
    };

    struct Result {
        bool passed = false;
        std::vector<Entry> added;
        std::vector<Entry> changed;
        std::vector<Entry> removed;

        friend bool operator==(const Result&, const Result&) = default;
        static constexpr std::string_view typeName = "Result";
        void encode(platform::json::Encoder& encoder) const;
        static Result decode(const platform::json::Decoder& decoder);
    };

    std::int64_t schemaVersion = 0;
    std::string captureID;
    Source source;
    Inventory before;
    Inventory after;
    Result result;

    // The first broken group throws `receiptMismatch` with its subject ("certification crash
    // inventory " + "source metadata", "inventory fields", "ordered inventory pair" or "derived
    // delta"). Reads nothing but the payload and `context`.
    void validate(const TovikBridgeCertificationPayloadValidationContext& context) const;

    friend bool operator==(const TovikBridgeCertificationCrashInventoryPairPayload&,
                           const TovikBridgeCertificationCrashInventoryPairPayload&) = default;

    static constexpr std::string_view typeName = "TovikBridgeCertificationCrashInventoryPairPayload";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeCertificationCrashInventoryPairPayload decode(const platform::json::Decoder& decoder);

private:
    // Added, changed and removed entries between two inventories whose names are unique (the
    // derivation the producer's `result` must match; a function cannot share that member's name).
    static Result derivedResult(const std::vector<Entry>& before, const std::vector<Entry>& after);
    static bool isCanonicalHostUUID(std::string_view text);
    static bool isHostname(std::string_view text);
    static bool isWellFormedInventory(const Inventory& inventory, const std::vector<std::string>& prefixes);
};

} // namespace tovik::bridge
