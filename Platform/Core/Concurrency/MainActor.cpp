#include "Platform/Core/Concurrency/MainActor.hpp"

namespace platform {

Actor& MainActor::shared() {
    // Never destroyed: detached threads may still enter it while the process exits.
    static Actor& domain = *new Actor();
    return domain;
}

} // namespace platform
