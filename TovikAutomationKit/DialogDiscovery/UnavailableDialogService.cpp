#include "TovikAutomationKit/DialogDiscovery/UnavailableDialogService.hpp"

#include <string>
#include <string_view>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

template <typename Result> Result notImplemented(std::string_view operation) {
    return platform::MainActor::run([operation]() -> Result {
        throw TovikError::notImplemented("This host has no dialog service; " + std::string(operation) +
                                         " is unavailable");
    });
}

} // namespace

DialogInfo UnavailableDialogService::findActiveDialog(const OptionalText&, const OptionalText&) {
    return notImplemented<DialogInfo>("finding the active dialog");
}

DialogActionResult UnavailableDialogService::clickButton(const std::string&, const OptionalText&,
                                                         const OptionalText&) {
    return notImplemented<DialogActionResult>("clicking a dialog button");
}

DialogActionResult UnavailableDialogService::enterText(const std::string&, const OptionalText&, bool,
                                                       const OptionalText&, const OptionalText&) {
    return notImplemented<DialogActionResult>("entering dialog text");
}

DialogActionResult UnavailableDialogService::handleFileDialog(const OptionalText&, const OptionalText&,
                                                              const OptionalText&, bool,
                                                              const OptionalText&) {
    return notImplemented<DialogActionResult>("handling a file dialog");
}

DialogActionResult UnavailableDialogService::dismissDialog(bool, const OptionalText&, const OptionalText&) {
    return notImplemented<DialogActionResult>("dismissing a dialog");
}

DialogElements UnavailableDialogService::listDialogElements(const OptionalText&, const OptionalText&) {
    return notImplemented<DialogElements>("listing dialog elements");
}

} // namespace tovik::automation
