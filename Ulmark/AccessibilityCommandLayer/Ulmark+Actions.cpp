#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/CommandLogText.hpp"
#include "Ulmark/AccessibilityCommandLayer/TextPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/TextExtraction.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

AnyCodable actionMessagePayload(std::string message) {
    return AnyCodable(AnyCodable::Map{{"message", AnyCodable(std::move(message))}});
}

std::string axErrorSuffix(AXError code) {
    return "(AXError " + std::to_string(static_cast<std::int32_t>(code)) + ").";
}

// The action path has no code for an unsupported attribute; the value path has no code for an
// unsupported action.
AXErrorCode actionErrorCode(AXError code) {
    if (code == AXError::apiDisabled) return AXErrorCode::permissionDenied;
    if (code == AXError::actionUnsupported) return AXErrorCode::actionNotSupported;
    if (code == AXError::invalidUIElement) return AXErrorCode::elementNotFound;
    if (code == AXError::illegalArgument) return AXErrorCode::invalidParameter;
    return AXErrorCode::actionFailed;
}

AXErrorCode valueErrorCode(AXError code) {
    if (code == AXError::apiDisabled) return AXErrorCode::permissionDenied;
    if (code == AXError::attributeUnsupported) return AXErrorCode::attributeNotFound;
    if (code == AXError::invalidUIElement) return AXErrorCode::elementNotFound;
    if (code == AXError::illegalArgument) return AXErrorCode::invalidParameter;
    return AXErrorCode::actionFailed;
}

} // namespace

void Ulmark::defaultPerformer(const Element& element, const std::string& action) {
    (void)element.performAction(std::string_view(action));
}

void Ulmark::defaultValueSetter(const Element& element, const std::string& text) {
    (void)element.setAttributeValue(AttributeWriteValue(text), "AXValue");
}

std::optional<std::vector<std::string>> Ulmark::defaultSupportedActions(const Element& element) {
    return element.supportedActions();
}

AXResponse Ulmark::handlePerformAction(const PerformActionCommand& command,
                                       const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandlePerformAction: App '" + optionalCommandText(command.appIdentifier()) +
                "', Locator: " + commandLocatorText(command.locator()) + ", Action: " + command.action() +
                ", Value: " + optionalCommandText(command.value()));
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(),
                                           command.maxDepthForSearch(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        return executeResolvedAction(command, std::get<LocatedCommandTarget>(located).element);
    });
}

AXResponse Ulmark::handlePerformAction(const PerformActionCommand& command) {
    return handlePerformAction(command, ulmkTraversalDefaults());
}

AXResponse Ulmark::executeResolvedAction(const PerformActionCommand& command, const Element& on,
                                         const ActionPerformer& performer, const ValueSetter& valueSetter,
                                         const SupportedActionsProvider& supportedActions) {
    return platform::MainActor::run([&] {
        if (command.action() == "AXSetValue") {
            const std::string* text =
                command.value() ? std::get_if<std::string>(&command.value()->value()) : nullptr;
            if (text == nullptr) {
                const std::string message =
                    "HandlePerformAction: AXSetValue requires a string action_value. No value was dispatched.";
                logError(message);
                return AXResponse::errorResponse(message, AXErrorCode::invalidParameter);
            }
            return executeSetValue(*text, on, valueSetter);
        }
        return executeAction(command.action(), on, command.value(), performer, supportedActions);
    });
}

AXResponse Ulmark::executeAction(const std::string& action, const Element& on, const std::optional<AnyCodable>& value,
                                 const ActionPerformer& performer, const SupportedActionsProvider& supportedActions) {
    return platform::MainActor::run([&] {
        if (value) logWarning("HandlePerformAction: Action value provided but not used: " + value->description());
        try {
            performer(on, action);
        } catch (const AccessibilitySystemError& error) {
            return actionFailureResponse(action, on, error, supportedActions);
        } catch (...) {
            const std::string message = "HandlePerformAction: Failed to perform action '" + action +
                                        "'. Error: " + platform::descriptionOf(std::current_exception());
            logError(message);
            return AXResponse::errorResponse(message, AXErrorCode::actionFailed);
        }
        logInfo("HandlePerformAction: Successfully performed action '" + action + "'.");
        return AXResponse::successResponse(actionMessagePayload("Action '" + action + "' performed successfully."));
    });
}

AXResponse Ulmark::actionFailureResponse(const std::string& action, const Element& element,
                                         const AccessibilitySystemError& error,
                                         const SupportedActionsProvider& supportedActions) {
    const AXError code = error.axError();
    const bool unsupported = code == AXError::actionUnsupported;
    const std::string headline = unsupported ? "Action '" + action + "' is not supported."
                                             : "Failed to perform action '" + action + "'.";
    std::string message = "HandlePerformAction: " + headline + " Error: " + error.errorDescription().value_or("") +
                          " " + axErrorSuffix(code);
    if (unsupported) {
        message += " Available actions: [" +
                   joinedTexts(supportedActions(element).value_or(std::vector<std::string>{}), ", ") + "]";
    }
    logError(message);
    return AXResponse::errorResponse(message, actionErrorCode(code));
}

AXResponse Ulmark::executeSetValue(const std::string& value, const Element& on, const ValueSetter& setter) {
    return platform::MainActor::run([&] {
        try {
            setter(on, value);
        } catch (const AccessibilitySystemError& error) {
            const std::string message = "Failed to set AXValue. Error: " + error.errorDescription().value_or("") +
                                        " " + axErrorSuffix(error.axError());
            logError(message);
            return AXResponse::errorResponse(message, valueErrorCode(error.axError()));
        } catch (...) {
            const std::string message =
                "Failed to set AXValue. Error: " + platform::localizedDescriptionOf(std::current_exception());
            logError(message);
            return AXResponse::errorResponse(message, AXErrorCode::actionFailed);
        }
        logInfo("Successfully set the element's AXValue attribute.");
        return AXResponse::successResponse(actionMessagePayload("Value set successfully."));
    });
}

AXResponse Ulmark::handleSetFocusedValue(const SetFocusedValueCommand& command,
                                         const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandleSetFocusedValue: App '" + optionalCommandText(command.appIdentifier()) +
                "', Locator: " + commandLocatorText(command.locator()) + ", Value: '" + command.value() + "'");
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(),
                                           command.maxDepthForSearch(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        if (ensureFocusCapability(element)) setFocus(element);
        return executeSetValue(command.value(), element, defaultValueSetter);
    });
}

AXResponse Ulmark::handleSetFocusedValue(const SetFocusedValueCommand& command) {
    return handleSetFocusedValue(command, ulmkTraversalDefaults());
}

bool Ulmark::ensureFocusCapability(const Element& for_) {
    if (for_.isAttributeSettable("AXFocused")) return true;
    const std::string described =
        GlobalAXLogger::shared().isLoggingEnabled() ? for_.briefDescription(ValueFormatOption::smart) : "target";
    logDebug("HandleSetFocusedValue: Element not directly focusable by kAXFocusedAttribute, attempting "
             "kAXPressAction.");
    try {
        (void)for_.performAction(std::string_view("AXPress"));
        logDebug("HandleSetFocusedValue: Successfully pressed element to potentially gain focus.");
    } catch (const AccessibilitySystemError& error) {
        if (error.axError() == AXError::actionUnsupported) {
            logWarning("HandleSetFocusedValue: Element " + described +
                       " is not focusable (kAXFocusedAttribute not settable and kAXPressAction not supported).");
        } else {
            logWarning("HandleSetFocusedValue: Element " + described +
                       " could not be pressed to potentially gain focus. Error: " +
                       error.errorDescription().value_or("") + " " + axErrorSuffix(error.axError()));
        }
    } catch (...) {
        logWarning("HandleSetFocusedValue: Element " + described +
                   " could not be pressed to potentially gain focus. Error: " +
                   platform::descriptionOf(std::current_exception()));
    }
    return false;
}

void Ulmark::setFocus(const Element& on) {
    const std::string brief = on.briefDescription(ValueFormatOption::smart);
    logDebug("HandleSetFocusedValue: Attempting to set kAXFocusedAttribute to true for " + brief);
    if (!on.setValue(AttributeWriteValue(platform::Value::boolean(true)), "AXFocused")) {
        logWarning("HandleSetFocusedValue: Failed to set kAXFocusedAttribute for " + brief +
                   ", but proceeding to set value.");
    }
}

AXResponse Ulmark::handleExtractText(const ExtractTextCommand& command, const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("HandleExtractText: App '" + optionalCommandText(command.appIdentifier()) +
                "', Locator: " + commandLocatorText(command.locator()) +
                ", IncludeChildren: " + optionalCommandText(command.includeChildren()) +
                ", MaxDepth: " + optionalCommandText(command.maxDepth()));
        auto located = locateCommandTarget(command.appIdentifier(), command.pid(), command.locator(),
                                           command.maxDepthForSearch(), traversalOptions);
        if (const auto* error = std::get_if<AXCommandTargetError>(&located)) return targetFailureResponse(*error);
        const Element& element = std::get<LocatedCommandTarget>(located).element;
        const std::string brief = element.briefDescription(ValueFormatOption::smart);
        logDebug("HandleExtractText: Found element: " + brief);
        const bool includeChildren = command.includeChildren().value_or(true);
        const std::int64_t maxDepth = command.maxDepth().value_or(5);
        const auto directText = TextExtraction::joinedText(TextExtraction::collectDirectText(element));
        const auto childText = TextExtraction::childText(element, includeChildren, maxDepth, 0);
        const auto text = TextExtraction::mergeText(directText, childText);
        TextExtraction::logExtractionResult(text, element, includeChildren, 0);
        if (text) {
            logInfo("HandleExtractText: Extracted text: '" + *text + "'");
            return AXResponse::successResponse(AnyCodable(TextPayload{*text}));
        }
        logInfo("HandleExtractText: No text content found for element " + brief + ".");
        return AXResponse::successResponse(AnyCodable(TextPayload{""}));
    });
}

AXResponse Ulmark::handleExtractText(const ExtractTextCommand& command) {
    return handleExtractText(command, ulmkTraversalDefaults());
}

} // namespace ulmark
