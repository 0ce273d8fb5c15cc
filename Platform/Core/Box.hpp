#pragma once

#include <memory>
#include <utility>

namespace platform {

// A heap-held value with value semantics: copies copy the value. Lets a record or a payload
// enumeration contain itself (an indirect case, a recursive tree) while staying a value.
template <typename T>
class Box {
public:
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {} // NOLINT: implicit by design
    Box(const Box& other) : value_(std::make_unique<T>(*other.value_)) {}
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Box& operator=(Box&& other) noexcept = default;
    ~Box() = default;

    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    const T& get() const { return *value_; }

    friend bool operator==(const Box& a, const Box& b) { return *a.value_ == *b.value_; }

private:
    // Never null, except in a moved-from box, which may only be assigned or destroyed.
    std::unique_ptr<T> value_;
};

} // namespace platform
