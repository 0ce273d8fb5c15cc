#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertError.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// What a literal insert did to the agent's text and to the user's clipboard. Everything but the
// target can change while the attempt runs; the string fields hold closed vocabularies.
class LiteralInsertResult {
public:
    explicit LiteralInsertResult(
        std::string outcome_, std::optional<DesktopActionOutcome> native_outcome_ = std::nullopt,
        std::optional<LiteralInsertReceipt> target_receipt = std::nullopt, bool clipboard_changed_ = false,
        std::string clipboard_cleanup_ = "not_needed", std::string clipboard_ownership_ = "released",
        std::string consumption_ = "unverified", bool requires_fresh_observation_ = false,
        std::optional<LiteralInsertError> error_ = std::nullopt)
        : outcome(std::move(outcome_)), native_outcome(std::move(native_outcome_)),
          clipboard_changed(clipboard_changed_), clipboard_cleanup(std::move(clipboard_cleanup_)),
          clipboard_ownership(std::move(clipboard_ownership_)), consumption(std::move(consumption_)),
          requires_fresh_observation(requires_fresh_observation_), error(std::move(error_)),
          target_receipt_(std::move(target_receipt)) {}

    // "completed", "refused" or "unknown".
    std::string outcome;
    std::optional<DesktopActionOutcome> native_outcome;
    bool clipboard_changed;
    // "restored", "preserved_newer_contents", "not_needed", "failed" or "retained_unverified".
    std::string clipboard_cleanup;
    // "reserved" or "released".
    std::string clipboard_ownership;
    // "observed" or "unverified".
    std::string consumption;
    bool requires_fresh_observation;
    std::optional<LiteralInsertError> error;

    const std::optional<LiteralInsertReceipt>& target_receipt() const { return target_receipt_; }

    static constexpr std::string_view typeName = "LiteralInsertResult";
    void encode(platform::json::Encoder& encoder) const;
    static LiteralInsertResult decode(const platform::json::Decoder& decoder);

private:
    std::optional<LiteralInsertReceipt> target_receipt_;
};

} // namespace tovik::automation
