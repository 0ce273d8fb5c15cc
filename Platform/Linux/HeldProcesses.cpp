#include "Platform/Linux/HeldProcesses.hpp"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::linux_::held {

namespace {

// The first version of the kernel's answer to PIDFD_GET_INFO (Linux 6.13); the C library's
// headers here do not have it yet. The kernel fills what the mask asks for and what it has.
struct ProcessInfo {
    std::uint64_t mask = 0;
    std::uint64_t cgroupID = 0;
    std::uint32_t pid = 0;
    std::uint32_t tgid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t ruid = 0;
    std::uint32_t rgid = 0;
    std::uint32_t euid = 0;
    std::uint32_t egid = 0;
    std::uint32_t suid = 0;
    std::uint32_t sgid = 0;
    std::uint32_t fsuid = 0;
    std::uint32_t fsgid = 0;
    std::int32_t exitCode = 0;
};
static_assert(sizeof(ProcessInfo) == 64);

constexpr std::uint64_t kInfoIdentifiers = 1U << 0U;
constexpr std::uint64_t kInfoCredentials = 1U << 1U;
constexpr unsigned long kGetInfo = _IOWR(0xFF, 11, ProcessInfo);

struct Held {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
    fs::UniqueFd descriptor;
};

// Held in the order taken, so the first is the one let go when full. Never destroyed: a peer's
// check may still be reading it on a worker of its own while the process exits.
std::mutex lock;
std::vector<Held>& heldList = *new std::vector<Held>();
// The process that took them. A child forked without exec inherits the descriptors, but what it
// may read of other processes is its own to learn (it may change its user or its view of /proc):
// it lets them go and takes its own.
std::int32_t holder = 0;
std::atomic<bool> unsupported{false};

// The processes this process holds (under `lock`).
std::vector<Held>& ownProcesses() {
    const auto self = static_cast<std::int32_t>(::getpid());
    if (holder != self) {
        heldList.clear();
        holder = self;
    }
    return heldList;
}

enum class Answer { user, gone, unknown };

// The user the process acts as, while the kernel still answers for it: a reaped process is gone;
// a zombie still answers, as its /proc entry does. A kernel without the request marks the whole
// mechanism unavailable. `parent`, when given, receives the process's parent.
Answer askUser(std::int32_t descriptor, std::uint32_t& user, std::uint32_t* parent = nullptr) {
    ProcessInfo info;
    info.mask = kInfoCredentials | (parent != nullptr ? kInfoIdentifiers : 0U);
    if (::ioctl(descriptor, kGetInfo, &info) == 0) {
        if ((info.mask & kInfoCredentials) == 0)
            return Answer::unknown;
        if (parent != nullptr) {
            if ((info.mask & kInfoIdentifiers) == 0)
                return Answer::unknown;
            *parent = info.ppid;
        }
        user = info.euid;
        return Answer::user;
    }
    const int error = errno;
    if (error == ESRCH)
        return Answer::gone;
    if (error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) {
        unsupported.store(true, std::memory_order_relaxed);
    }
    return Answer::unknown;
}

} // namespace

bool available() {
    return !unsupported.load(std::memory_order_relaxed);
}

std::optional<Reading> current(std::int32_t pid) {
    if (pid < 1 || !available())
        return std::nullopt;
    const std::lock_guard guard(lock);
    auto& processes = ownProcesses();
    const auto found =
        std::find_if(processes.begin(), processes.end(), [pid](const Held& held) { return held.pid == pid; });
    if (found == processes.end())
        return std::nullopt;
    std::uint32_t user = 0;
    switch (askUser(found->descriptor.get(), user)) {
    case Answer::user:
        return Reading{found->startTicks, user};
    case Answer::gone:
    case Answer::unknown:
        processes.erase(found);
        return std::nullopt;
    }
    return std::nullopt;
}

Taken take(std::int32_t pid, const std::function<std::optional<std::uint64_t>()>& readTicks) {
    // This process and its children are not held: it always runs, and it reaps them itself, so a
    // descriptor kept for one would outlive the process it names where the caller has released
    // everything it took.
    const auto self = static_cast<std::int32_t>(::getpid());
    if (pid < 1 || pid == self || !available())
        return Taken{readTicks(), std::nullopt};
    // Before the read: a descriptor taken after it could name a later process with the id.
    const auto opened = static_cast<std::int32_t>(::syscall(SYS_pidfd_open, pid, 0U));
    if (opened < 0 && errno == ENOSYS)
        unsupported.store(true, std::memory_order_relaxed);
    fs::UniqueFd descriptor(opened);
    Taken taken{readTicks(), std::nullopt};
    if (!descriptor.valid() || !taken.startTicks)
        return taken;
    std::uint32_t user = 0;
    std::uint32_t parent = 0;
    if (askUser(descriptor.get(), user, &parent) != Answer::user ||
        parent == static_cast<std::uint32_t>(self))
        return taken;
    taken.effectiveUserID = user;

    const std::lock_guard guard(lock);
    auto& processes = ownProcesses();
    std::erase_if(processes, [pid](const Held& held) { return held.pid == pid; });
    if (processes.size() >= kCapacity)
        processes.erase(processes.begin());
    processes.push_back(Held{pid, *taken.startTicks, std::move(descriptor)});
    return taken;
}

std::size_t count() {
    const std::lock_guard guard(lock);
    return ownProcesses().size();
}

} // namespace platform::linux_::held
