/*
 * Wraps getenv, setenv, unsetenv and the environ array behind one process-wide mutex, so a read
 * here never overlaps a write made here. Both readers copy the text into owned strings while the
 * lock is held, so a later write cannot invalidate what they return. A failed write is thrown as a
 * PosixError with the variable's name in its path.
 */
#include "Platform/Core/Env/Environment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "Platform/Core/Error.hpp"

namespace platform::env {

namespace {
// getenv's result may be freed by a concurrent setenv/unsetenv; both sides go through here.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

std::optional<std::string> get(std::string_view name) {
    const std::string key(name);
    std::lock_guard guard(environmentMutex());
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> variables;
    std::lock_guard guard(environmentMutex());
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t separator = text.find('=');
        if (separator == std::string_view::npos) continue;
        // Splits at the first "=", so "A=b=c" gives name "A" and value "b=c".
        variables.emplace(std::string(text.substr(0, separator)), std::string(text.substr(separator + 1)));
    }
    return variables;
}

void set(std::string_view name, std::string_view value) {
    const std::string key(name);
    const std::string text(value);
    std::lock_guard guard(environmentMutex());
    // The 1 overwrites an existing value. An empty name, or one containing "=", fails with EINVAL.
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) throw PosixError::fromErrno("setenv", key);
}

void unset(std::string_view name) {
    const std::string key(name);
    std::lock_guard guard(environmentMutex());
    if (::unsetenv(key.c_str()) != 0) throw PosixError::fromErrno("unsetenv", key);
}

} // namespace platform::env
