/*
 * Keeps the start of a child's output and counts all of it, under one mutex so that a reader may
 * ask while more is still being appended. Readers get a copy or a number taken under that lock.
 */
#include "Platform/Desktop/ChildProcess.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Core/Checked.hpp"

namespace platform::process {

void CapturedOutput::reserve() {
    std::lock_guard lock(mutex_);
    kept_.reserve(static_cast<std::size_t>(limit));
}

void CapturedOutput::append(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // With 65530 bytes kept and 10 arriving, room is 6: six are kept and the total grows by 10.
    const auto room = static_cast<std::size_t>(limit) - std::min(kept_.size(), static_cast<std::size_t>(limit));
    const auto take = std::min(room, bytes.size());
    kept_.insert(kept_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    // Saturates: the count only ever says "at least this much".
    const auto count = narrow<std::int64_t>(bytes.size());
    const auto sum = count ? checkedAdd(total_, *count) : std::nullopt;
    total_ = sum.value_or(std::numeric_limits<std::int64_t>::max());
}

Bytes CapturedOutput::bytes() const {
    std::lock_guard lock(mutex_);
    return kept_;
}

std::int64_t CapturedOutput::totalBytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace platform::process
