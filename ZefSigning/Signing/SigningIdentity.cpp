#include "ZefSigning/Signing/SigningIdentity.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeRequirement.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Desktop/Value.hpp"

namespace zef::signing {

namespace codesign = platform::codesign;

namespace {

// Backslashes are doubled before quotation marks are escaped, so an escape added for a quote
// is never doubled again.
std::string quoted(std::string_view value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '\\') text += "\\\\";
        else if (c == '"') text += "\\\"";
        else text += c;
    }
    text += '"';
    return text;
}

// A present, non-empty text entry of the signing information, or nothing.
std::optional<std::string> nonEmptyText(const platform::Value& information, std::string_view key) {
    const platform::Value* entry = information.find(key);
    if (entry == nullptr) return std::nullopt;
    const std::string* text = entry->stringValue();
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

} // namespace

std::string SigningIdentity::requirementText(std::string_view identifier, std::string_view team) {
    return "anchor apple generic and identifier " + quoted(identifier) + " " +
           "and certificate leaf[subject.OU] = " + quoted(team);
}

SigningIdentity SigningIdentity::current() {
    const auto backend = codesign::backend();
    const auto code = backend->copySelf();
    if (!code) throw SigningError();
    const auto staticCode = backend->copyStaticCode(*code);
    if (!staticCode) throw SigningError();
    const auto information = backend->copySigningInformation(*staticCode);
    if (!information || information->kind() != platform::Value::Kind::dictionary) throw SigningError();

    auto identifier = nonEmptyText(*information, codesign::kSecCodeInfoIdentifier);
    auto team = nonEmptyText(*information, codesign::kSecCodeInfoTeamIdentifier);
    if (!identifier || !team) throw SigningError();

    const auto requirement = codesign::Requirement::make(requirementText(*identifier, *team));
    if (!requirement) throw SigningError();
    // The running code, not the file on disk: a program replaced on disk after it started
    // must not lend the new file's signature to the old code.
    if (!backend->checkValidity(*code, requirement)) throw SigningError();
    return SigningIdentity(std::move(*identifier), std::move(*team));
}

} // namespace zef::signing
