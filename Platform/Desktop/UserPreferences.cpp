/*
 * Keeps one process-wide preference reader behind a mutex. Callers receive a shared pointer copied
 * under the lock, so a reader in use survives a later installBackend call.
 */
#include "Platform/Desktop/UserPreferences.hpp"

#include <mutex>

namespace platform::preferences {

namespace {

class NoPreferences final : public Backend {
public:
    std::optional<PreferenceValue> copyAppValue(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

std::mutex& installedPreferencesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Backend>& installedPreferences() {
    static auto* reader = new std::shared_ptr<Backend>(std::make_shared<NoPreferences>());
    return *reader;
}

} // namespace

std::shared_ptr<Backend> backend() {
    std::lock_guard lock(installedPreferencesMutex());
    return installedPreferences();
}

void installBackend(std::shared_ptr<Backend> reader) {
    std::lock_guard lock(installedPreferencesMutex());
    // Passing null puts the empty reader back, so the slot never holds null and backend() always
    // returns a usable object.
    installedPreferences() = reader ? std::move(reader) : std::make_shared<NoPreferences>();
}

} // namespace platform::preferences
