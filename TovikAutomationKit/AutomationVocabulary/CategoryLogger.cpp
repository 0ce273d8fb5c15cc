/*
 * Forwards log messages and performance measurements to a logging service, adding the logger's
 * category to messages and its default correlation id where the caller gives none.
 */
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"

#include <utility>

#include "TovikAutomationKit/AutomationVocabulary/LoggingServiceProtocol.hpp"

namespace tovik::automation {

// With a default of "a", a call that gives "b" logs "b" and one that gives nothing logs "a". An
// empty string counts as given.
std::optional<std::string> CategoryLogger::correlation(std::optional<std::string> given) const {
    return given ? std::move(given) : defaultCorrelationId;
}

// The level name serves both as the method defined here and as the service method called, so each
// level needs a service method of the same name.
#define TOVIK_CATEGORY_LOGGER_LEVEL(name)                                                                    \
    void CategoryLogger::name(std::string message, LogEntry::Metadata metadata,                              \
                              std::optional<std::string> correlationId) const {                              \
        service->name(std::move(message), category, std::move(metadata),                                     \
                      correlation(std::move(correlationId)));                                                \
    }
TOVIK_CATEGORY_LOGGER_LEVEL(trace)
TOVIK_CATEGORY_LOGGER_LEVEL(debug)
TOVIK_CATEGORY_LOGGER_LEVEL(info)
TOVIK_CATEGORY_LOGGER_LEVEL(warning)
TOVIK_CATEGORY_LOGGER_LEVEL(error)
TOVIK_CATEGORY_LOGGER_LEVEL(critical)
#undef TOVIK_CATEGORY_LOGGER_LEVEL

std::string CategoryLogger::startPerformanceMeasurement(std::string operation,
                                                        std::optional<std::string> correlationId) const {
    return service->startPerformanceMeasurement(std::move(operation), correlation(std::move(correlationId)));
}

// Takes the id returned by startPerformanceMeasurement; no correlation id is passed at this end.
void CategoryLogger::endPerformanceMeasurement(const std::string& measurementId,
                                               LogEntry::Metadata metadata) const {
    service->endPerformanceMeasurement(measurementId, std::move(metadata));
}

// Changes only the copy, so other users of this logger keep their default. Passing nothing removes
// the default from the copy.
CategoryLogger CategoryLogger::withCorrelationId(std::optional<std::string> correlationId) const {
    CategoryLogger copy = *this;
    copy.defaultCorrelationId = std::move(correlationId);
    return copy;
}

} // namespace tovik::automation
