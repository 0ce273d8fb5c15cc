#include "Platform/Linux/MappedCodeHash.hpp"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include <atomic>
#include <mutex>
#include <span>

#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/CodeManifest.hpp"

namespace platform::linux_ {

namespace {

// The mapping the current thread is hashing, and where a fault inside it returns to.
struct MappedHashGuard {
    sigjmp_buf resume;
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
    bool active = false;
};

thread_local MappedHashGuard mappedHashGuard;

// What SIGBUS did before the hash's handler took it over.
struct sigaction busActionBeforeMappedHash {};

void takeDefaultBusAction(int signal) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
}

void onBusFaultDuringMappedHash(int signal, siginfo_t* info, void* context) {
    MappedHashGuard& guard = mappedHashGuard;
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    // si_code above 0: the kernel's fault of an access, not a signal somebody sent.
    if (guard.active && info->si_code > 0 && address >= guard.begin && address < guard.end) {
        guard.active = false;
        ::siglongjmp(guard.resume, 1);
    }
    const struct sigaction& previous = busActionBeforeMappedHash;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN) {
        // A sent signal stays ignored; a fault cannot be ignored and ends the process below.
        if (info->si_code <= 0)
            return;
    } else if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    takeDefaultBusAction(signal);
    // A sent signal is delivered again once this handler returns (it is blocked until then); a
    // fault repeats when its instruction runs again. Either way the default action ends the
    // process, as it would have without this handler.
    if (info->si_code <= 0)
        ::raise(signal);
}

void installBusFaultHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusFaultDuringMappedHash;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &busActionBeforeMappedHash) != 0)
            throw PosixError::fromErrno("sigaction");
    });
}

// Hashes `size` mapped bytes; false when a page of them faulted. Out of line and without any
// object that has a destructor, since a fault jumps back into it.
[[gnu::noinline]] bool updateFromMapping(crypto::SHA256& hasher, const std::uint8_t* begin,
                                         std::size_t size) {
    // The signal mask is saved and restored: SIGBUS is blocked while its handler runs.
    if (sigsetjmp(mappedHashGuard.resume, 1) != 0)
        return false;
    // Bound after sigsetjmp: a local held in a register across it may come back clobbered.
    MappedHashGuard& guard = mappedHashGuard;
    guard.begin = begin;
    guard.end = begin + size;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.active = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    hasher.update(std::span<const std::uint8_t>(begin, size));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.active = false;
    return true;
}

} // namespace

Bytes codeHashOfMappedFile(std::int32_t fd, const std::string& path) {
    return codeHashOfMappedFile(fd, path, {});
}

Bytes codeHashOfMappedFile(std::int32_t fd, const std::string& path,
                           const std::function<void()>& afterMapping) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw PosixError::fromErrno("fstat", path);
    // Nothing to map in an empty file; what is not a regular file may not map at all.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0)
        return codeHashOfFile(fd, path);
    const auto size = static_cast<std::size_t>(status.st_size);
    // Populated at once: no page fault per page while the bytes are hashed.
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED)
        return codeHashOfFile(fd, path);
    const ScopeExit unmap([&] { ::munmap(mapped, size); });
    installBusFaultHandler();
    if (afterMapping)
        afterMapping();

    crypto::SHA256 hasher;
    bool complete = false;
    try {
        complete = updateFromMapping(hasher, static_cast<const std::uint8_t*>(mapped), size);
    } catch (...) {
        mappedHashGuard.active = false;
        throw;
    }
    // The file shrank under the mapping: its bytes as they were can no longer be read.
    if (!complete)
        throw PosixError(EIO, "read", path);
    Bytes digest = hasher.finalize();
    digest.resize(kCodeHashByteCount);
    return digest;
}

} // namespace platform::linux_
