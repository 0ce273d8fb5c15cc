/*
 * Keeps the process-wide set of backends and answers each area's lookup from it. A lookup goes
 * through required(), which takes the set from installedBackends(), picks one member and aborts if
 * it is empty. Sets are constant once installed and are swapped whole under a mutex, so a reader
 * holds either the old set or the new one, never a mix. A set pinned on the thread is looked at
 * first, which hides later installs from that thread until the pin ends.
 */
#include "Platform/Desktop/Backends.hpp"

#include <mutex>
#include <utility>

#include "Platform/Core/Precondition.hpp"

namespace platform {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const Backends> current = std::make_shared<const Backends>();
};

// The set pinned on this thread, if any.
thread_local std::shared_ptr<const Backends> pinnedBackends;

Installed& installed() {
    static auto* state = new Installed(); // never destroyed: detached threads may reach it
    return *state;
}

// Copying the old set and storing the new one happen under one lock; with two separate locks
// another install could slip in between and be lost on restore. `previous` is null when the old
// set is not needed.
void exchange(std::shared_ptr<const Backends> next, std::shared_ptr<const Backends>* previous) {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    if (previous != nullptr) *previous = state.current;
    state.current = std::move(next);
}

template <typename T>
std::shared_ptr<T> required(std::shared_ptr<T> Backends::*member, const char* message) {
    // Copies the member's shared_ptr while the temporary set is still alive, so the caller's
    // backend survives a later swap.
    auto backend = installedBackends().get()->*member;
    if (!backend) ::platform::detail::preconditionFailed("backend installed", message, __FILE__, __LINE__, __func__);
    return backend;
}

} // namespace

void installBackends(Backends backends) { exchange(std::make_shared<const Backends>(std::move(backends)), nullptr); }

std::shared_ptr<const Backends> installedBackends() {
    // Needs no lock, as the variable belongs to this thread. A null pin counts as no pin and falls
    // through to the process-wide set.
    if (pinnedBackends) return pinnedBackends;
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.current;
}

ScopedBackends::ScopedBackends(Backends backends) {
    exchange(std::make_shared<const Backends>(std::move(backends)), &previous_);
}

// Puts back what was current at construction, so scopes must end in reverse order: if an outer one
// ended first, the inner one would later reinstall the outer's set.
ScopedBackends::~ScopedBackends() { exchange(std::move(previous_), nullptr); }

PinnedBackends::PinnedBackends(std::shared_ptr<const Backends> backends)
    : previous_(std::exchange(pinnedBackends, std::move(backends))) {}

// Writes the variable of the thread it runs on, so the object must be destroyed on the thread that
// created it.
PinnedBackends::~PinnedBackends() { pinnedBackends = std::move(previous_); }

std::shared_ptr<ax::Backend> ax::backend() { return required(&Backends::ax, "no accessibility backend installed"); }

std::shared_ptr<cg::WindowListBackend> cg::windowListBackend() {
    return required(&Backends::windowList, "no window-list backend installed");
}

std::shared_ptr<cg::EventSystem> cg::eventSystem() { return required(&Backends::events, "no event system installed"); }

std::shared_ptr<cg::DisplayServices> cg::displayServices() {
    return required(&Backends::displays, "no display services installed");
}

std::shared_ptr<pasteboard::PasteboardServer> pasteboard::server() {
    return required(&Backends::pasteboards, "no pasteboard server installed");
}

std::shared_ptr<workspace::Backend> workspace::backend() {
    return required(&Backends::workspace, "no workspace backend installed");
}

std::shared_ptr<process::Backend> process::backend() {
    return required(&Backends::process, "no process backend installed");
}

std::shared_ptr<process::ChildRunner> process::childRunner() {
    return required(&Backends::children, "no child runner installed");
}

std::shared_ptr<system::Backend> system::backend() {
    return required(&Backends::system, "no system backend installed");
}

std::shared_ptr<codesign::Backend> codesign::backend() {
    return required(&Backends::codeSigning, "no code-signing backend installed");
}

std::shared_ptr<cgs::Backend> cgs::backend() { return required(&Backends::spaces, "no Spaces backend installed"); }

std::shared_ptr<vision::TextRecognizer> vision::textRecognizer() {
    return required(&Backends::textRecognizer, "no text recognizer installed");
}

std::shared_ptr<sck::Backend> sck::backend() {
    return required(&Backends::screenCaptureKit, "no ScreenCaptureKit backend installed");
}

std::shared_ptr<openpanel::Backend> openpanel::backend() {
    return required(&Backends::openPanels, "no open-panel backend installed");
}

std::shared_ptr<metadata::Backend> metadata::backend() {
    return required(&Backends::metadataQueries, "no metadata-query backend installed");
}

} // namespace platform
