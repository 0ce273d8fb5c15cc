#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/InputDispatchAdmission.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// Where the reads and inputs of one typing unit go: a targeted run's to the read lane of the
// target's process generation, so that the main actor stays free however long the application
// takes to answer; a foreground run's, which go to the whole system, in place. The receiver
// checks between units stay with the caller, since they may need the main actor. The work holds
// values and shared pointers only: a unit the run stopped waiting for may still run on the lane
// later, and then sends nothing more: each input of the unit passes its gate (`InputDispatchAdmission`) only
// while the run still waits for it, so the run knows whether anything went out.
struct TypingUnitLane {
    using Delivery = DesktopActionOutcome::Delivery;
    using Gate = std::shared_ptr<ApplicationReadLane::DispatchGate>;

    // How long one unit (its reads and its input) may keep the run waiting for the application.
    static constexpr double kUnitSeconds = 5.0;

    std::optional<std::int32_t> processIdentifier;
    // The generation whose lane it is; read from the pid when none is given.
    std::optional<std::uint64_t> processStartIdentity;

    // `work(gate)`'s answer, `units` having gone out before it with `delivery`. When the
    // application does not answer in time: a refusal before dispatch while no unit went out and
    // no input passed the gate, else indeterminate with the units that may have landed.
    template <typename Work>
    auto run(std::int64_t units, const std::optional<Delivery>& delivery, Work work) const {
        if (!processIdentifier)
            return work(std::make_shared<ApplicationReadLane::DispatchGate>());
        using R = std::invoke_result_t<Work&, const Gate&>;
        return ApplicationReadLane::gated(
            *processIdentifier, processStartIdentity, kUnitSeconds,
            [work = std::move(work)](const Gate& gate) mutable -> R {
                return InputDispatchAdmission::through(*gate, [&] { return work(gate); });
            },
            [&](std::int64_t sent, const std::exception_ptr& cancellation) -> R {
                // One unit's inputs land together or not at all.
                const std::int64_t admitted = sent > 0 ? 1 : 0;
                if (cancellation) {
                    if (admitted < 1)
                        std::rethrow_exception(cancellation);
                    throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::type,
                                                          units + admitted,
                                                          platform::localizedDescriptionOf(cancellation), delivery);
                }
                const std::string cause =
                    ApplicationReadLane::timedOut("The focused control of application PID " +
                                                      std::to_string(*processIdentifier),
                                                  kUnitSeconds)
                        .localizedDescription();
                if (units < 1 && admitted < 1)
                    throw DesktopActionFailure::preDispatchRefusal(
                        DesktopActionOutcome::Route::local,
                        DesktopActionOutcome::RefusalReason::targetUnavailable,
                        "Typing timed out before any key was sent.", "Retry once the application answers again.",
                        cause, std::nullopt);
                throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::type,
                                                      units + admitted, cause, delivery);
            });
    }

    // A read that sends nothing.
    template <typename Read>
    auto read(std::int64_t units, const std::optional<Delivery>& delivery, Read read) const {
        return run(units, delivery, [read = std::move(read)](const Gate&) { return read(); });
    }

    // A yes-or-no read before any key, on the lane of `processIdentifier`: false when it fails,
    // the time-out's refusal when the application does not answer in time.
    template <typename Read> static bool ask(std::int32_t processIdentifier, Read read) {
        try {
            return TypingUnitLane{processIdentifier, std::nullopt}.read(0, std::nullopt, std::move(read));
        } catch (const platform::CancellationError&) {
            throw;
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            return false;
        }
    }
};

} // namespace tovik::automation
