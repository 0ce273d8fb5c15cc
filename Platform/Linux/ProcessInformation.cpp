#include "Platform/Linux/ProcessInformation.hpp"

#include "Platform/Linux/ProcessGeneration.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::linux_ {

namespace {

// /proc/<pid>/stat is one short line; /proc/stat grows with the processor and interrupt count
// but stays far below this.
constexpr std::size_t kStatLimit = 4096;
constexpr std::size_t kSystemStatLimit = 4 * 1024 * 1024;
constexpr std::size_t kPathLimit = 64 * 1024;

// Process ids never exceed the kernel's PID_MAX_LIMIT of 2^22.
constexpr unsigned kPidBits = 22;

std::string procPath(std::int32_t pid, std::string_view leaf) {
    std::string path = "/proc/";
    path += std::to_string(pid);
    path += '/';
    path += leaf;
    return path;
}

// Reads a /proc file whole, or until `stop` says the part read so far suffices. Nothing when
// the file cannot be opened or read, or is longer than `limit` before `stop` is satisfied.
template <typename Stop>
std::optional<std::string> readProcFile(const std::string& path, std::size_t limit, Stop stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    const ScopeExit closeFd([fd] { ::close(fd); });
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (stop(std::string_view(text))) return text;
        if (text.size() > limit) return std::nullopt;
    }
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

} // namespace

// The command name in field 2 is in parentheses and may itself hold spaces and parentheses, so
// fields are counted from the last ")".
std::optional<std::uint64_t> startTicks(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto text = readProcFile(procPath(pid, "stat"), kStatLimit, [](std::string_view) { return false; });
    if (!text) return std::nullopt;
    const std::string prefix = std::to_string(pid) + " (";
    if (!text->starts_with(prefix)) return std::nullopt;
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos || close < prefix.size()) return std::nullopt;

    std::string_view rest = std::string_view(*text).substr(close + 1);
    constexpr int kStartTimeField = 22;
    int field = 2;
    while (!rest.empty()) {
        if (rest.front() != ' ') return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        const std::string_view token = rest.substr(0, end);
        ++field;
        if (field == kStartTimeField) return parseUnsigned(token);
        if (end == std::string_view::npos || rest[end] == '\n') return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

namespace {

// The boot time in seconds since 1970 ("btime" in /proc/stat). Read afresh each time: the
// kernel derives it from the wall clock, and every process must see the same value for the
// same start, whenever it asks.
std::optional<std::uint64_t> bootTimeSeconds() {
    constexpr std::string_view kKey = "\nbtime ";
    const auto text = readProcFile("/proc/stat", kSystemStatLimit, [&](std::string_view sofar) {
        const std::size_t at = sofar.find(kKey);
        return at != std::string_view::npos && sofar.find('\n', at + kKey.size()) != std::string_view::npos;
    });
    if (!text) return std::nullopt;
    const std::size_t at = text->find(kKey);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + kKey.size();
    const std::size_t end = text->find('\n', begin);
    if (end == std::string::npos) return std::nullopt;
    return parseUnsigned(std::string_view(*text).substr(begin, end - begin));
}

std::optional<std::uint64_t> ticksPerSecond() {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    return narrow<std::uint64_t>(ticks);
}

} // namespace

std::optional<std::uint64_t> processStartIdentity(std::int32_t pid) {
    const auto ticks = startTicks(pid);
    const auto hz = ticksPerSecond();
    const auto boot = bootTimeSeconds();
    if (!ticks || !hz || !boot) return std::nullopt;
    constexpr std::uint64_t kMicro = 1'000'000;
    const auto seconds = checkedAdd(*boot, *ticks / *hz);
    if (!seconds) return std::nullopt;
    const auto wholeMicros = checkedMultiply(*seconds, kMicro);
    if (!wholeMicros) return std::nullopt;
    return checkedAdd(*wholeMicros, *ticks % *hz * kMicro / *hz);
}

std::optional<std::uint64_t> kernelUniqueIdentity(std::int32_t pid) {
    if (pid <= 0 || static_cast<std::uint64_t>(pid) >= (std::uint64_t{1} << kPidBits)) return std::nullopt;
    const auto ticks = startTicks(pid);
    if (!ticks) return std::nullopt;
    const auto shifted = checkedMultiply(*ticks, std::uint64_t{1} << kPidBits);
    if (!shifted) return std::nullopt;
    return *shifted | static_cast<std::uint64_t>(pid);
}

bool isAlive(std::int32_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;
}

std::optional<std::string> executablePath(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = procPath(pid, "exe");
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        const auto length = static_cast<std::size_t>(n);
        // A result that fills the buffer may have been cut short.
        if (length < buffer.size()) return std::string(buffer.data(), length);
        if (buffer.size() >= kPathLimit) return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace platform::linux_
