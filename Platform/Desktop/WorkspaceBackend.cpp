/*
 * Supplies the fallback behaviour of a workspace that cannot open applications: both opens report
 * applicationNotFound through their completion, and the lookups find nothing.
 */
#include "Platform/Desktop/WorkspaceBackend.hpp"

#include "Platform/Core/Concurrency/MainQueue.hpp"

namespace platform::workspace {

std::optional<std::string> OpenError::errorDescription() const {
    switch (kind_) {
    case Kind::applicationNotFound: return "The application could not be found.";
    case Kind::launchFailed: return "The application could not be launched.";
    }
    // Reached only when kind_ holds a value outside the enumerators, for instance one cast from a
    // raw status code.
    return std::nullopt;
}

namespace {

// Posts the failure instead of calling the completion directly, which keeps the header's promise
// that it runs on the main queue whichever thread asked.
void failOnMainQueue(OpenCompletion completion) {
    MainQueue::shared().async([completion = std::move(completion)] {
        completion(nullptr, std::make_exception_ptr(OpenError(OpenError::Kind::applicationNotFound)));
    });
}

} // namespace

void Backend::openApplication(const Url&, const std::vector<Url>&, const OpenConfiguration&, OpenCompletion completion) {
    failOnMainQueue(std::move(completion));
}

void Backend::openWithDefaultApplication(const Url&, const OpenConfiguration&, OpenCompletion completion) {
    failOnMainQueue(std::move(completion));
}

std::optional<Url> Backend::urlForApplication(std::string_view) { return std::nullopt; }

std::optional<Url> Backend::urlForApplicationToOpen(const Url&) { return std::nullopt; }

bool Backend::isFilePackage(std::string_view) { return false; }

} // namespace platform::workspace
