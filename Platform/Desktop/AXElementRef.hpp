#pragma once

#include <cstdint>
#include <memory>

namespace platform::ax {

// A reference to one accessibility element, as the platform hands it out. Every reference a
// backend returns is a new object: two references to the same element are equal (same node of
// the same process generation) but are distinct objects. The messaging time-out is state of the
// object, so code that keys on the object (not on equality) uses `sameObject`/`objectIdentity`.
// Copies of an ElementRef share the object, like retained references.
class ElementRef {
public:
    enum class Kind : std::uint8_t { systemWide, application, node };

    static ElementRef systemWide();
    static ElementRef application(std::int32_t pid);
    // An element inside a process: `node` is unique within the desktop and `generation` is the
    // process generation it belongs to.
    static ElementRef node(std::int32_t pid, std::uint64_t node, std::uint64_t generation);

    Kind kind() const;
    std::int32_t pid() const;          // 0 for the system-wide element
    std::uint64_t nodeID() const;      // 0 unless kind() is node
    std::uint64_t generation() const;  // 0 unless kind() is node

    // The object's own messaging time-out in seconds; 0 means "use the default".
    float messagingTimeout() const;
    void storeMessagingTimeout(float seconds) const;

    bool sameObject(const ElementRef& other) const { return impl_ == other.impl_; }
    const void* objectIdentity() const { return impl_.get(); }

    // Platform equality: same kind, process, node and generation.
    friend bool operator==(const ElementRef& a, const ElementRef& b);
    std::uint64_t hash() const;

private:
    struct Impl;
    explicit ElementRef(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::ax
