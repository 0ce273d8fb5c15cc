#pragma once

#include <exception>

#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// A failure after every byte of the request was written: the host may have acted on it.
class TovikBridgePostDispatchFailure : public platform::Error {
public:
    explicit TovikBridgePostDispatchFailure(std::exception_ptr underlying) : underlying_(std::move(underlying)) {}

    const std::exception_ptr& underlying() const { return underlying_; }

private:
    std::exception_ptr underlying_;
};

} // namespace tovik::bridge
