#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// Which lanes a desktop operation needs: the whole desktop, one process generation (with the
// desktop lane shared), or one exact window (with its owner's process lane and the desktop
// lane shared). Stored in the watermark files as a one-key object.
class DesktopOperationScope {
public:
    struct Global {
        friend bool operator==(const Global&, const Global&) = default;
    };
    struct Process {
        ApplicationProcessIdentity identity;
        friend bool operator==(const Process&, const Process&) = default;
    };
    struct Window {
        WindowMutationIdentity identity;
        friend bool operator==(const Window&, const Window&) = default;
    };

    static DesktopOperationScope global() { return DesktopOperationScope(Global{}); }
    static DesktopOperationScope process(ApplicationProcessIdentity identity) {
        return DesktopOperationScope(Process{identity});
    }
    static DesktopOperationScope window(WindowMutationIdentity identity) {
        return DesktopOperationScope(Window{identity});
    }

    // The process generation the scope pins: the payload of `process`, the window's owner for
    // `window`, nothing for `global`.
    std::optional<ApplicationProcessIdentity> processIdentity() const;

    static constexpr std::string_view typeName = "DesktopOperationScope";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopOperationScope decode(const platform::json::Decoder& decoder);

    PLATFORM_PAYLOAD_ACCESSORS(DesktopOperationScope, Global, Process, Window)
};

} // namespace tovik::automation
