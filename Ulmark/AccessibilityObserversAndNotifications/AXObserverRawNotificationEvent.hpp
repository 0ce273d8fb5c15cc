#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"

namespace ulmark {

// One native observer callback as the platform delivered it, before anything is converted.
struct AXObserverRawNotificationEvent {
    std::shared_ptr<platform::ax::Observer> observer;
    platform::ax::ElementRef element;
    std::string notification;
    std::optional<platform::Value> userInfo;
};

} // namespace ulmark
