#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Outcome = DesktopActionOutcome;

const std::string kMissing = "Prepared dialog receipt is missing, expired, or already consumed.";
const std::string kMismatch = "Prepared dialog receipt fields do not match the host-retained action.";

class PreparedActionStore : public ::testing::Test {
protected:
    DialogPreparedActionStore::Entry entry(double createdAt) const {
        const PreparedDialogActionReceipt receipt{platform::UUID::random(),
                                                  DialogPreparedActionKind::clickButton, exactWindow(),
                                                  dialogEvidence(), std::nullopt};
        ulmark::Element element(platform::ax::ElementRef::node(kPid, 1, 1));
        return DialogPreparedActionStore::Entry{
            receipt,
            DialogActionPreparationRequest(DialogTargetSelector(std::nullopt, kPid),
                                           DialogPreparedActionKind::clickButton, "Save"),
            element,
            element,
            element,
            "Save",
            "OKButton",
            instant(createdAt)};
    }

    // The refusal message, after checking the refusal's shape; "ok" when nothing was thrown.
    static std::string refusal(const std::function<void()>& consume) {
        try {
            consume();
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
            EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched());
            EXPECT_FALSE(failure.causeDescription().has_value());
            EXPECT_FALSE(failure.standardErrorCode().has_value());
            return failure.message() + " | " + failure.hint().value_or("");
        }
        return "ok";
    }

    // Seconds on the store's continuous clock.
    static platform::ContinuousClock::time_point instant(double seconds) {
        return platform::ContinuousClock::time_point(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds)));
    }

    std::shared_ptr<double> clock = std::make_shared<double>(1000);
    DialogPreparedActionStore store{64, 5, [clock = clock] { return instant(*clock); }};
};

TEST_F(PreparedActionStore, AReceiptIsConsumableOnceAndUntilExactlyItsTimeToLive) {
    const auto first = entry(1000);
    store.insert(first);
    *clock = 1005;
    EXPECT_EQ(store.consume(first.receipt).resolvedButtonIdentifier, "OKButton");
    EXPECT_EQ(refusal([&] { store.consume(first.receipt); }),
              kMissing + " | List the dialog again and prepare a fresh action before retrying.");

    const auto late = entry(1005);
    store.insert(late);
    *clock = 1010.001;
    EXPECT_EQ(refusal([&] { store.consume(late.receipt); }).substr(0, kMissing.size()), kMissing);
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(PreparedActionStore, AnAlteredReceiptIsRefusedAndSpendsTheToken) {
    const std::vector<std::function<void(PreparedDialogActionReceipt&)>> alterations = {
        [](auto& receipt) { receipt.kind = DialogPreparedActionKind::dismiss; },
        [](auto& receipt) { receipt.target = exactWindow(focusedField()); },
        [](auto& receipt) { receipt.resolvedTarget.reset(); },
        [](auto& receipt) {
            receipt.discoveryProof = DialogDiscoverySelectionProof{{}, true, 1, 1, "Save"};
        },
    };
    for (const auto& alter : alterations) {
        const auto stored = entry(1000);
        store.insert(stored);
        PreparedDialogActionReceipt altered = stored.receipt;
        alter(altered);
        EXPECT_EQ(refusal([&] { store.consume(altered); }),
                  kMismatch + " | Discard the receipt and prepare the dialog action again.");
        EXPECT_EQ(refusal([&] { store.consume(stored.receipt); }).substr(0, kMissing.size()), kMissing);
    }
}

TEST_F(PreparedActionStore, InsertionPrunesExpiredEntriesBeforeEvictingTheOldest) {
    std::vector<DialogPreparedActionStore::Entry> live;
    for (std::int64_t index = 0; index < 64; ++index) {
        live.push_back(entry(1000 + static_cast<double>(index) / 100));
        store.insert(live.back());
    }
    store.insert(entry(1001));
    EXPECT_EQ(store.entries().size(), 64U);
    EXPECT_EQ(store.entries().count(live.front().receipt.token), 0U);
    EXPECT_EQ(store.entries().count(live[1].receipt.token), 1U);

    // Nine entries expire; the next insertion removes them and evicts nothing.
    *clock = 1005.095;
    store.insert(entry(1005));
    EXPECT_EQ(store.entries().size(), 56U);
    EXPECT_EQ(store.entries().count(live[10].receipt.token), 1U);
}

} // namespace
} // namespace tovik::automation
