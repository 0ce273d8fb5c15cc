#pragma once

#include <exception>

#include "Platform/Core/Error.hpp"

namespace tovik::bridge {

// A failure after every byte of the request was written: the host may have acted on it.
class TovikBridgePostDispatchFailure : public platform::Error {
public:
    explicit TovikBridgePostDispatchFailure(std::exception_ptr underlying) : underlying_(std::move(underlying)) {}

    const std::exception_ptr& underlying() const { return underlying_; }

    // What a user needs of it: the request went out, so it may have been carried out.
    std::optional<std::string> errorDescription() const override {
        return "The request was sent to the host, but its answer could not be read (" +
               platform::localizedDescriptionOf(underlying_) +
               "); it may have been carried out, so observe before sending it again.";
    }

private:
    std::exception_ptr underlying_;
};

} // namespace tovik::bridge
