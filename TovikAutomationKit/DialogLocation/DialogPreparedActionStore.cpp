#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"

#include <chrono>
#include <utility>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

DesktopActionFailure preparedReceiptRefusal(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

} // namespace

DialogPreparedActionStore::DialogPreparedActionStore(std::int64_t capacity, double timeToLive, Clock now)
    : capacity_(capacity), timeToLive_(timeToLive), now_(std::move(now)) {}

DialogPreparedActionStore::Clock DialogPreparedActionStore::systemNow() {
    return [] { return platform::ContinuousClock::now(); };
}

void DialogPreparedActionStore::pruneExpired() {
    // An age, not an instant, is compared, so no cutoff before the clock's epoch is ever formed.
    const platform::ContinuousClock::time_point now = now_();
    const double timeToLive = timeToLive_;
    std::erase_if(entries_, [&](const auto& stored) {
        const std::chrono::duration<double> age = now - stored.second.createdAt;
        return age.count() > timeToLive;
    });
}

void DialogPreparedActionStore::insert(Entry entry) {
    pruneExpired();
    while (!entries_.empty() && static_cast<std::int64_t>(entries_.size()) >= capacity_) {
        auto oldest = entries_.begin();
        for (auto candidate = entries_.begin(); candidate != entries_.end(); ++candidate) {
            if (candidate->second.createdAt < oldest->second.createdAt)
                oldest = candidate;
        }
        entries_.erase(oldest);
    }
    const platform::UUID token = entry.receipt.token;
    entries_.insert_or_assign(token, std::move(entry));
}

DialogPreparedActionStore::Entry
DialogPreparedActionStore::consume(const PreparedDialogActionReceipt& receipt) {
    pruneExpired();
    auto stored = entries_.extract(receipt.token);
    if (stored.empty())
        throw preparedReceiptRefusal("Prepared dialog receipt is missing, expired, or already consumed.",
                                     "List the dialog again and prepare a fresh action before retrying.");
    if (!(stored.mapped().receipt == receipt))
        throw preparedReceiptRefusal("Prepared dialog receipt fields do not match the host-retained action.",
                                     "Discard the receipt and prepare the dialog action again.");
    return std::move(stored.mapped());
}

} // namespace tovik::automation
