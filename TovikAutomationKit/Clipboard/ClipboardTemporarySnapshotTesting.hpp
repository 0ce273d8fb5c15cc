#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"

namespace tovik::automation::testing {

// The error of type E that `f` threw, nothing when it returned (any other error propagates).
template <typename E, typename F> std::optional<E> clipboardErrorOf(F&& f) {
    try {
        f();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

// A simulated session's pasteboards installed for one test, with clipboard services over them
// whose read gate admits reads until told otherwise. Like the platform's, the gate leaves
// pasteboards other than the general one alone unless `gatesEveryPasteboard` is set.
struct ClipboardSessionFixture {
    std::shared_ptr<platform::sim::SimPasteboardServer> server =
        std::make_shared<platform::sim::SimPasteboardServer>();
    platform::ScopedBackends backends{platform::Backends{.pasteboards = server}};
    std::shared_ptr<bool> readsAdmitted = std::make_shared<bool>(true);
    std::shared_ptr<bool> gatesEveryPasteboard = std::make_shared<bool>(false);

    std::shared_ptr<platform::sim::SimPasteboard> general() {
        return server->simulated(platform::pasteboard::generalPasteboardName);
    }

    std::shared_ptr<ClipboardService>
    service(std::int64_t sizeLimit = 10'485'760,
            std::string_view name = platform::pasteboard::generalPasteboardName) {
        return std::make_shared<ClipboardService>(
            server->withName(name), sizeLimit,
            [admitted = readsAdmitted,
             every = gatesEveryPasteboard](const platform::pasteboard::Pasteboard& pasteboard) {
                using Policy = ClipboardReadAccessStatus::Policy;
                if (!*every && pasteboard.name() != platform::pasteboard::generalPasteboardName)
                    return ClipboardReadAccessStatus(Policy::notRequired);
                return ClipboardReadAccessStatus(*admitted ? Policy::alwaysAllow : Policy::ask);
            });
    }

    // Replaces a pasteboard's contents with these items.
    static void fill(platform::sim::SimPasteboard& pasteboard,
                     std::vector<platform::pasteboard::PasteboardItem> items) {
        pasteboard.clearContents();
        pasteboard.writeItems(std::move(items));
    }

    static platform::pasteboard::PasteboardItem textItem(std::string_view text) {
        return platform::pasteboard::PasteboardItem(
            {{std::string(platform::pasteboard::stringType), platform::bytesOf(text)}});
    }
};

} // namespace tovik::automation::testing
