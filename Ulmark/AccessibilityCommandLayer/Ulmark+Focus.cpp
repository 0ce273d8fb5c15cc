#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/CommandLogText.hpp"
#include "Ulmark/AccessibilityCommandLayer/NoFocusPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

AXResponse Ulmark::handleGetFocusedElement(const GetFocusedElementCommand& command) {
    return platform::MainActor::run([&] {
        logInfo("HandleGetFocused: App '" + optionalCommandText(command.appIdentifier()) + "', Attributes: " +
                (command.attributesToReturn() ? commandNamesText(*command.attributesToReturn()) : "default"));
        auto resolved = resolveApplicationTarget(command.appIdentifier(), command.pid(), nativeApplicationElement);
        if (const auto* error = std::get_if<AXCommandTargetError>(&resolved)) return targetFailureResponse(*error);
        const Element& application = std::get<AXResolvedApplicationTarget>(resolved).element;
        logDebug("HandleGetFocused: Got app element: " + application.briefDescription(ValueFormatOption::smart));
        const auto focused = application.attribute(Attribute<platform::ax::ElementRef>("AXFocusedUIElement"));
        if (!focused) {
            logInfo("HandleGetFocused: No focused element found for application '" +
                    optionalCommandText(command.appIdentifier()) + "' (" +
                    application.briefDescription(ValueFormatOption::smart) + ").");
            return AXResponse::successResponse(AnyCodable(NoFocusPayload{"No focused element found."}));
        }
        const Element element(*focused);
        logDebug("HandleGetFocused: Focused element: " + element.briefDescription(ValueFormatOption::smart));
        return AXResponse::successResponse(AnyCodable(buildQueryResponse(
            element, command.attributesToReturn().value_or(AXMiscConstants::defaultAttributesToFetch()),
            command.includeChildrenBrief().value_or(false))));
    });
}

AXResponse Ulmark::handleGetElementAtPoint(const GetElementAtPointCommand& command) {
    return executeGetElementAtPoint(command, nativeApplicationElement, defaultElementAtPoint);
}

std::optional<Element> Ulmark::defaultElementAtPoint(platform::Point point, std::int32_t pid) {
    return Element::elementAtPoint(point, pid);
}

AXResponse Ulmark::executeGetElementAtPoint(const GetElementAtPointCommand& command,
                                            const AXApplicationResolver& applicationResolver,
                                            const ElementAtPointResolver& elementResolver) {
    return platform::MainActor::run([&] {
        logInfo("HandleGetElementAtPoint: App '" + commandAppText(command.appIdentifier()) +
                "', Point: " + commandPointText(command.point()) +
                ", PID: " + std::to_string(command.pid().value_or(0)));
        auto resolved = resolveApplicationTarget(command.appIdentifier(), command.pid(), applicationResolver);
        if (const auto* error = std::get_if<AXCommandTargetError>(&resolved))
            return AXResponse::errorResponse(error->message(), error->responseCode());
        const auto& [target, application] = std::get<AXResolvedApplicationTarget>(resolved);
        logDebug("Context app element: " + application.briefDescription(ValueFormatOption::smart));
        const auto pid = application.pid();
        if (!pid || *pid < 1) {
            return AXResponse::errorResponse("Could not determine the PID for " + target.description() + ".",
                                             AXErrorCode::applicationNotFound);
        }
        const auto hit = elementResolver(command.point(), *pid);
        if (!hit) return noElementResponse(command, target);
        if (hit->pid() != pid) {
            return AXResponse::errorResponse(
                "The element at the requested point did not belong to " + target.description() + ".",
                AXErrorCode::elementNotFound);
        }
        logDebug("Element at point: " + hit->briefDescription(ValueFormatOption::smart));
        return AXResponse::successResponse(AnyCodable(elementData(*hit)));
    });
}

AXElementData Ulmark::elementData(const Element& from) {
    AXElementData data;
    data.briefDescription = from.briefDescription(ValueFormatOption::smart);
    data.role = from.role();
    data.attributes = std::map<std::string, AXValueWrapper>{};
    data.allPossibleAttributes = from.attributeNames();
    data.fullAXDescription = from.briefDescription(ValueFormatOption::stringified);
    data.path = pathSegments(from);
    return data;
}

AXResponse Ulmark::noElementResponse(const GetElementAtPointCommand& command, const AXApplicationTarget& target) {
    const std::string message =
        "No UI element found at " + commandPointText(command.point()) + " for " + target.description() + ".";
    logInfo(message);
    return AXResponse::errorResponse(message, AXErrorCode::elementNotFound);
}

} // namespace ulmark
