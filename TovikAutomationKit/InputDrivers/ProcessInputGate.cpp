/*
 * Ties input posted to one process to a single run of that process, and turns an unfinished run
 * into the matching exception. `make` builds two checks and hands them to the platform gate, which
 * consults them around its posts. Once the run is over, `requireTyped` reads the gate's post count
 * and loss text: a refusal if nothing went out, an indeterminate error otherwise.
 */
#include "TovikAutomationKit/InputDrivers/ProcessInputGate.hpp"

#include <string>
#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

platform::cg::InputGate ProcessInputGate::make(std::int32_t pid, platform::cg::InputGate::ProcessPost how,
                                               std::optional<std::uint64_t> generation,
                                               platform::cg::InputGate::Proof also,
                                               platform::cg::InputGate::Sink substitute,
                                               GenerationOf generationOf) {
    // The lookup has to be settled before the generation, because the next default calls it.
    if (!generationOf)
        generationOf = liveGeneration;
    if (!generation)
        generation = generationOf(pid);
    const auto sameGeneration = [pid, generation,
                                 generationOf](const platform::cg::Event&) -> std::optional<std::string> {
        // An unread generation must fail by its own test: with `generation` empty, an empty lookup
        // result would compare equal and let the event through.
        if (generation && generationOf(pid) == generation)
            return std::nullopt;
        return "Process " + std::to_string(pid) +
               " no longer runs in the generation its input was meant for.";
    };
    auto aim = [sameGeneration,
                also = std::move(also)](const platform::cg::Event& next) -> std::optional<std::string> {
        // The generation is asked first, so `also` only ever judges a receiver in the process that
        // was meant.
        if (auto gone = sameGeneration(next))
            return gone;
        return also ? also(next) : std::nullopt;
    };
    // The release check is `sameGeneration` without `also`, so input already pressed can still be
    // let go after the receiver's own check fails.
    return platform::cg::InputGate::process(pid, how, std::move(aim), sameGeneration, std::move(substitute));
}

void ProcessInputGate::requireTyped(platform::cg::InputGate::Run run, const platform::cg::InputGate& gate,
                                    std::int32_t pid) {
    if (run == platform::cg::InputGate::Run::posted)
        return;
    // With a count of 0 the text can be retried as a whole; with a count of 3, say, part of it may
    // have arrived, so the error carries that count.
    if (gate.posted() == 0)
        throw typedTargetGone(pid, gate.lost());
    throw InputDeliveryIndeterminateError(InputDeliveryIndeterminateError::Operation::type, gate.posted(),
                                          gate.lost(), std::nullopt);
}

DesktopActionFailure ProcessInputGate::typedTargetGone(std::int32_t pid, std::optional<std::string> cause) {
    const std::string message = "Target process identifier is not running: " + std::to_string(pid);
    // A pid below 1 names no process at all: the request's own mistake.
    if (pid < 1)
        return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                        DesktopActionOutcome::RefusalReason::invalidRequest, message,
                                                        std::nullopt, std::move(cause), std::nullopt);
    // Unlike a pid below 1, this pid could have been valid earlier, so the refusal adds a hint to
    // observe the applications again.
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable, message,
        FreshObservationHint::applicationsChangedForInput("type into", "type on"), std::move(cause),
        StandardErrorCode::applicationNotFound);
}

DesktopActionFailure ProcessInputGate::typedEventsUnmade(const std::string& error) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::operationUnsupported, error,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

std::optional<std::uint64_t> ProcessInputGate::liveGeneration(std::int32_t pid) {
    // With this lookup, such a pid leaves `make` without a generation, and its gate refuses each
    // event.
    if (pid < 1)
        return std::nullopt;
    return SystemIdentityResolver::processStartIdentity(pid);
}

} // namespace tovik::automation
