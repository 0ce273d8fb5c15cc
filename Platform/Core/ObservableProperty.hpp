#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"

namespace platform {

// A value that user-interface code binds to: every write that counts notifies its observers, in
// the main domain and after the value is stored, so an observer reads the new value. A property
// made `onChange` counts only writes of a different value; `onEveryWrite` counts all.
template <typename T> class ObservableProperty {
public:
    enum class Notification { onChange, onEveryWrite };
    using Observer = std::function<void(const T&)>;

private:
    struct Observers {
        std::mutex lock;
        std::uint64_t lastID = 0;
        std::map<std::uint64_t, Observer> byID;
    };

public:
    // Ends its observation when destroyed or reset; moving it moves the observation.
    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                reset();
                observers_ = std::move(other.observers_);
                id_ = other.id_;
            }
            return *this;
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { reset(); }

        void reset() {
            if (auto observers = observers_.lock()) {
                const std::scoped_lock held(observers->lock);
                observers->byID.erase(id_);
            }
            observers_.reset();
        }

    private:
        friend class ObservableProperty;
        std::weak_ptr<Observers> observers_;
        std::uint64_t id_ = 0;
    };

    ObservableProperty(T initial, Notification notification)
        : value_(std::move(initial)), notification_(notification) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    const T& value() const { return value_; }

    void set(T value) {
        MainActor::run([&] {
            if (notification_ == Notification::onChange && value == value_)
                return;
            value_ = std::move(value);
            std::vector<Observer> notified;
            {
                const std::scoped_lock held(observers_->lock);
                for (const auto& [id, observer] : observers_->byID)
                    notified.push_back(observer);
            }
            // Outside the lock: an observer may end its own or another observation.
            for (const auto& observer : notified)
                observer(value_);
        });
    }

    [[nodiscard]] Token observe(Observer observer) {
        Token token;
        const std::scoped_lock held(observers_->lock);
        token.observers_ = observers_;
        token.id_ = ++observers_->lastID;
        observers_->byID.emplace(token.id_, std::move(observer));
        return token;
    }

private:
    T value_;
    Notification notification_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

} // namespace platform
