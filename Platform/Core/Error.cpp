/*
 * Supplies the default answers of the base error, the concrete errors built on it and the
 * conversion of captured exceptions. Text flows from errorDescription through localizedDescription
 * and description to what, so a subclass that overrides only the first changes all of them. The
 * functions that take a captured exception normalise it first, so their visitors can rely on
 * receiving an Error.
 */
#include "Platform/Core/Error.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include <cxxabi.h>

namespace platform {

namespace {

std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    // The demangler returns a malloc'd buffer, hence the free deleter. When it fails, the mangled
    // name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = (status == 0 && name) ? std::string(name.get()) : std::string(type.name());
    // The platform writes "Module.Type"; the namespace path plays the module's part.
    std::string dotted;
    dotted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i + 1 < text.size() && text[i + 1] == ':') {
            // One dot stands for both colons, so the second is skipped: "platform::FileError"
            // becomes "platform.FileError".
            dotted.push_back('.');
            ++i;
        } else {
            dotted.push_back(text[i]);
        }
    }
    return dotted;
}

} // namespace

// The cached text has a single owner; sharing the pointer would delete it twice. The copy builds
// its own when asked.
Error::Error(const Error&) noexcept : std::exception() {}

Error& Error::operator=(const Error&) noexcept {
    // Text cached before the assignment would describe the old contents. Pointers obtained earlier
    // from what() end here.
    delete what_.exchange(nullptr);
    return *this;
}

Error::~Error() { delete what_.load(); }

std::optional<std::string> Error::errorDescription() const { return std::nullopt; }
std::optional<std::string> Error::failureReason() const { return std::nullopt; }
std::optional<std::string> Error::recoverySuggestion() const { return std::nullopt; }
std::optional<std::string> Error::helpAnchor() const { return std::nullopt; }

// Error is polymorphic, so typeid gives the dynamic type: a subclass without an override reports
// its own name.
std::string Error::domain() const { return demangledTypeName(typeid(*this)); }
std::int64_t Error::code() const { return 1; }
UserInfo Error::userInfo() const { return {}; }

// A user reads the sentence in a reply: the domain names this library's type and the code its case,
// neither of which tells what happened.
std::string genericErrorSentence(std::string_view /*domain*/, std::int64_t /*code*/) {
    return "The operation couldn\u2019t be completed.";
}

std::string Error::localizedDescription() const {
    // An empty string still counts as a description; only nullopt leads to the generic sentence.
    if (auto text = errorDescription()) return *text;
    return genericErrorSentence(domain(), code());
}

std::string Error::description() const { return localizedDescription(); }

// Threads may race to build the text: one exchange wins, and a loser deletes its own copy and
// returns the winner's, which the failed exchange left in `expected`. The returned pointer lasts
// until this error is assigned to or destroyed.
const char* Error::what() const noexcept {
    if (const std::string* cached = what_.load(std::memory_order_acquire)) return cached->c_str();
    const std::string* made = nullptr;
    try {
        made = new std::string(description());
    } catch (...) {
        // Building the text can throw, for instance when memory runs out, and nothing may leave a
        // noexcept function; a literal needs no allocation.
        return "platform::Error";
    }
    const std::string* expected = nullptr;
    if (!what_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        delete made;
        return expected->c_str();
    }
    return made->c_str();
}

ErrorObject::ErrorObject(std::string domain, std::int64_t code, UserInfo userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::optional<std::string> ErrorObject::errorDescription() const {
    auto found = userInfo_.find(std::string(NSLocalizedDescriptionKey));
    if (found != userInfo_.end()) {
        // A value of another type under this key, such as an integer, counts as no description.
        if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    }
    return std::nullopt;
}

std::string errnoSymbol(int errorNumber) {
    // The lookup gives null for a number it does not know, so 9999 becomes "E9999".
    if (const char* name = strerrorname_np(errorNumber)) return name;
    return "E" + std::to_string(errorNumber);
}

PosixError::PosixError(int errorNumber, std::string operation, std::string path)
    : errno_(errorNumber), operation_(std::move(operation)), path_(std::move(path)) {}

PosixError PosixError::fromErrno(std::string operation, std::string path) {
    // Reads errno as it stands now, so call this before anything else that could change it.
    return PosixError(errno, std::move(operation), std::move(path));
}

std::string PosixError::symbol() const { return errnoSymbol(errno_); }

std::optional<std::string> PosixError::errorDescription() const {
    std::string text = operation_;
    if (!path_.empty()) text += " " + path_;
    // With "open", "/tmp/x" and ENOENT the text is "open /tmp/x: ENOENT (No such file or
    // directory)". An unknown number has a null description, which leaves the parentheses empty.
    text += ": " + symbol() + " (" + std::string(strerrordesc_np(errno_) ? strerrordesc_np(errno_) : "") + ")";
    return text;
}

UserInfo PosixError::userInfo() const {
    UserInfo info;
    if (!path_.empty()) info.emplace(std::string(NSFilePathErrorKey), path_);
    return info;
}

FileError::FileError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

namespace {
std::string lastPathComponent(const std::string& path) {
    // Trailing slashes are ignored: for "/a/b//" `end` is 3 and `start` is 2, which gives "b". A
    // path of slashes alone gives "/", an empty one stays empty.
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    auto start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}
} // namespace

std::optional<std::string> FileError::errorDescription() const {
    const std::string name = lastPathComponent(path_);
    switch (kind_) {
    case Kind::noSuchFile:
        return "The file \u201c" + name + "\u201d doesn\u2019t exist.";
    case Kind::readNoSuchFile:
        return "The file \u201c" + name + "\u201d couldn\u2019t be opened because there is no such file.";
    }
    return std::nullopt;
}

UserInfo FileError::userInfo() const { return {{std::string(NSFilePathErrorKey), path_}}; }

std::exception_ptr normalizeError(std::exception_ptr error) {
    if (!error) return error;
    try {
        // Rethrowing is how the captured type is found out. The handlers run from specific to
        // general, because Error and bad_alloc both derive from std::exception.
        std::rethrow_exception(error);
    } catch (const Error&) {
        // The same pointer goes back, so the concrete subclass and its fields survive.
        return error;
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(ForeignError("out of memory"));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(ForeignError(e.what()));
    } catch (...) {
        return std::make_exception_ptr(ForeignError("unknown exception"));
    }
}

std::string localizedDescriptionOf(const std::exception_ptr& error) {
    // A null pointer must be caught here, since normalisation passes it on unchanged and
    // rethrowing null is undefined.
    if (!error) return {};
    return visitError(error, [](const Error& e) { return e.localizedDescription(); });
}

std::string descriptionOf(const std::exception_ptr& error) {
    if (!error) return {};
    return visitError(error, [](const Error& e) { return e.description(); });
}

} // namespace platform
