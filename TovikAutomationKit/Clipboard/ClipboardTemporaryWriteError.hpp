/*
 * Defines an error that carries a single enumerator and no other state, so two errors with the
 * same case are interchangeable. The case list ties each reason to an integer, which code()
 * reports and the hash is built from. The static factories wrap the explicit constructor, so a
 * throw site names its reason directly.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why a claimed write or a temporary-write transaction stopped. Only the description is supplied.
class ClipboardTemporaryWriteError : public platform::Error {
public:
// These integers are what code() returns, so renumbering an entry changes the reported code;
// ownershipChanged, for example, reports 2. A new entry also needs its sentence in
// errorDescription(), which otherwise returns nothing for it.
#define TOVIK_CLIPBOARD_TEMPORARY_WRITE_ERROR_CASES(X)                                                       \
    X(snapshotChanged, 0)                                                                                    \
    X(snapshotUnavailable, 1)                                                                                \
    X(ownershipChanged, 2)                                                                                   \
    X(transactionAlreadyUsed, 3)                                                                             \
    X(mutationUnproven, 4)                                                                                   \
    X(generalPasteboardClaimUnavailable, 5)
    PLATFORM_NESTED_ENUM(Case, TOVIK_CLIPBOARD_TEMPORARY_WRITE_ERROR_CASES)
#undef TOVIK_CLIPBOARD_TEMPORARY_WRITE_ERROR_CASES

    explicit ClipboardTemporaryWriteError(Case value) : case_(value) {}

    static ClipboardTemporaryWriteError snapshotChanged() {
        return ClipboardTemporaryWriteError(Case::snapshotChanged);
    }
    static ClipboardTemporaryWriteError snapshotUnavailable() {
        return ClipboardTemporaryWriteError(Case::snapshotUnavailable);
    }
    static ClipboardTemporaryWriteError ownershipChanged() {
        return ClipboardTemporaryWriteError(Case::ownershipChanged);
    }
    static ClipboardTemporaryWriteError transactionAlreadyUsed() {
        return ClipboardTemporaryWriteError(Case::transactionAlreadyUsed);
    }
    static ClipboardTemporaryWriteError mutationUnproven() {
        return ClipboardTemporaryWriteError(Case::mutationUnproven);
    }
    static ClipboardTemporaryWriteError generalPasteboardClaimUnavailable() {
        return ClipboardTemporaryWriteError(Case::generalPasteboardClaimUnavailable);
    }

    Case errorCase() const {
        return case_;
    }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override {
        return "tovik.automation.ClipboardTemporaryWriteError";
    }
    std::int64_t code() const override {
        return platform::rawValue(case_);
    }

    friend bool operator==(const ClipboardTemporaryWriteError& a, const ClipboardTemporaryWriteError& b) {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

} // namespace tovik::automation

// Lets the error be a key in unordered containers. It hashes the same case that operator==
// compares, so equal errors get equal hashes as the standard requires; mutationUnproven, for
// instance, hashes the integer 4.
template <> struct std::hash<tovik::automation::ClipboardTemporaryWriteError> {
    std::size_t operator()(const tovik::automation::ClipboardTemporaryWriteError& error) const noexcept {
        return std::hash<std::int64_t>{}(platform::rawValue(error.errorCase()));
    }
};
