#pragma once

#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"

namespace platform {

// The domain of everything bound to the main thread. Work in it is serialised like
// any actor's; jobs posted to the main thread (`MainQueue`) run inside it too.
class MainActor {
public:
    // The process-wide domain; never destroyed.
    static Actor& shared();

    template <typename F> static std::invoke_result_t<F> run(F&& fn) {
        return shared().run(std::forward<F>(fn));
    }

    static bool isCurrent() noexcept { return shared().isCurrent(); }
};

} // namespace platform
