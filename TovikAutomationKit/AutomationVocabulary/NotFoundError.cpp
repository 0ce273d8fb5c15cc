#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"

#include <utility>

namespace tovik::automation {

NotFoundError::NotFoundError(StandardErrorCode code, std::string userMessage, std::map<std::string, std::string> context)
    : code_(code), userMessage_(std::move(userMessage)), context_(std::move(context)) {}

TovikError NotFoundError::application(const std::string& name) { return TovikError::appNotFound(name); }

TovikError NotFoundError::window(const std::string& /*app*/, std::optional<std::int64_t> /*index*/) {
    return TovikError::windowNotFound();
}

TovikError NotFoundError::element(const std::string& description) { return TovikError::elementNotFound(description); }

TovikError NotFoundError::snapshot(const std::string& snapshotID) { return TovikError::snapshotNotFound(snapshotID); }

TovikError NotFoundError::asTovikError() const {
    const auto value = [this](const char* key) -> std::optional<std::string> {
        const auto found = context_.find(key);
        if (found == context_.end()) return std::nullopt;
        return found->second;
    };
    std::optional<TovikError> converted;
    switch (code_) {
    case StandardErrorCode::applicationNotFound:
        if (auto name = value("identifier")) {
            converted = TovikError::appNotFound(*name);
        } else if (auto app = value("app")) {
            converted = TovikError::appNotFound(*app);
        }
        break;
    case StandardErrorCode::windowNotFound:
        converted = TovikError::windowNotFound();
        break;
    case StandardErrorCode::elementNotFound:
        if (auto element = value("element")) converted = TovikError::elementNotFound(*element);
        break;
    case StandardErrorCode::sessionNotFound:
        if (auto session = value("session_id")) converted = TovikError::sessionNotFound(*session);
        break;
    case StandardErrorCode::snapshotNotFound:
        if (auto snapshotID = value("snapshot_id")) converted = TovikError::snapshotNotFound(*snapshotID);
        break;
    case StandardErrorCode::menuNotFound:
        if (auto application = value("application")) converted = TovikError::menuNotFound(*application);
        break;
    case StandardErrorCode::screenRecordingPermissionDenied:
    case StandardErrorCode::accessibilityPermissionDenied:
    case StandardErrorCode::eventSynthesizingPermissionDenied:
    case StandardErrorCode::snapshotStale:
    case StandardErrorCode::fileNotFound:
    case StandardErrorCode::captureFailed:
    case StandardErrorCode::interactionFailed:
    case StandardErrorCode::browserTargetLocked:
    case StandardErrorCode::accessibilityIncomplete:
    case StandardErrorCode::timeout:
    case StandardErrorCode::cancelled:
    case StandardErrorCode::invalidInput:
    case StandardErrorCode::invalidCoordinates:
    case StandardErrorCode::invalidDisplayIndex:
    case StandardErrorCode::invalidWindowIndex:
    case StandardErrorCode::ambiguousAppIdentifier:
    case StandardErrorCode::fileIOError:
    case StandardErrorCode::configurationError:
    case StandardErrorCode::unknownError:
    case StandardErrorCode::aiProviderUnavailable:
    case StandardErrorCode::aiAnalysisFailed:
        break;
    }
    if (converted) return *converted;
    return TovikError::operationError(userMessage_);
}

// The lookup's own words say what was missing ("Menu item 'Italic' not found in path 'Format >
// Italic'"), more than the general error's do; without them, the general error's.
std::optional<std::string> NotFoundError::errorDescription() const {
    if (!userMessage_.empty()) return userMessage_;
    return asTovikError().localizedDescription();
}

} // namespace tovik::automation
