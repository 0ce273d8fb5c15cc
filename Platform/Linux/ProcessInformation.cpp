#include "Platform/Linux/ProcessInformation.hpp"

#include "Platform/Linux/BootInstant.hpp"
#include "Platform/Linux/HeldProcesses.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::linux_ {

namespace {

// /proc/<pid>/stat is one short line; /proc/stat grows with the processor and interrupt count
// but stays far below this.
constexpr std::size_t kStatLimit = 4096;
constexpr std::size_t kSystemStatLimit = 4 * 1024 * 1024;
constexpr std::size_t kPathLimit = 64 * 1024;
// /proc/<pid>/status is a few kilobytes; the "Uid:" line comes early.
constexpr std::size_t kStatusLimit = 64 * 1024;
// The kernel caps the whole argument and environment block at a quarter of the stack limit.
constexpr std::size_t kArgumentsLimit = 64 * 1024 * 1024;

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
// the file cannot be opened or read, or is longer than `limit` before `stop` is satisfied; then
// `error` (when given) receives the errno of the failed call, EFBIG for a file too long.
template <typename Stop>
std::optional<std::string> readProcFile(const std::string& path, std::size_t limit, Stop stop,
                                        int* error = nullptr) {
    const auto fail = [error](int number) -> std::optional<std::string> {
        if (error != nullptr)
            *error = number;
        return std::nullopt;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return fail(platform::fs::noteDescriptorShortage(errno));
    const ScopeExit closeFd([fd] { ::close(fd); });
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        if (stop(std::string_view(text)))
            return text;
        if (text.size() > limit)
            return fail(EFBIG);
    }
}

std::optional<std::string> readWholeProcFile(const std::string& path, std::size_t limit,
                                             int* error = nullptr) {
    return readProcFile(
        path, limit, [](std::string_view) { return false; }, error);
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

// /proc/<pid>/stat, read up to the break that ends its one line. The kernel hands the whole
// line over in the first read (it is far shorter than the buffer), so stopping there saves the
// read that would only find the end of the file: one system call of four for every start
// identity, which a request reads dozens of times. A command name may hold line breaks of its
// own, but they all come before the last ")".
std::optional<std::string> readStatLine(std::int32_t pid, int* error = nullptr) {
    return readProcFile(
        procPath(pid, "stat"), kStatLimit,
        [](std::string_view sofar) {
            const std::size_t close = sofar.rfind(')');
            return close != std::string_view::npos && sofar.back() == '\n' && sofar.size() - 1 > close;
        },
        error);
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot. The command name in
// field 2 is in parentheses and may itself hold spaces and parentheses, so fields are counted
// from the last ")". Nothing for a line that is short or does not parse.
std::optional<std::uint64_t> startTicksOfStatLine(std::int32_t pid, const std::string& text) {
    const std::string prefix = std::to_string(pid) + " (";
    if (!text.starts_with(prefix))
        return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close < prefix.size())
        return std::nullopt;

    std::string_view rest = std::string_view(text).substr(close + 1);
    constexpr int kStartTimeField = 22;
    int field = 2;
    while (!rest.empty()) {
        if (rest.front() != ' ')
            return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        const std::string_view token = rest.substr(0, end);
        ++field;
        if (field == kStartTimeField)
            return parseUnsigned(token);
        if (end == std::string_view::npos || rest[end] == '\n')
            return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// The start ticks as /proc/<pid>/stat gives them now; `lineRead` tells whether the line itself
// could be read (`error` receives why not), apart from whether it parsed.
std::optional<std::uint64_t> readStartTicks(std::int32_t pid, bool* lineRead = nullptr, int* error = nullptr) {
    const auto text = readStatLine(pid, error);
    if (lineRead != nullptr)
        *lineRead = text.has_value();
    return text ? startTicksOfStatLine(pid, *text) : std::nullopt;
}

// The start ticks, or why they could not be read (pid >= 1). A process held since its start
// was read answers without a read; any other is held from this read on.
process::StartIdentityObservation classifiedStartTicks(std::int32_t pid,
                                                       std::optional<std::uint64_t>& ticks) {
    if (const auto reading = held::current(pid)) {
        ticks = reading->startTicks;
        return process::StartIdentityObservation::identity(*ticks);
    }
    int error = 0;
    bool lineRead = false;
    ticks = held::take(pid, [&] { return readStartTicks(pid, &lineRead, &error); }).startTicks;
    if (!lineRead) {
        switch (error) {
        case ENOENT:
        case ESRCH:
            return process::StartIdentityObservation::absent();
        case EACCES:
        case EPERM:
            return process::StartIdentityObservation::permissionDenied();
        default:
            return process::StartIdentityObservation::unavailable();
        }
    }
    if (!ticks)
        return process::StartIdentityObservation::unavailable();
    return process::StartIdentityObservation::identity(*ticks);
}

} // namespace

std::optional<std::uint64_t> startTicks(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::optional<std::uint64_t> ticks;
    classifiedStartTicks(pid, ticks);
    return ticks;
}

namespace {

// The rest of the line that starts with `key` (itself starting with a line break: never the
// first line) in a /proc file, read only as far as that line.
std::optional<std::string> keyedLine(const std::string& path, std::string_view key, std::size_t limit) {
    const auto text = readProcFile(path, limit, [&](std::string_view sofar) {
        const std::size_t at = sofar.find(key);
        return at != std::string_view::npos && sofar.find('\n', at + key.size()) != std::string_view::npos;
    });
    if (!text)
        return std::nullopt;
    const std::size_t at = text->find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t begin = at + key.size();
    const std::size_t end = text->find('\n', begin);
    if (end == std::string::npos)
        return std::nullopt;
    return text->substr(begin, end - begin);
}

std::optional<std::uint64_t> ticksPerSecond() {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
        return std::nullopt;
    return narrow<std::uint64_t>(ticks);
}

} // namespace

std::optional<std::uint64_t> reportedBootSeconds() {
    const auto line = keyedLine("/proc/stat", "\nbtime ", kSystemStatLimit);
    return line ? parseUnsigned(*line) : std::nullopt;
}

process::StartIdentityObservation processStartIdentityObservation(std::int32_t pid) {
    return processStartIdentityObservation(pid, [] { return linux_::bootSeconds(); });
}

process::StartIdentityObservation
processStartIdentityObservation(std::int32_t pid,
                                const std::function<std::optional<std::uint64_t>()>& bootInstant) {
    if (pid < 1)
        return process::StartIdentityObservation::unavailable();
    std::optional<std::uint64_t> ticks;
    const auto reading = classifiedStartTicks(pid, ticks);
    if (!ticks)
        return reading;
    const auto hz = ticksPerSecond();
    const auto boot = bootInstant();
    if (!hz || !boot)
        return process::StartIdentityObservation::unavailable();
    constexpr std::uint64_t kMicro = 1'000'000;
    const auto seconds = checkedAdd(*boot, *ticks / *hz);
    const auto wholeMicros = seconds ? checkedMultiply(*seconds, kMicro) : std::nullopt;
    const auto micros = wholeMicros ? checkedAdd(*wholeMicros, *ticks % *hz * kMicro / *hz) : std::nullopt;
    if (!micros)
        return process::StartIdentityObservation::unavailable();
    return process::StartIdentityObservation::identity(*micros);
}

std::optional<std::uint64_t> processStartIdentity(std::int32_t pid) {
    const auto reading = processStartIdentityObservation(pid);
    const auto* identity = reading.as<process::StartIdentityObservation::Identity>();
    return identity != nullptr ? std::optional(identity->value) : std::nullopt;
}

std::optional<std::uint64_t> kernelUniqueIdentity(std::int32_t pid) {
    if (pid <= 0 || static_cast<std::uint64_t>(pid) >= (std::uint64_t{1} << kPidBits))
        return std::nullopt;
    const auto ticks = startTicks(pid);
    if (!ticks)
        return std::nullopt;
    const auto shifted = checkedMultiply(*ticks, std::uint64_t{1} << kPidBits);
    if (!shifted)
        return std::nullopt;
    return *shifted | static_cast<std::uint64_t>(pid);
}

bool isAlive(std::int32_t pid) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) == 0)
        return true;
    return errno == EPERM;
}

bool acceptsSignals(std::int32_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

namespace {

std::optional<std::string> linkTarget(const std::string& link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        const auto length = static_cast<std::size_t>(n);
        // A result that fills the buffer may have been cut short.
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        if (buffer.size() >= kPathLimit)
            return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

std::optional<std::string> executablePath(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    return linkTarget(procPath(pid, "exe"));
}

std::optional<std::uint64_t> executableDevice(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    // The link resolves to the file the process runs without a lookup in its file system, and a
    // status asking for nothing and allowed to be stale is answered from the kernel's own inode.
    struct statx status {};
    if (::statx(AT_FDCWD, procPath(pid, "exe").c_str(), AT_STATX_DONT_SYNC, 0, &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor));
}

std::optional<std::string> currentExecutablePath() {
    return linkTarget("/proc/self/exe");
}

std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    if (const auto reading = held::current(pid))
        return reading->effectiveUserID;
    if (held::available()) {
        // The start is read to hold the process: its user comes with that, and so will its start
        // and user at every later reading.
        const auto taken = held::take(pid, [pid] { return readStartTicks(pid); });
        if (taken.effectiveUserID)
            return taken.effectiveUserID;
    }
    const auto text = keyedLine(procPath(pid, "status"), "\nUid:", kStatusLimit);
    if (!text)
        return std::nullopt;
    // Real, effective, saved and file-system ids, separated by tabs.
    std::string_view line = *text;
    std::optional<std::uint64_t> field;
    for (std::int64_t index = 0; index < 2; ++index) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(start);
        const std::size_t stop = line.find_first_of(" \t");
        field = parseUnsigned(line.substr(0, stop));
        if (!field)
            return std::nullopt;
        line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    }
    return narrow<std::uint32_t>(*field);
}

std::optional<std::size_t> pidNamespaceDepth(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    const auto line = keyedLine(procPath(pid, "status"), "\nNSpid:", kStatusLimit);
    if (!line)
        return std::nullopt;
    std::size_t depth = 0;
    std::string_view rest = *line;
    for (;;) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t stop = rest.find_first_of(" \t");
        if (!parseUnsigned(rest.substr(0, stop)))
            return std::nullopt;
        ++depth;
        rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop);
    }
    if (depth == 0)
        return std::nullopt;
    return depth;
}

namespace {

// The state letter of /proc/<pid>/stat (the field after the command name, counted from the last
// ")"), when the line names this process.
std::optional<char> stateOfStatLine(std::int32_t pid, const std::string& text) {
    const std::string prefix = std::to_string(pid) + " (";
    if (!text.starts_with(prefix))
        return std::nullopt;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close < prefix.size() || close + 2 >= text.size() ||
        text[close + 1] != ' ')
        return std::nullopt;
    return text[close + 2];
}

// The full record: the stat line of a process (not of one of its threads) whose state is known.
std::optional<char> processState(std::int32_t pid) {
    const auto text = readStatLine(pid);
    if (!text)
        return std::nullopt;
    const auto state = stateOfStatLine(pid, *text);
    if (!state)
        return std::nullopt;
    // /proc answers thread ids too, though they are hidden from its listing; a thread is
    // known by a thread-group id other than its own.
    const auto group = keyedLine(procPath(pid, "status"), "\nTgid:", kStatusLimit);
    if (!group)
        return std::nullopt;
    const std::size_t start = group->find_first_not_of(" \t");
    const auto groupID =
        start == std::string::npos ? std::nullopt : parseUnsigned(std::string_view(*group).substr(start));
    if (!groupID || *groupID != static_cast<std::uint64_t>(pid))
        return std::nullopt;
    return state;
}

} // namespace

std::optional<bool> presence(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    if (const auto state = processState(pid)) {
        // A zombie (or a process being torn down) has ended but still holds its id.
        if (*state == 'Z' || *state == 'X')
            return std::nullopt;
        return true;
    }
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    return std::nullopt;
}

std::vector<std::int32_t> allProcessIdentifiers() {
    const std::string root = "/proc";
    const fs::UniqueFd directory = fs::openDirectory(root);
    std::vector<std::int32_t> pids;
    for (const auto& name : fs::listDirectory(directory.get(), root)) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto value = parseUnsigned(name);
        const auto pid = value ? narrow<std::int32_t>(*value) : std::nullopt;
        if (pid && *pid > 0)
            pids.push_back(*pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::string> currentProcessArguments() {
    const std::string path = "/proc/self/cmdline";
    int error = 0;
    const auto text = readWholeProcFile(path, kArgumentsLimit, &error);
    if (!text)
        throw PosixError(error, "read", path);
    // Each argument ends in a zero byte.
    std::vector<std::string> arguments;
    std::size_t begin = 0;
    while (begin < text->size()) {
        std::size_t end = text->find('\0', begin);
        if (end == std::string::npos)
            end = text->size();
        arguments.push_back(text->substr(begin, end - begin));
        begin = end + 1;
    }
    return arguments;
}

} // namespace platform::linux_
