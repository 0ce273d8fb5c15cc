#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "TovikAutomationKit/Clipboard/ClipboardMutationResultSemantics.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// How the clipboard service turns its own mutations into canonical results: a failure before
// the pasteboard was touched is a refusal, one after it is possibly applied (or, put back whole,
// a change that left nothing of itself), and a mutation that
// touched it is verified or only delivered depending on its read-back. Only the clipboard
// service and its outcome forms use it.
class ClipboardMutationResultOwner {
public:
    ClipboardMutationResultOwner() = delete;

    // `mutation(bool& dispatched)` sets `dispatched` once it has touched the pasteboard and
    // returns the payload; `verify(payload)` answers whether the pasteboard reads back as written.
    template <typename Payload, typename Mutation, typename Verify>
    static DesktopActionResult<Payload> perform(std::string_view operation, Mutation&& mutation,
                                                Verify&& verify) {
        bool dispatched = false;
        std::optional<Payload> value;
        try {
            value.emplace(std::forward<Mutation>(mutation)(dispatched));
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (dispatched)
                throw ClipboardMutationResultSemantics::postWriteFailure(error, operation);
            throw preDispatchFailure(error, operation);
        }
        if (!dispatched)
            throw unrecordedDispatch(operation);
        bool verified = false;
        try {
            verified = std::forward<Verify>(verify)(std::as_const(*value));
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw ClipboardMutationResultSemantics::postWriteFailure(std::current_exception(), operation);
        }
        return DesktopActionResult<Payload>(std::move(*value),
                                            verified ? verifiedOutcome() : deliveredOutcome());
    }

    // For a service that offers only the plain mutation: nothing is verified, so success is
    // delivered; the service's refusals before dispatch stay refusals.
    template <typename Payload, typename Mutation>
    static DesktopActionResult<Payload> performLegacy(std::string_view operation, Mutation&& mutation) {
        std::optional<Payload> value;
        try {
            value.emplace(std::forward<Mutation>(mutation)());
        } catch (const DesktopActionFailure&) {
            throw;
        } catch (...) {
            throw legacyFailure(std::current_exception(), operation);
        }
        return DesktopActionResult<Payload>(std::move(*value), deliveredOutcome());
    }

    static DesktopActionFailure preDispatchFailure(const std::exception_ptr& error,
                                                   std::string_view operation);

    // A write the pasteboard refused in part only once it had cleared and written the clipboard,
    // after which the prior clipboard was put back whole: the clipboard was changed (twice) and
    // holds what it held, so the write was dispatched and left nothing of itself.
    static DesktopActionFailure rolledBackFailure(const std::exception_ptr& error, std::string_view operation);

    static DesktopActionOutcome verifiedOutcome();
    static DesktopActionOutcome deliveredOutcome();

private:
    static DesktopActionFailure unrecordedDispatch(std::string_view operation);
    static DesktopActionFailure legacyFailure(const std::exception_ptr& error, std::string_view operation);
};

} // namespace tovik::automation
