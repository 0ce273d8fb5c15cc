#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Core/Log/Level.hpp"
#include "Platform/Core/Log/Record.hpp"
#include "Platform/Core/Log/RecordReceiver.hpp"

namespace platform::testing {

// Collects every log record that any thread emits while it is alive, instead of letting it
// reach standard error. Given a level, it also sets the process's minimum level for its
// lifetime. Destruction restores both.
class LogCapture final : private log::RecordReceiver {
public:
    explicit LogCapture(std::optional<log::Level> minimumLevel = std::nullopt);
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The records so far, in the order they were received.
    std::vector<log::Record> records() const;
    // Their messages alone.
    std::vector<std::string> messages() const;

private:
    void receive(const log::Record& record) override;

    std::optional<log::Level> previousLevel_;
    mutable std::mutex mutex_;
    std::vector<log::Record> records_;
};

} // namespace platform::testing

namespace platform::log {
// Readable records in assertion failures.
void PrintTo(const Record& record, std::ostream* out);
} // namespace platform::log
