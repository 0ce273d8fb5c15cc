#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {

namespace {

void queueMessage(AXLogLevel level, std::string message, std::optional<AXLogEntry::Details> details,
                  const char* file, const char* function, std::int64_t line) {
    enqueueLogRequest(AXLogStore::Request::message(
        AXLogStore::Message{level, std::move(message), std::move(details), file, function, line}));
}

} // namespace

void axDebugLog(std::string message, std::optional<AXLogEntry::Details> details, const char* file,
                const char* function, std::int64_t line) {
    queueMessage(AXLogLevel::debug, std::move(message), std::move(details), file, function, line);
}

void axInfoLog(std::string message, std::optional<AXLogEntry::Details> details, const char* file,
               const char* function, std::int64_t line) {
    queueMessage(AXLogLevel::info, std::move(message), std::move(details), file, function, line);
}

void axWarningLog(std::string message, std::optional<AXLogEntry::Details> details, const char* file,
                  const char* function, std::int64_t line) {
    queueMessage(AXLogLevel::warning, std::move(message), std::move(details), file, function, line);
}

void axErrorLog(std::string message, std::optional<AXLogEntry::Details> details, const char* file,
                const char* function, std::int64_t line) {
    queueMessage(AXLogLevel::error, std::move(message), std::move(details), file, function, line);
}

void axFatalLog(std::string message, std::optional<AXLogEntry::Details> details, const char* file,
                const char* function, std::int64_t line) {
    queueMessage(AXLogLevel::critical, std::move(message), std::move(details), file, function, line);
}

void enqueueLogRequest(AXLogStore::Request request) {
    // Logging never fails its caller, whatever it lacks (memory, a thread for the main queue): a
    // message that cannot be queued is lost, and without a drain sent the next drain of any
    // main-domain log call still picks the queue up.
    try {
        if (!GlobalAXLogger::sharedStore().enqueue(std::move(request))) return;
        // The logger is made here, on first use, rather than inside the drain, which may run late
        // in the life of the process.
        GlobalAXLogger& logger = GlobalAXLogger::shared();
        platform::MainQueue::shared().async([&logger] { logger.drainPending(); });
    } catch (...) {
    }
}

void axLogEntry(const AXLogEntry& entry) {
    if (platform::MainActor::isCurrent()) {
        GlobalAXLogger::shared().log(entry);
        return;
    }
    enqueueLogRequest(AXLogStore::Request::entry(entry));
}

std::vector<AXLogEntry> axGetLogEntries() { return GlobalAXLogger::sharedStore().getEntries(); }

std::vector<std::string> axGetLogsAsStrings(AXLogOutputFormat format) {
    return GlobalAXLogger::sharedStore().getLogsAsStrings(format);
}

void axClearLogs() { enqueueLogRequest(AXLogStore::Request::clear()); }

} // namespace ulmark
