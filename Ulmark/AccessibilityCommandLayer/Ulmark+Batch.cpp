#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/BatchResponsePayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

AXResponse Ulmark::handleBatchCommands(const AXBatchCommand& command, const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        const auto& commands = command.commands();
        const std::string count = std::to_string(commands.size());
        logInfo("HandleBatch: Received " + count + " sub-commands.");
        std::vector<AXResponse> responses;
        std::vector<std::string> errors;
        bool allSucceeded = true;
        std::size_t index = 0;
        for (const AXBatchCommand::SubCommandEnvelope& sub : commands) {
            ++index;
            const std::string type = sub.command().type();
            logDebug("HandleBatch: Processing sub-command " + std::to_string(index) + "/" + count + ": ID '" +
                     sub.commandID() + "', Type: " + type);
            std::optional<AXResponse> response = processQueryAndActionCommands(sub.command(), traversalOptions);
            if (!response) response = processFocusAndPointCommands(sub.command(), traversalOptions);
            if (!response) response = processBatchSpecificCommands(sub.command(), traversalOptions);
            if (const auto error = response->error()) {
                errors.push_back("Sub-command " + sub.commandID() + " ('" + type + "') failed: " + error->message);
                logWarning("HandleBatch: Sub-command " + sub.commandID() + " failed: " + error->message);
                allSucceeded = false;
            }
            responses.push_back(std::move(*response));
        }
        if (!allSucceeded) {
            const std::string message =
                "HandleBatch: One or more sub-commands failed. Errors: " + joinedTexts(errors, "; ");
            logError(message);
            return AXResponse::errorResponse(message, AXErrorCode::batchOperationFailed);
        }
        logInfo("HandleBatch: All " + count + " sub-commands succeeded.");
        std::vector<std::optional<AnyCodable>> results;
        for (const AXResponse& response : responses) results.push_back(response.payload());
        return AXResponse::successResponse(AnyCodable(BatchResponsePayload{std::move(results), std::nullopt}));
    });
}

AXResponse Ulmark::handleBatchCommands(const AXBatchCommand& command) {
    return handleBatchCommands(command, ulmkTraversalDefaults());
}

std::optional<AXResponse> Ulmark::processQueryAndActionCommands(const AXCommand& command,
                                                                const AXTraversalOptions& traversalOptions) {
    if (const auto* query = command.as<AXCommand::Query>())
        return handleQuery(query->command, query->command.maxDepthForSearch(), traversalOptions);
    if (const auto* action = command.as<AXCommand::PerformAction>())
        return handlePerformAction(action->command, traversalOptions);
    if (const auto* value = command.as<AXCommand::SetFocusedValue>())
        return handleSetFocusedValue(value->command, traversalOptions);
    if (const auto* attributes = command.as<AXCommand::GetAttributes>())
        return handleGetAttributes(attributes->command, traversalOptions);
    if (const auto* describe = command.as<AXCommand::DescribeElement>())
        return handleDescribeElement(describe->command, traversalOptions);
    if (const auto* text = command.as<AXCommand::ExtractText>())
        return handleExtractText(text->command, traversalOptions);
    return std::nullopt;
}

std::optional<AXResponse> Ulmark::processFocusAndPointCommands(const AXCommand& command,
                                                               const AXTraversalOptions& traversalOptions) {
    if (const auto* collect = command.as<AXCommand::CollectAll>())
        return handleCollectAll(collect->command, traversalOptions);
    if (const auto* focused = command.as<AXCommand::GetFocusedElement>())
        return handleGetFocusedElement(focused->command);
    if (const auto* point = command.as<AXCommand::GetElementAtPoint>())
        return handleGetElementAtPoint(point->command);
    return std::nullopt;
}

AXResponse Ulmark::processBatchSpecificCommands(const AXCommand& command, const AXTraversalOptions& traversalOptions) {
    if (const auto* observe = command.as<AXCommand::Observe>()) {
        logInfo("BatchProc: Processing Observe command.");
        return handleObserve(observe->command, traversalOptions);
    }
    // The remaining kind is a batch, which cannot nest.
    return AXResponse::errorResponse("Nested batch commands are not supported within a single batch operation.",
                                     AXErrorCode::invalidCommand);
}

} // namespace ulmark
