#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowSelectorResolutionError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"

namespace tovik::automation {

// One exact window out of an application's inventory, named by id, title or index or chosen as
// an observation would choose it, with every failure worded in a front end's own vocabulary.
// Pure functions over the list the caller read; callable from any thread.
class ExactWindowSelectorResolver {
public:
    ExactWindowSelectorResolver() = delete;

    // A front end's names for its window options.
    struct Vocabulary {
        std::string windowIDSelector;
        std::string windowIndexSelector;
        // Offered next to the id selector when a title fails.
        std::string windowIndexAlternative;

        friend bool operator==(const Vocabulary&, const Vocabulary&) = default;

        static Vocabulary commandLine() { return {"--window-id", "--window-index", "--window-index"}; }
        static Vocabulary mcp() { return {"window_id", "window index", "index"}; }
    };

    class Selection {
    public:
        struct Id {
            std::int64_t value = 0;
            friend bool operator==(const Id&, const Id&) = default;
        };
        struct Title {
            std::string value;
            friend bool operator==(const Title&, const Title&) = default;
        };
        struct Index {
            std::int64_t value = 0;
            friend bool operator==(const Index&, const Index&) = default;
        };
        struct Automatic {
            friend bool operator==(const Automatic&, const Automatic&) = default;
        };
        static Selection id(std::int64_t value) { return Selection(Id{value}); }
        static Selection title(std::string value) { return Selection(Title{std::move(value)}); }
        static Selection index(std::int64_t value) { return Selection(Index{value}); }
        static Selection automatic() { return Selection(Automatic{}); }

        PLATFORM_PAYLOAD_ACCESSORS(Selection, Id, Title, Index, Automatic)
    };

    // The selector's window part, normalised under the mutation-safe policy (its validation
    // errors pass unchanged), then selected as below.
    static ServiceWindowInfo select(const std::vector<ServiceWindowInfo>& from,
                                    const InteractionTargetSelector& selector, const std::string& operation,
                                    const Vocabulary& vocabulary);
    // The selected row; throws ExactWindowSelectorResolutionError for every planning failure.
    static ServiceWindowInfo select(const std::vector<ServiceWindowInfo>& from, const Selection& selection,
                                    const std::string& operation, const Vocabulary& vocabulary);
    static Selection selection(const WindowTarget& for_);

private:
    // "id=<id> index=<index> '<title>'" of at most five rows behind `windowIDs`, by id, index,
    // then title, joined with "; ".
    static std::string candidateSummary(const std::vector<std::int64_t>& windowIDs,
                                        const std::vector<ServiceWindowInfo>& windows);
    static ExactWindowSelectorResolutionError
    inventoryConflictError(std::int64_t windowID, const std::vector<ServiceWindowInfo>& windows,
                           const std::string& operation);
    static ExactWindowSelectorResolutionError presentationError(const DesktopTargetPlanningError& error,
                                                                const Selection& selector,
                                                                const std::vector<ServiceWindowInfo>& windows,
                                                                const std::string& operation,
                                                                const Vocabulary& vocabulary);
};

} // namespace tovik::automation
