#pragma once

#include <utility>

namespace platform {

// Runs a clean-up when the scope ends, on every path (what `defer` does elsewhere).
template <typename F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F fn) noexcept(std::is_nothrow_move_constructible_v<F>) : fn_(std::move(fn)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (active_) fn_();
    }
    // Keeps the clean-up from running (the work it would undo has been handed on).
    void release() noexcept { active_ = false; }

private:
    F fn_;
    bool active_ = true;
};

} // namespace platform
