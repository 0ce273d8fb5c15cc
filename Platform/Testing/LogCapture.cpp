#include "Platform/Testing/LogCapture.hpp"

#include "Platform/Core/Log/Logger.hpp"

namespace platform::testing {

LogCapture::LogCapture(std::optional<log::Level> minimumLevel) {
    if (minimumLevel) {
        previousLevel_ = log::minimumLevel();
        log::setMinimumLevel(*minimumLevel);
    }
    log::installReceiver(*this);
}

LogCapture::~LogCapture() {
    log::removeReceiver(*this);
    if (previousLevel_) log::setMinimumLevel(*previousLevel_);
}

std::vector<log::Record> LogCapture::records() const {
    const std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> LogCapture::messages() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(records_.size());
    for (const auto& record : records_) result.push_back(record.message);
    return result;
}

void LogCapture::receive(const log::Record& record) {
    const std::lock_guard lock(mutex_);
    records_.push_back(record);
}

} // namespace platform::testing

namespace platform::log {
void PrintTo(const Record& record, std::ostream* out) {
    *out << '{' << rawValue(record.level) << ' ' << record.subsystem << ':' << record.category << " \""
         << record.message << "\"}";
}
} // namespace platform::log
