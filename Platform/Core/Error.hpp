#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// A value in an error's user info. The platform's user info holds values of any type; the
// callers only ever store and inspect text, integers, reals and booleans.
using UserInfoValue = std::variant<std::string, std::int64_t, double, bool>;
using UserInfo = std::map<std::string, UserInfoValue>;

inline constexpr std::string_view NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view NSFilePathErrorKey = "NSFilePath";
inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";

// The base of every error the project throws. It stands for three views an error offers:
// the localized-error view (description, failure reason, recovery suggestion, help anchor,
// each optional), the error-object view (domain, code, user info) and the plain text view.
// Errors are thrown by value and caught by const reference.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error& other) noexcept;
    Error& operator=(const Error& other) noexcept;
    ~Error() override;

    virtual std::optional<std::string> errorDescription() const;
    virtual std::optional<std::string> failureReason() const;
    virtual std::optional<std::string> recoverySuggestion() const;
    virtual std::optional<std::string> helpAnchor() const;

    // Error-object view. The default domain is the error's type name, the default code 1 and
    // the default user info empty, as the platform bridges an error that supplies none.
    virtual std::string domain() const;
    virtual std::int64_t code() const;
    virtual UserInfo userInfo() const;

    // The error description when one is supplied, otherwise the generic sentence, which names
    // neither the error's type nor its code: "The operation couldn’t be completed."
    std::string localizedDescription() const;

    // The text the error shows when printed; defaults to the localized description.
    virtual std::string description() const;

    const char* what() const noexcept override;

private:
    // Built on first use; a copy or an assignment starts without it.
    mutable std::atomic<const std::string*> what_{nullptr};
};

// The generic sentence for an error that supplies no description; it shows neither argument.
std::string genericErrorSentence(std::string_view domain, std::int64_t code);

// An error known only by its error-object view, as errors from foreign code arrive.
class ErrorObject : public Error {
public:
    ErrorObject(std::string domain, std::int64_t code, UserInfo userInfo = {});

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return domain_; }
    std::int64_t code() const override { return code_; }
    UserInfo userInfo() const override { return userInfo_; }

private:
    std::string domain_;
    std::int64_t code_;
    UserInfo userInfo_;
};

// The task was cancelled (cooperative cancellation).
class CancellationError : public Error {
public:
    std::string domain() const override { return "Swift.CancellationError"; }
    std::int64_t code() const override { return 1; }
};

// A failed system call: errno, its symbol ("ENOENT"), the operation and, when one is
// involved, the path.
class PosixError : public Error {
public:
    PosixError(int errorNumber, std::string operation, std::string path = {});

    // Builds the error from the current errno.
    static PosixError fromErrno(std::string operation, std::string path = {});

    int errorNumber() const { return errno_; }
    std::string symbol() const;
    const std::string& operation() const { return operation_; }
    const std::string& path() const { return path_; }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return std::string(NSPOSIXErrorDomain); }
    std::int64_t code() const override { return errno_; }
    UserInfo userInfo() const override;

private:
    int errno_;
    std::string operation_;
    std::string path_;
};

// The platform's file errors in the Cocoa domain, with the file path in the user info.
class FileError : public Error {
public:
    enum class Kind : std::int64_t {
        noSuchFile = 4,           // the file does not exist
        readNoSuchFile = 260,     // the file could not be opened because it does not exist
    };

    FileError(Kind kind, std::string path);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return std::string(NSCocoaErrorDomain); }
    std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }
    UserInfo userInfo() const override;

private:
    Kind kind_;
    std::string path_;
};

// An exception from foreign code (the standard library, a parser, a crypto library)
// converted into the project's error model; carries the original message.
class ForeignError : public Error {
public:
    explicit ForeignError(std::string message) : message_(std::move(message)) {}
    std::optional<std::string> errorDescription() const override { return message_; }
    std::string domain() const override { return "platform.ForeignError"; }

private:
    std::string message_;
};

// "Any error": a captured exception. `normalizeError` turns an exception that is not a
// platform::Error into a ForeignError so callers only ever see the project's model.
std::exception_ptr normalizeError(std::exception_ptr error);

// Views of a captured error without rethrowing at every call site.
std::string localizedDescriptionOf(const std::exception_ptr& error);
std::string descriptionOf(const std::exception_ptr& error);

// Calls `visit` with the platform::Error inside `error` (after normalization); returns its result.
template <typename Visitor>
auto visitError(const std::exception_ptr& error, Visitor&& visit) -> decltype(visit(std::declval<const Error&>())) {
    try {
        std::rethrow_exception(normalizeError(error));
    } catch (const Error& e) {
        return visit(e);
    }
}

// The Error subclass held in `error`, if it is one.
template <typename E>
const E* errorAs(const std::exception_ptr& error) {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// The symbolic name of an errno value ("ENOENT"), or "E<number>" when it has none.
std::string errnoSymbol(int errorNumber);

} // namespace platform
