#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

AXResponse Ulmark::runCommand(const AXCommandEnvelope& command) {
    // Read once, so a change of the defaults takes effect at the next command, never inside one.
    return runCommand(command, ulmkTraversalDefaults());
}

AXResponse Ulmark::runCommand(const AXCommandEnvelope& command, const AXTraversalOptions& traversalOptions) {
    return platform::MainActor::run([&] {
        logInfo("RunCommand: ID '" + command.commandID() + "', Type: " + command.command().type());
        std::optional<AXResponse> response = execute(command, traversalOptions);
        if (!response) response = executeInteractionCommands(command.command(), traversalOptions);
        if (!response) response = executeObserverCommands(command.command(), traversalOptions);
        logInfo("RunCommand ID '" + command.commandID() + "' completed. Status: " + response->status());
        return std::move(*response);
    });
}

std::optional<AXResponse> Ulmark::execute(const AXCommandEnvelope& commandEnvelope,
                                          const AXTraversalOptions& traversalOptions) {
    const AXCommand& command = commandEnvelope.command();
    if (const auto* query = command.as<AXCommand::Query>())
        return handleQuery(query->command, query->command.maxDepthForSearch(), traversalOptions);
    if (const auto* attributes = command.as<AXCommand::GetAttributes>())
        return handleGetAttributes(attributes->command, traversalOptions);
    if (const auto* describe = command.as<AXCommand::DescribeElement>())
        return handleDescribeElement(describe->command, traversalOptions);
    if (const auto* collect = command.as<AXCommand::CollectAll>())
        return handleCollectAll(collect->command, traversalOptions);
    return std::nullopt;
}

std::optional<AXResponse> Ulmark::executeInteractionCommands(const AXCommand& command,
                                                             const AXTraversalOptions& traversalOptions) {
    if (const auto* value = command.as<AXCommand::SetFocusedValue>())
        return handleSetFocusedValue(value->command, traversalOptions);
    if (const auto* text = command.as<AXCommand::ExtractText>())
        return handleExtractText(text->command, traversalOptions);
    if (const auto* action = command.as<AXCommand::PerformAction>())
        return handlePerformAction(action->command, traversalOptions);
    return std::nullopt;
}

std::optional<AXResponse> Ulmark::executeObserverCommands(const AXCommand& command,
                                                          const AXTraversalOptions& traversalOptions) {
    if (const auto* batch = command.as<AXCommand::Batch>())
        return handleBatchCommands(batch->command, traversalOptions);
    if (const auto* point = command.as<AXCommand::GetElementAtPoint>())
        return executeGetElementAtPoint(point->command, nativeApplicationElement, defaultElementAtPoint);
    if (const auto* focused = command.as<AXCommand::GetFocusedElement>())
        return handleGetFocusedElement(focused->command);
    if (const auto* observe = command.as<AXCommand::Observe>())
        return handleObserve(observe->command, traversalOptions);
    return std::nullopt;
}

} // namespace ulmark
