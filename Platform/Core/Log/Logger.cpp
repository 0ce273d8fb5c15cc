#include "Platform/Core/Log/Logger.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Log/RecordReceiver.hpp"

namespace platform::log {

namespace {

// The only read of the log's environment variable, made once, when the minimum level is first
// needed.
std::optional<Level> levelFromEnvironment() {
    const auto value = env::get("TOVIK_LOG_LEVEL");
    if (!value) return std::nullopt;
    return levelNamed(*value);
}

std::atomic<Level>& minimumLevelStorage() noexcept {
    static std::atomic<Level> level{levelFromEnvironment().value_or(Level::info)};
    return level;
}

spdlog::level::level_enum spdlogLevel(Level level) noexcept {
    switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::notice: return spdlog::level::info;
    case Level::warning: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::critical: return spdlog::level::critical;
    }
    return spdlog::level::critical;
}

// A record is one line: line breaks in a message are written as the two characters "\n" or
// "\r", so a message can neither split its record nor forge another.
std::string singleLine(std::string_view message) {
    std::string line;
    line.reserve(message.size());
    for (const char c : message) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    return line;
}

class Output {
public:
    Output() : sink_(std::make_shared<spdlog::sinks::stderr_sink_mt>()) {
        sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%dT%H:%M:%S.%fZ %v", spdlog::pattern_time_type::utc, std::string("\n")));
        // The library's own default logger writes to standard output, which carries the
        // client's reply; anything logged through it goes to standard error instead.
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink_));
    }

    void write(const Record& record) {
        {
            std::shared_lock lock(receiversMutex_);
            if (!receivers_.empty()) {
                for (RecordReceiver* receiver : receivers_) receiver->receive(record);
                return;
            }
        }
        const std::string payload = fmt::format("{} {}:{} {}", rawValue(record.level), record.subsystem,
                                                record.category, singleLine(record.message));
        const spdlog::details::log_msg message(spdlog::string_view_t(), spdlogLevel(record.level),
                                               spdlog::string_view_t(payload));
        sink_->log(message);
    }

    void install(RecordReceiver& receiver) {
        std::unique_lock lock(receiversMutex_);
        receivers_.push_back(&receiver);
    }

    void remove(RecordReceiver& receiver) {
        std::unique_lock lock(receiversMutex_);
        std::erase(receivers_, &receiver);
    }

private:
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> sink_;
    std::shared_mutex receiversMutex_;
    std::vector<RecordReceiver*> receivers_;
};

// Never destroyed: threads still running at exit may log.
Output& output() {
    static Output* const instance = new Output();
    return *instance;
}

// Made while the program loads, on the thread that loads it: the library's registry, which the
// output's set-up writes to, is torn down at exit with no lock, and a worker still running then
// (a host's vetting, which its stop does not wait for) must not be the first to log and set it up.
[[maybe_unused]] Output& outputMadeAtLoad = output();

} // namespace

Level minimumLevel() noexcept { return minimumLevelStorage().load(std::memory_order_relaxed); }

void setMinimumLevel(Level level) noexcept { minimumLevelStorage().store(level, std::memory_order_relaxed); }

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::emit(Level level, std::string message) const noexcept {
    try {
        output().write(Record{level, subsystem_, category_, std::move(message)});
    } catch (...) {
        // Logging never fails its caller; a record that cannot be written is lost.
    }
}

void Logger::emitUnformattable(Level level, fmt::string_view format) const noexcept {
    try {
        constexpr std::string_view kNote = "(message could not be formatted)";
        emit(level, format.size() == 0 ? std::string(kNote) : fmt::format("{} {}", kNote, format));
    } catch (...) {
        // As in emit.
    }
}

void installReceiver(RecordReceiver& receiver) { output().install(receiver); }

void removeReceiver(RecordReceiver& receiver) { output().remove(receiver); }

} // namespace platform::log
