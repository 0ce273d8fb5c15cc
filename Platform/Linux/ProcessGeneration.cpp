#include "Platform/Linux/ProcessGeneration.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

namespace platform::linux_ {

namespace {

std::optional<BootID> readBootID() {
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n"
    constexpr std::int64_t kLimit = 64;
    std::string text;
    try {
        text = stringOf(fs::readFileCapped("/proc/sys/kernel/random/boot_id", kLimit));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (text.ends_with('\n')) text.pop_back();
    constexpr std::size_t kUUIDLength = 36;
    if (text.size() != kUUIDLength) return std::nullopt;
    for (const std::size_t dash : {8, 13, 18, 23}) {
        if (text[dash] != '-') return std::nullopt;
    }
    std::erase(text, '-');
    const auto bytes = crypto::hexDecode(text);
    BootID id{};
    if (!bytes || bytes->size() != id.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), id.begin());
    return id;
}

} // namespace

std::optional<BootID> bootID() {
    // The running kernel's boot ID stays the same for as long as this process runs, so it is read
    // once; every generation read needs it, several times per connection. A failed read is
    // tried again next time.
    static std::mutex lock;
    static std::optional<BootID> known;
    const std::lock_guard guard(lock);
    if (!known) known = readBootID();
    return known;
}

std::optional<ProcessGeneration> ProcessGeneration::read(std::int32_t pid) {
    const auto ticks = linux_::startTicks(pid);
    if (!ticks) return std::nullopt;
    const auto boot = linux_::bootID();
    if (!boot) return std::nullopt;
    return ProcessGeneration{pid, *ticks, *boot};
}

} // namespace platform::linux_
