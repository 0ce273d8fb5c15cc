#pragma once

#include "TovikAutomationKit/DialogDiscovery/DialogServiceProtocol.hpp"

namespace tovik::automation {

// The dialog service of a host that has none yet. It advertises nothing, keeps every refusal
// the protocol's defaults give, and answers every other operation with
// `TovikError.notImplemented`, so no caller ever sees a made-up dialog or a pretended success.
class UnavailableDialogService final : public DialogServiceProtocol {
public:
    using DialogServiceProtocol::clickButton;
    using DialogServiceProtocol::dismissDialog;
    using DialogServiceProtocol::enterText;
    using DialogServiceProtocol::findActiveDialog;
    using DialogServiceProtocol::handleFileDialog;
    using DialogServiceProtocol::listDialogElements;

    DialogInfo findActiveDialog(const OptionalText& windowTitle, const OptionalText& appName) override;
    DialogActionResult clickButton(const std::string& buttonText, const OptionalText& windowTitle,
                                   const OptionalText& appName) override;
    DialogActionResult enterText(const std::string& text, const OptionalText& fieldIdentifier,
                                 bool clearExisting, const OptionalText& windowTitle,
                                 const OptionalText& appName) override;
    DialogActionResult handleFileDialog(const OptionalText& path, const OptionalText& filename,
                                        const OptionalText& actionButton, bool ensureExpanded,
                                        const OptionalText& appName) override;
    DialogActionResult dismissDialog(bool force, const OptionalText& windowTitle,
                                     const OptionalText& appName) override;
    DialogElements listDialogElements(const OptionalText& windowTitle, const OptionalText& appName) override;
};

} // namespace tovik::automation
