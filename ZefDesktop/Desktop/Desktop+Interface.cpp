/*
 * Gives the host application a C interface to the desktop library. Start, stop and permission
 * requests check or decode their input on the calling thread and post the work to the main queue,
 * so they return before it is done; its progress shows in the shared `LibraryState`, which the
 * status call encodes as JSON. Each of the four calls that do work first makes sure the library
 * platform is installed, and catches what is thrown.
 */
#include <cstdlib>

#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/CallerCopy.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"
#include "ZefDesktop/Project/ProjectPicker.hpp"
#include "ZefDesktop/ZefDesktopInterface.h"

namespace {

// A kind that matches none of the three does nothing. Only the event synthesizing answer is
// recorded in the state; the other two results are dropped.
void requestPermission(const std::string& kind) {
    if (kind == "accessibility") {
        (void)platform::ax::backend()->isProcessTrustedWithOptions(true);
    } else if (kind == "screenRecording") {
        (void)platform::system::backend()->requestScreenCaptureAccess();
    } else if (kind == "eventSynthesizing") {
        const bool granted = tovik::automation::PermissionsService().requestPostEventPermission(true);
        zef::desktop::LibraryState::shared().recordEventSynthesizingGrant(granted);
    }
}

} // namespace

extern "C" {

void zef_desktop_start(const char* socket, const char* client) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        // A null argument leaves the status as it was and queues nothing.
        if (socket == nullptr || client == nullptr) return;
        // Copied before the work is queued, since the caller may release its strings once this
        // call returns.
        std::string decodedSocket = platform::text::repairingUTF8(socket);
        std::string decodedClient = platform::text::repairingUTF8(client);
        zef::desktop::reopenProjectPicker();
        // Set before the work is posted: set afterwards, it could overwrite a "ready" or a failure
        // the start had already recorded.
        zef::desktop::LibraryState::shared().set("starting");
        platform::MainQueue::shared().async(
            [decodedSocket = std::move(decodedSocket), decodedClient = std::move(decodedClient)] {
                zef::desktop::Desktop::shared().start(decodedSocket, decodedClient);
            });
    } catch (...) {
        // Nothing may escape into the host application, and a start that was never queued says
        // so, never "starting" nor what the last call left.
        zef::desktop::LibraryState::shared().failWithError(std::current_exception());
    }
}

void zef_desktop_stop(void) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        // The picker closes during this call, while the host's stop waits its turn on the main
        // queue.
        zef::desktop::closeProjectPicker();
        zef::desktop::LibraryState::shared().set("stopping");
        platform::MainQueue::shared().async([] { zef::desktop::Desktop::shared().stop(); });
    } catch (...) {
        zef::desktop::LibraryState::shared().failWithError(std::current_exception());
    }
}

char* zef_desktop_status(void) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        const std::string document = platform::json::encode(zef::desktop::LibraryState::shared().value().measured(),
                                                            platform::json::CoderOptions::plain());
        // The caller owns the returned text and gives it back through `zef_desktop_free`; a null
        // return means the status could not be produced.
        return zef::desktop::callerCopy(document);
    } catch (...) {
        return nullptr;
    }
}

void zef_desktop_permission(const char* kind) {
    try {
        (void)zef::desktop::LibraryPlatform::installed();
        if (kind == nullptr) return;
        // The task needs its own handler, because the outer one covers only the posting and has
        // been left by the time the task runs.
        platform::MainQueue::shared().async([decoded = platform::text::repairingUTF8(kind)] {
            try {
                requestPermission(decoded);
            } catch (...) {
                // A refused or failed request leaves every stored field as it was.
            }
        });
    } catch (...) {
        // Nothing may escape into the host application.
    }
}

// Null is accepted, so a failed status call's result can be passed on unchecked.
void zef_desktop_free(void* p) { std::free(p); }

} // extern "C"
