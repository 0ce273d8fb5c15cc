#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// The host side of prepared dialog actions: each receipt is usable once, for a few seconds, and
// only unaltered. Bound to the main domain; no operation suspends, so a receipt can never be
// handed out twice. Ages are measured on the continuous clock: a wall clock set back would
// otherwise keep a receipt usable long past its few seconds.
class DialogPreparedActionStore {
public:
    struct Entry {
        PreparedDialogActionReceipt receipt;
        DialogActionPreparationRequest request;
        ulmark::Element window;
        ulmark::Element dialog;
        ulmark::Element button;
        std::string resolvedButtonTitle;
        std::optional<std::string> resolvedButtonIdentifier;
        platform::ContinuousClock::time_point createdAt;
    };

    using Clock = std::function<platform::ContinuousClock::time_point()>;

    explicit DialogPreparedActionStore(std::int64_t capacity = 64, double timeToLive = 5,
                                       Clock now = systemNow());

    std::int64_t capacity() const { return capacity_; }
    double timeToLive() const { return timeToLive_; }
    const std::map<platform::UUID, Entry>& entries() const { return entries_; }

    // The store's own clock, which stamps and expires entries alike.
    platform::ContinuousClock::time_point now() const { return now_(); }
    void insert(Entry entry);
    // Spends the token before it decides: a refused receipt cannot be retried.
    Entry consume(const PreparedDialogActionReceipt& receipt);

    static Clock systemNow();

private:
    void pruneExpired();

    std::int64_t capacity_;
    double timeToLive_;
    Clock now_;
    std::map<platform::UUID, Entry> entries_;
};

} // namespace tovik::automation
