/*
 * Hands out references to accessibility elements as handles on a shared record: a factory fills
 * the record, the accessors read it, and copies of a handle see the same one. Kind, process, node
 * and generation make up the element's identity, which equality and the hash both use. The
 * messaging time-out belongs to the record alone, so two equal references can carry different
 * time-outs.
 */
#include "Platform/Desktop/AXElementRef.hpp"

#include <atomic>
#include <functional>

namespace platform::ax {

struct ElementRef::Impl {
    Impl(Kind k, std::int32_t p, std::uint64_t n, std::uint64_t g) : kind(k), pid(p), node(n), generation(g) {}
    Kind kind;
    std::int32_t pid;
    std::uint64_t node;
    std::uint64_t generation;
    // Atomic because copies on different threads share this record; a store through one copy is
    // read through the others.
    mutable std::atomic<float> timeout{0.0F};
};

ElementRef ElementRef::systemWide() {
    return ElementRef(std::make_shared<Impl>(Kind::systemWide, 0, 0, 0));
}

ElementRef ElementRef::application(std::int32_t pid) {
    return ElementRef(std::make_shared<Impl>(Kind::application, pid, 0, 0));
}

ElementRef ElementRef::node(std::int32_t pid, std::uint64_t node, std::uint64_t generation) {
    return ElementRef(std::make_shared<Impl>(Kind::node, pid, node, generation));
}

ElementRef::Kind ElementRef::kind() const { return impl_->kind; }
std::int32_t ElementRef::pid() const { return impl_->pid; }
std::uint64_t ElementRef::nodeID() const { return impl_->node; }
std::uint64_t ElementRef::generation() const { return impl_->generation; }

float ElementRef::messagingTimeout() const { return impl_->timeout.load(); }
void ElementRef::storeMessagingTimeout(float seconds) const { impl_->timeout.store(seconds); }

bool operator==(const ElementRef& a, const ElementRef& b) {
    return a.impl_->kind == b.impl_->kind && a.impl_->pid == b.impl_->pid && a.impl_->node == b.impl_->node &&
           a.impl_->generation == b.impl_->generation;
}

std::uint64_t ElementRef::hash() const {
    std::uint64_t h = static_cast<std::uint64_t>(impl_->kind);
    const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Going through uint32_t stops a negative pid from sign-extending: -1 is mixed in as
    // 4294967295.
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(impl_->pid)));
    mix(impl_->node);
    mix(impl_->generation);
    return h;
}

} // namespace platform::ax
