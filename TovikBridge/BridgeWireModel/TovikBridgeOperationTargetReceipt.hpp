#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"

namespace tovik::bridge {

// The target one attested operation acted on: a process generation, an exact window, a
// browser connection or the global desktop. Written as one flat object tagged by `kind`.
class TovikBridgeOperationTargetReceipt {
public:
    struct Process {
        automation::ApplicationProcessIdentity identity;
        friend bool operator==(const Process&, const Process&) = default;
    };
    struct Window {
        automation::WindowMutationIdentity identity;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct Browser {
        TovikBridgeBrowserConnectionReceipt receipt;
        friend bool operator==(const Browser&, const Browser&) = default;
    };
    struct Global {
        friend bool operator==(const Global&, const Global&) = default;
    };

    static TovikBridgeOperationTargetReceipt process(automation::ApplicationProcessIdentity identity) {
        return TovikBridgeOperationTargetReceipt(Process{identity});
    }
    static TovikBridgeOperationTargetReceipt window(automation::WindowMutationIdentity identity) {
        return TovikBridgeOperationTargetReceipt(Window{std::move(identity)});
    }
    static TovikBridgeOperationTargetReceipt browser(TovikBridgeBrowserConnectionReceipt receipt) {
        return TovikBridgeOperationTargetReceipt(Browser{std::move(receipt)});
    }
    static TovikBridgeOperationTargetReceipt global() { return TovikBridgeOperationTargetReceipt(Global{}); }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeOperationTargetReceipt, Process, Window, Browser, Global)

public:
    static constexpr std::string_view typeName = "TovikBridgeOperationTargetReceipt";
    // Refuses a window without capture-time bounds and a browser connection that is not a
    // canonical external target; nothing is written then.
    void encode(platform::json::Encoder& encoder) const;
    // Window ids must lie in 1…4294967295 and captured bounds must have a positive width and
    // height once standardised.
    static TovikBridgeOperationTargetReceipt decode(const platform::json::Decoder& decoder);

private:
#define TOVIK_TARGET_RECEIPT_KIND_CASES(X)                                                                   \
    X(global, "global") X(process, "process") X(window, "window") X(browser, "browser")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_TARGET_RECEIPT_KIND_CASES)
#undef TOVIK_TARGET_RECEIPT_KIND_CASES
};

} // namespace tovik::bridge
