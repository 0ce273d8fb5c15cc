#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/UTType.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardWriteRequest.hpp"

namespace tovik::automation {

// Steps a caller may act between while a file is read (to change the file, for instance).
struct ClipboardFileReadHooks {
    std::function<void()> afterOpen;
    std::function<void()> beforeRead;

    static ClipboardFileReadHooks none() {
        return {[] {}, [] {}};
    }
};

// Turns what a caller holds (text, bytes with a type, Base64 text, a file) into a clipboard
// write request. Stateless and synchronous; any thread. Failures are `ClipboardServiceError`s.
struct ClipboardPayloadBuilder {
    static constexpr std::int64_t defaultSizeLimit = 10'485'760;

    static ClipboardWriteRequest textRequest(const std::string& text,
                                             const std::optional<std::string>& alsoText, bool allowLarge);
    static ClipboardWriteRequest dataRequest(const platform::Bytes& data, const platform::UTType& uti,
                                             const std::optional<std::string>& alsoText, bool allowLarge);
    static ClipboardWriteRequest dataRequest(const platform::Bytes& data, const std::string& utiIdentifier,
                                             const std::optional<std::string>& alsoText, bool allowLarge);
    static ClipboardWriteRequest base64Request(const std::string& base64, const std::string& utiIdentifier,
                                               const std::optional<std::string>& alsoText, bool allowLarge);
    // Never reads more than one byte beyond what the limit leaves after `alsoText`, and proves
    // the bytes are the whole of the file that was opened.
    static ClipboardWriteRequest dataRequest(const platform::Url& fileURL,
                                             const std::optional<platform::UTType>& uti,
                                             const std::optional<std::string>& alsoText, bool allowLarge,
                                             std::int64_t sizeLimit);

    struct FileContents {
        platform::Bytes data;
        std::int64_t size = 0;
    };
    // The read under a byte budget (none: unbounded) through one descriptor; public so that a
    // caller can act between its steps.
    static FileContents readFile(const platform::Url& url, std::optional<std::int64_t> maximumBytes,
                                 const ClipboardFileReadHooks& hooks);
};

// User-typed paths: a leading "~" or "~name" becomes that user's home from the user database.
struct ClipboardPathResolver {
    static platform::Url fileURL(const std::string& from);
    static std::optional<std::string> filePath(const std::optional<std::string>& from);
};

} // namespace tovik::automation
