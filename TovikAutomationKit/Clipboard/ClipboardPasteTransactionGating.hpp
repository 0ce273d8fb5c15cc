#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovik::automation {

// The paste transaction gate as an injected dependency, so callers can run against a stand-in.
class ClipboardPasteTransactionGating {
public:
    virtual ~ClipboardPasteTransactionGating() = default;

    // The contract of ClipboardPasteTransactionGate::withExclusiveTransaction.
    virtual void withExclusiveTransaction(const std::function<void()>& operation) const = 0;

    // The same, handing back the operation's result.
    template <typename F> std::invoke_result_t<F&> transaction(F&& operation) const {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            withExclusiveTransaction([&] { operation(); });
        } else {
            std::optional<Result> result;
            withExclusiveTransaction([&] { result.emplace(operation()); });
            return std::move(*result);
        }
    }
};

// The gate itself, on the lock file of the installed pasteboards.
class NativeClipboardPasteTransactionGate final : public ClipboardPasteTransactionGating {
public:
    NativeClipboardPasteTransactionGate() = default;
    void withExclusiveTransaction(const std::function<void()>& operation) const override;
};

} // namespace tovik::automation
