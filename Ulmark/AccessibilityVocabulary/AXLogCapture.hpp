#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogDetailLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark::testing {

// One kept entry, as tests compare them.
struct LoggedLine {
    AXLogLevel level;
    std::string message;
    std::optional<std::string> function;
    friend bool operator==(const LoggedLine&, const LoggedLine&) = default;
};

// For tests: the shared accessibility logger keeps every level, starting empty, for the lifetime
// of the object; afterwards it is emptied and switched back to how it was.
class ScopedAXLogCapture {
public:
    ScopedAXLogCapture() {
        platform::MainActor::run([this] {
            auto& logger = GlobalAXLogger::shared();
            wasEnabled_ = logger.isLoggingEnabled();
            previousLevel_ = logger.detailLevel();
            logger.setLoggingEnabled(true);
            logger.setDetailLevel(AXLogDetailLevel::verbose);
            logger.clearEntries();
        });
    }
    ~ScopedAXLogCapture() {
        platform::MainActor::run([this] {
            auto& logger = GlobalAXLogger::shared();
            logger.clearEntries();
            logger.setLoggingEnabled(wasEnabled_);
            logger.setDetailLevel(previousLevel_);
        });
    }
    ScopedAXLogCapture(const ScopedAXLogCapture&) = delete;
    ScopedAXLogCapture& operator=(const ScopedAXLogCapture&) = delete;

    // Everything logged so far, queued messages included (they are drained first).
    std::vector<LoggedLine> lines() const {
        return platform::MainActor::run([] {
            std::vector<LoggedLine> result;
            for (const auto& entry : GlobalAXLogger::shared().getEntries()) {
                result.push_back({entry.level, entry.message, entry.function});
            }
            return result;
        });
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (auto& line : lines())
            result.push_back(std::move(line.message));
        return result;
    }
    void clear() {
        platform::MainActor::run([] { GlobalAXLogger::shared().clearEntries(); });
    }

private:
    bool wasEnabled_ = false;
    AXLogDetailLevel previousLevel_ = AXLogDetailLevel::normal;
};

} // namespace ulmark::testing
