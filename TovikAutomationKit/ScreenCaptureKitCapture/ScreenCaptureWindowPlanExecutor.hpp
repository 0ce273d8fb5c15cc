#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/RetrySafeStaleWindowPlanError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanCacheUnavailableError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureWindowPlanValidation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureWindowPlanCacheStatus.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Runs one exact-window capture over cached and built plans: a cached plan is preferred, every
// plan is validated before and after its screenshot, a plan that fails is evicted, exactly one
// rebuild is allowed per call (spent by the first stale or retry-safe failure) and a change that
// persists after it becomes a terminal error. So one call takes at most two screenshots, builds
// at most two plans, and returns an output only from a plan valid before and after its screenshot.
struct ScreenCaptureWindowPlanExecutor {
    using Validation = ScreenCaptureWindowPlanValidation::Result;

    template <typename Plan, typename Output> struct Executed {
        Output output;
        Plan plan;
        CaptureWindowPlanCacheStatus cacheStatus;
    };

    ScreenCaptureWindowPlanExecutor() = delete;

    template <typename Plan, typename Output>
    static Executed<Plan, Output>
    execute(const std::function<std::optional<Plan>()>& cachedPlan, const std::function<Plan()>& buildPlan,
            const std::function<Output(const Plan&, CaptureWindowPlanCacheStatus)>& capture,
            const std::function<Validation(const Plan&)>& validation,
            const std::function<void(const Plan&)>& evict) {
        bool allowanceUsed = false;
        // The status the next built plan reports: rebuilt when it replaces a cached plan.
        CaptureWindowPlanCacheStatus builtStatus = CaptureWindowPlanCacheStatus::miss;
        struct InHand {
            Plan plan;
            bool fromCache;
            CaptureWindowPlanCacheStatus status;
        };
        std::optional<InHand> hand;
        // Spends the allowance on the plan in hand, or ends the call with `terminal`.
        const auto rebuildOrThrow = [&](const TovikError& terminal) {
            if (allowanceUsed)
                throw terminal;
            allowanceUsed = true;
            builtStatus = hand && hand->fromCache ? CaptureWindowPlanCacheStatus::rebuilt
                                                  : CaptureWindowPlanCacheStatus::miss;
            hand.reset();
        };
        const TovikError repeated = TovikError::captureFailed(
            "Window or display topology changed repeatedly during exact-window capture");

        if (std::optional<Plan> cached = cachedPlan()) {
            switch (validation(*cached)) {
            case Validation::valid:
                hand = InHand{std::move(*cached), true, CaptureWindowPlanCacheStatus::hit};
                break;
            case Validation::stale:
                evict(*cached);
                allowanceUsed = true;
                builtStatus = CaptureWindowPlanCacheStatus::rebuilt;
                break;
            case Validation::unavailable:
                evict(*cached);
                throw ScreenCaptureWindowPlanCacheUnavailableError();
            }
        }
        for (;;) {
            if (!hand) {
                Plan built = build(buildPlan, allowanceUsed);
                switch (validation(built)) {
                case Validation::valid:
                    hand = InHand{std::move(built), false, builtStatus};
                    break;
                case Validation::stale:
                    evict(built);
                    rebuildOrThrow(repeated); // the next plan replaces a built one: miss
                    continue;
                case Validation::unavailable:
                    evict(built);
                    throw ScreenCaptureWindowPlanCacheUnavailableError();
                }
            }
            std::optional<Output> output;
            try {
                output.emplace(capture(hand->plan, hand->status));
            } catch (const RetrySafeStaleWindowPlanError& stale) {
                evict(hand->plan);
                rebuildOrThrow(stale.terminalError());
                continue;
            } catch (...) {
                evict(hand->plan);
                throw;
            }
            if (platform::isCancelled()) {
                evict(hand->plan);
                throw platform::CancellationError();
            }
            switch (validation(hand->plan)) {
            case Validation::valid:
                return {std::move(*output), std::move(hand->plan), hand->status};
            case Validation::stale:
                evict(hand->plan);
                rebuildOrThrow(repeated);
                continue;
            case Validation::unavailable:
                evict(hand->plan);
                throw ScreenCaptureWindowPlanCacheUnavailableError();
            }
        }
    }

private:
    // One build; a retry-safe failure spends the allowance on one more, else ends the call with
    // its terminal error.
    template <typename Plan> static Plan build(const std::function<Plan()>& buildPlan, bool& allowanceUsed) {
        try {
            return buildPlan();
        } catch (const RetrySafeStaleWindowPlanError& stale) {
            if (allowanceUsed)
                throw stale.terminalError();
            allowanceUsed = true;
        }
        try {
            return buildPlan();
        } catch (const RetrySafeStaleWindowPlanError& stale) {
            throw stale.terminalError();
        }
    }
};

} // namespace tovik::automation
