/*
 * Defines an error with one possible state, so its instances carry no data. Code, message,
 * equality and hash are therefore constants, and overloaded() is the named way to create it.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// The metadata pool holds as many outstanding reads as it may, so a new one is refused.
class ApplicationMetadataAdmissionError : public platform::Error {
public:
    static ApplicationMetadataAdmissionError overloaded() { return {}; }

    std::string domain() const override { return "TovikAutomationKit.ApplicationMetadataAdmissionError"; }
    std::int64_t code() const override { return 0; }
    std::optional<std::string> errorDescription() const override {
        return "Too many reads of application details are waiting for applications that have not answered; "
               "try again once they answer.";
    }

    friend bool operator==(const ApplicationMetadataAdmissionError&,
                           const ApplicationMetadataAdmissionError&) {
        return true;
    }
};

} // namespace tovik::automation

// Equal values must have equal hashes, and since any two instances compare equal, one constant
// meets that rule. A second kind of error would need code, equality and hash to change together.
template <> struct std::hash<tovik::automation::ApplicationMetadataAdmissionError> {
    std::size_t operator()(const tovik::automation::ApplicationMetadataAdmissionError&) const noexcept {
        return 0;
    }
};
