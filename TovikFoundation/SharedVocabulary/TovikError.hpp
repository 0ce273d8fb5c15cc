/*
 * Defines the general error type as a closed set of cases, each a small struct with just the data
 * its message needs. An error is made by a static factory, which moves its arguments into the case
 * struct and wraps that; afterwards it is read through the overrides of the two error interfaces,
 * whose answers the source file derives from the stored case. The standard code, category and
 * message are therefore not stored and cannot disagree with the payload. Adding a case takes a
 * struct, a factory, an entry in the accessor list at the end and a lambda in factsOf().
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorCategory.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikErrorProtocol.hpp"

namespace tovik {

// The general error of the system. Every case knows its description, standard code, category,
// suggested action and context.
class TovikError final : public StandardizedError, public TovikErrorProtocol {
public:
    using Context = std::map<std::string, std::string>;

    // Whether nearest is empty decides the wording: only a non-empty list adds the near matches
    // and the advice to name the application exactly.
    struct AppNotFound {
        std::string name;
        // The running applications that only resemble the name ("Sticky Notes (PID:812)" for
        // "Notes"), which a road that acts on an application never takes in its stead.
        std::vector<std::string> nearest;
        // Memberwise equality, here and in the other cases. The lists count in order, so the same
        // near matches in another sequence compare unequal.
        bool operator==(const AppNotFound&) const = default;
    };
    // Several applications matched the identifier. In contrast to the near matches above, the
    // suggestions are offered to the user as things to try.
    struct AmbiguousAppIdentifier {
        std::string identifier;
        std::vector<std::string> suggestions;
        bool operator==(const AmbiguousAppIdentifier&) const = default;
    };
    // The criteria are free text for the message; without them the error says only that no window
    // was found.
    struct WindowNotFound { std::optional<std::string> criteria; bool operator==(const WindowNotFound&) const = default; };
    struct ElementNotFound { std::string text; bool operator==(const ElementNotFound&) const = default; };
    // Kept as a case of its own although it reports the same standard code as ElementNotFound, so
    // code that inspects the case can still tell several matches from none.
    struct AmbiguousElement { std::string text; bool operator==(const AmbiguousElement&) const = default; };
    struct MenuNotFound { std::string application; bool operator==(const MenuNotFound&) const = default; };
    struct MenuItemNotFound { std::string item; bool operator==(const MenuItemNotFound&) const = default; };
    struct SessionNotFound { std::string id; bool operator==(const SessionNotFound&) const = default; };
    struct SnapshotNotFound { std::string id; bool operator==(const SnapshotNotFound&) const = default; };
    // The message is the whole description and gets no prefix, so it should read as a complete
    // sentence. The cases AccessibilityIncomplete and OperationError work the same way.
    struct SnapshotNotAvailable { std::string message; bool operator==(const SnapshotNotAvailable&) const = default; };
    // The text is the reason alone, with or without a final full stop: factsOf() adds the
    // introduction, the punctuation and the request for a new observation. Its standard code is
    // snapshotNotFound, not snapshotStale.
    struct SnapshotStale { std::string text; bool operator==(const SnapshotStale&) const = default; };
    struct CaptureFailed { std::string reason; bool operator==(const CaptureFailed&) const = default; };
    struct ClickFailed { std::string reason; bool operator==(const ClickFailed&) const = default; };
    struct TypeFailed { std::string reason; bool operator==(const TypeFailed&) const = default; };
    struct FileIOError { std::string reason; bool operator==(const FileIOError&) const = default; };
    // Reports the interactionFailed code, as ClickFailed and TypeFailed do.
    struct CommandFailed { std::string reason; bool operator==(const CommandFailed&) const = default; };
    struct AccessibilityIncomplete { std::string message; bool operator==(const AccessibilityIncomplete&) const = default; };
    struct Timeout { std::string reason; bool operator==(const Timeout&) const = default; };
    struct InvalidInput { std::string message; bool operator==(const InvalidInput&) const = default; };
    struct EncodingError { std::string message; bool operator==(const EncodingError&) const = default; };
    struct AiProviderError { std::string message; bool operator==(const AiProviderError&) const = default; };
    struct ServiceUnavailable { std::string message; bool operator==(const ServiceUnavailable&) const = default; };
    struct NetworkError { std::string message; bool operator==(const NetworkError&) const = default; };
    struct ApiError {
        // The number the API answered with, kept for the message and context. It has no bearing on
        // the error's own code().
        std::int64_t code;
        std::string message;
        bool operator==(const ApiError&) const = default;
    };
    struct AuthenticationFailed { std::string message; bool operator==(const AuthenticationFailed&) const = default; };
    struct RateLimited {
        // Seconds to wait, or empty when no delay is known. As a double it follows floating-point
        // equality, so two errors holding NaN compare unequal.
        std::optional<double> retryAfter;
        std::string message;
        bool operator==(const RateLimited&) const = default;
    };
    struct ServerError { std::string message; bool operator==(const ServerError&) const = default; };
    struct NotFound { std::string message; bool operator==(const NotFound&) const = default; };
    // For a refusal that doesn't say which permission is lacking. The three cases below name
    // theirs, and so carry a specific code and advice.
    struct PermissionDenied { std::string message; bool operator==(const PermissionDenied&) const = default; };
    struct NotImplemented { std::string message; bool operator==(const NotImplemented&) const = default; };
    struct OperationError { std::string message; bool operator==(const OperationError&) const = default; };
    // Cases without a payload hold no data, so any two values of the same one are equal and their
    // context is empty.
    struct PermissionDeniedScreenRecording { bool operator==(const PermissionDeniedScreenRecording&) const = default; };
    struct PermissionDeniedAccessibility { bool operator==(const PermissionDeniedAccessibility&) const = default; };
    struct PermissionDeniedEventSynthesizing {
        bool operator==(const PermissionDeniedEventSynthesizing&) const = default;
    };
    // Reported under the code invalidDisplayIndex.
    struct DisplayNotFound { bool operator==(const DisplayNotFound&) const = default; };
    // Reported under the same standard code as Timeout, but with a fixed message and no reason.
    struct CaptureTimeout { bool operator==(const CaptureTimeout&) const = default; };
    struct InvalidCoordinates { bool operator==(const InvalidCoordinates&) const = default; };
    struct NoAIProviderAvailable { bool operator==(const NoAIProviderAvailable&) const = default; };

    // One factory per case.
    static TovikError appNotFound(std::string name, std::vector<std::string> nearest = {}) {
        // Arguments are taken by value and moved into the case, here and in the factories below,
        // so a caller passing a temporary pays for no string copy.
        return TovikError(AppNotFound{std::move(name), std::move(nearest)});
    }
    // Also the factory taking the identifier and its matches.
    static TovikError ambiguousAppIdentifier(std::string identifier, std::vector<std::string> suggestions) {
        return TovikError(AmbiguousAppIdentifier{std::move(identifier), std::move(suggestions)});
    }
    static TovikError windowNotFound(std::optional<std::string> criteria = std::nullopt) {
        // Called without an argument this stores no criteria, which selects the short message
        // "Window not found".
        return TovikError(WindowNotFound{std::move(criteria)});
    }
    static TovikError elementNotFound(std::string text) { return TovikError(ElementNotFound{std::move(text)}); }
    static TovikError ambiguousElement(std::string text) { return TovikError(AmbiguousElement{std::move(text)}); }
    static TovikError menuNotFound(std::string application) { return TovikError(MenuNotFound{std::move(application)}); }
    static TovikError menuItemNotFound(std::string item) { return TovikError(MenuItemNotFound{std::move(item)}); }
    static TovikError sessionNotFound(std::string id) { return TovikError(SessionNotFound{std::move(id)}); }
    static TovikError snapshotNotFound(std::string id) { return TovikError(SnapshotNotFound{std::move(id)}); }
    static TovikError snapshotNotAvailable(std::string message) {
        return TovikError(SnapshotNotAvailable{std::move(message)});
    }
    static TovikError snapshotStale(std::string text) { return TovikError(SnapshotStale{std::move(text)}); }
    // The stale snapshot whose one mutation lease was already taken: a mutation it drove may have
    // changed the window, so only a new inspection may be acted on. Both snapshot stores refuse
    // a second lease with it.
    static TovikError snapshotLeaseSpent(const std::string& snapshotId) {
        // The text carries no final full stop, which factsOf() would strip and add again anyway.
        // The result is an ordinary SnapshotStale: nothing but its text sets it apart from other
        // stale snapshots.
        return snapshotStale("Snapshot '" + snapshotId +
                             "' already drove a mutation whose result requires a fresh observation");
    }
    // Also the factory taking a reason.
    static TovikError captureFailed(std::string reason) { return TovikError(CaptureFailed{std::move(reason)}); }
    static TovikError clickFailed(std::string reason) { return TovikError(ClickFailed{std::move(reason)}); }
    static TovikError typeFailed(std::string reason) { return TovikError(TypeFailed{std::move(reason)}); }
    static TovikError fileIOError(std::string reason) { return TovikError(FileIOError{std::move(reason)}); }
    static TovikError commandFailed(std::string reason) { return TovikError(CommandFailed{std::move(reason)}); }
    static TovikError accessibilityIncomplete(std::string message) {
        return TovikError(AccessibilityIncomplete{std::move(message)});
    }
    // Takes a finished reason; the overload with an operation and a duration below composes one
    // and ends up here. The number of arguments alone chooses between them.
    static TovikError timeout(std::string reason) { return TovikError(Timeout{std::move(reason)}); }
    // As with timeout(), the two-argument overload composes "Invalid <field>: <reason>" and calls
    // this one.
    static TovikError invalidInput(std::string message) { return TovikError(InvalidInput{std::move(message)}); }
    static TovikError encodingError(std::string message) { return TovikError(EncodingError{std::move(message)}); }
    static TovikError aiProviderError(std::string message) { return TovikError(AiProviderError{std::move(message)}); }
    static TovikError serviceUnavailable(std::string message) {
        return TovikError(ServiceUnavailable{std::move(message)});
    }
    static TovikError networkError(std::string message) { return TovikError(NetworkError{std::move(message)}); }
    static TovikError apiError(std::int64_t code, std::string message) {
        // The integer is copied and only the message is moved. A class-scope name like code() does
        // not interfere, since the parameter hides it here.
        return TovikError(ApiError{code, std::move(message)});
    }
    static TovikError authenticationFailed(std::string message) {
        return TovikError(AuthenticationFailed{std::move(message)});
    }
    static TovikError rateLimited(std::optional<double> retryAfter, std::string message) {
        // A plain number converts to the optional by itself, so rateLimited(30.0, text) works. A
        // delay of zero is a present value and is printed as "0s"; pass std::nullopt when none is
        // known.
        return TovikError(RateLimited{retryAfter, std::move(message)});
    }
    static TovikError serverError(std::string message) { return TovikError(ServerError{std::move(message)}); }
    static TovikError notFound(std::string message) { return TovikError(NotFound{std::move(message)}); }
    static TovikError permissionDenied(std::string message) { return TovikError(PermissionDenied{std::move(message)}); }
    static TovikError notImplemented(std::string message) { return TovikError(NotImplemented{std::move(message)}); }
    // The general fallback, also used by interactionFailed(). Its code is unknownError and its
    // category unknown, so a caller gets nothing but the text to go by.
    static TovikError operationError(std::string message) { return TovikError(OperationError{std::move(message)}); }
    static TovikError permissionDeniedScreenRecording() { return TovikError(PermissionDeniedScreenRecording{}); }
    static TovikError permissionDeniedAccessibility() { return TovikError(PermissionDeniedAccessibility{}); }
    static TovikError permissionDeniedEventSynthesizing() { return TovikError(PermissionDeniedEventSynthesizing{}); }
    static TovikError displayNotFound() { return TovikError(DisplayNotFound{}); }
    static TovikError captureTimeout() { return TovikError(CaptureTimeout{}); }
    // The overload taking x and y returns this same value.
    static TovikError invalidCoordinates() { return TovikError(InvalidCoordinates{}); }
    static TovikError noAIProviderAvailable() { return TovikError(NoAIProviderAvailable{}); }

    // Factories that compose their case's text.
    // `operationError` "Failed to perform <action>: <reason>".
    static TovikError interactionFailed(const std::string& action, const std::string& reason);
    // `timeout` "Operation '<operation>' timed out after <n> seconds", n the whole seconds.
    static TovikError timeout(const std::string& operation, double duration);
    // `invalidInput` "Invalid <field>: <reason>".
    static TovikError invalidInput(const std::string& field, const std::string& reason);
    // `invalidCoordinates`; the coordinates are not kept.
    static TovikError invalidCoordinates(double x, double y);

    // Standardized error.
    StandardErrorCode standardCode() const override;
    // Also what errorDescription() returns by default, through StandardizedError.
    std::string userMessage() const override;
    Context context() const override;

    // General error interface.
    ErrorCategory category() const override;
    // Advice chosen per case, and empty for many of them. StandardizedError::recoverySuggestion()
    // is a different source that goes by the standard code, so the two can differ for the same
    // error: for a Timeout this is empty while the code's default advises trying again.
    std::optional<std::string> suggestedAction() const override;
    // The wire string of the standard code.
    std::string errorCode() const override;

    // Error-object view: the case's position, as the platform numbers enumeration errors.
    std::int64_t code() const override;

    // Ties the case structs to the storage and the visit() that the source file works with. It
    // stands after the structs because their types must be declared before they are named here,
    // while the inline factories above may already use the constructor, as member function bodies
    // are compiled once the class is complete. The order of the list matters: code() returns the
    // position of the stored case, so inserting or moving an entry renumbers the ones after it,
    // and appending at the end leaves existing numbers alone.
    PLATFORM_PAYLOAD_ACCESSORS(TovikError, AppNotFound, AmbiguousAppIdentifier, WindowNotFound, ElementNotFound,
                               AmbiguousElement, MenuNotFound, MenuItemNotFound, SessionNotFound, SnapshotNotFound,
                               SnapshotNotAvailable, SnapshotStale, CaptureFailed, ClickFailed, TypeFailed,
                               FileIOError, CommandFailed, AccessibilityIncomplete, Timeout, InvalidInput,
                               EncodingError, AiProviderError, ServiceUnavailable, NetworkError, ApiError,
                               AuthenticationFailed, RateLimited, ServerError, NotFound, PermissionDenied,
                               NotImplemented, OperationError, PermissionDeniedScreenRecording,
                               PermissionDeniedAccessibility, PermissionDeniedEventSynthesizing, DisplayNotFound,
                               CaptureTimeout, InvalidCoordinates, NoAIProviderAvailable)
};

} // namespace tovik
