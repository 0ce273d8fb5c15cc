#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// Errors of screen capture, window and display lookup, element detection and capture file
// output. Each case has a fixed description and the exit code the command-line tools end with.
// An underlying error is any captured error; a null pointer means there is none.
class CaptureError final : public platform::Error {
public:
    struct CaptureCreationFailed {
        std::exception_ptr underlying;
        bool operator==(const CaptureCreationFailed&) const = default;
    };
    struct WindowTitleNotFound {
        std::string title;
        std::string application;
        std::string availableWindows;
        bool operator==(const WindowTitleNotFound&) const = default;
    };
    struct WindowCaptureFailed {
        std::exception_ptr underlying;
        bool operator==(const WindowCaptureFailed&) const = default;
    };
    struct FileWriteError {
        std::string path;
        std::exception_ptr underlying;
        bool operator==(const FileWriteError&) const = default;
    };
    struct AppNotFound { std::string identifier; bool operator==(const AppNotFound&) const = default; };
    struct InvalidWindowIndexOld { std::int64_t index; bool operator==(const InvalidWindowIndexOld&) const = default; };
    struct InvalidArgument { std::string text; bool operator==(const InvalidArgument&) const = default; };
    struct UnknownError { std::string text; bool operator==(const UnknownError&) const = default; };
    struct NoWindowsFound { std::string application; bool operator==(const NoWindowsFound&) const = default; };
    struct FileIOError { std::string text; bool operator==(const FileIOError&) const = default; };
    struct CaptureFailure { std::string text; bool operator==(const CaptureFailure&) const = default; };
    struct InvalidDisplayIndex {
        std::int64_t index;
        std::int64_t availableCount;
        bool operator==(const InvalidDisplayIndex&) const = default;
    };
    struct AmbiguousAppIdentifier {
        std::string identifier;
        std::string candidates;
        bool operator==(const AmbiguousAppIdentifier&) const = default;
    };
    struct InvalidWindowIndex {
        std::int64_t index;
        std::int64_t availableCount;
        bool operator==(const InvalidWindowIndex&) const = default;
    };
    struct CaptureFailed { std::string text; bool operator==(const CaptureFailed&) const = default; };
    struct DetectionTimedOut { double seconds; bool operator==(const DetectionTimedOut&) const = default; };
    struct NoDisplaysAvailable { bool operator==(const NoDisplaysAvailable&) const = default; };
    struct NoDisplaysFound { bool operator==(const NoDisplaysFound&) const = default; };
    struct ScreenRecordingPermissionDenied { bool operator==(const ScreenRecordingPermissionDenied&) const = default; };
    struct AccessibilityPermissionDenied { bool operator==(const AccessibilityPermissionDenied&) const = default; };
    struct AppleScriptPermissionDenied { bool operator==(const AppleScriptPermissionDenied&) const = default; };
    struct InvalidDisplayID { bool operator==(const InvalidDisplayID&) const = default; };
    struct WindowNotFound { bool operator==(const WindowNotFound&) const = default; };
    struct PermissionDeniedScreenRecording { bool operator==(const PermissionDeniedScreenRecording&) const = default; };
    struct NoFrontmostApplication { bool operator==(const NoFrontmostApplication&) const = default; };
    struct InvalidCaptureArea { bool operator==(const InvalidCaptureArea&) const = default; };
    struct ImageConversionFailed { bool operator==(const ImageConversionFailed&) const = default; };

    static CaptureError captureCreationFailed(std::exception_ptr underlying = nullptr) {
        return CaptureError(CaptureCreationFailed{std::move(underlying)});
    }
    static CaptureError windowTitleNotFound(std::string title, std::string application, std::string availableWindows) {
        return CaptureError(WindowTitleNotFound{std::move(title), std::move(application), std::move(availableWindows)});
    }
    static CaptureError windowCaptureFailed(std::exception_ptr underlying = nullptr) {
        return CaptureError(WindowCaptureFailed{std::move(underlying)});
    }
    static CaptureError fileWriteError(std::string path, std::exception_ptr underlying = nullptr) {
        return CaptureError(FileWriteError{std::move(path), std::move(underlying)});
    }
    static CaptureError appNotFound(std::string identifier) { return CaptureError(AppNotFound{std::move(identifier)}); }
    static CaptureError invalidWindowIndexOld(std::int64_t index) { return CaptureError(InvalidWindowIndexOld{index}); }
    static CaptureError invalidArgument(std::string text) { return CaptureError(InvalidArgument{std::move(text)}); }
    static CaptureError unknownError(std::string text) { return CaptureError(UnknownError{std::move(text)}); }
    static CaptureError noWindowsFound(std::string application) {
        return CaptureError(NoWindowsFound{std::move(application)});
    }
    static CaptureError fileIOError(std::string text) { return CaptureError(FileIOError{std::move(text)}); }
    static CaptureError captureFailure(std::string text) { return CaptureError(CaptureFailure{std::move(text)}); }
    static CaptureError invalidDisplayIndex(std::int64_t index, std::int64_t availableCount) {
        return CaptureError(InvalidDisplayIndex{index, availableCount});
    }
    static CaptureError ambiguousAppIdentifier(std::string identifier, std::string candidates) {
        return CaptureError(AmbiguousAppIdentifier{std::move(identifier), std::move(candidates)});
    }
    static CaptureError invalidWindowIndex(std::int64_t index, std::int64_t availableCount) {
        return CaptureError(InvalidWindowIndex{index, availableCount});
    }
    static CaptureError captureFailed(std::string text) { return CaptureError(CaptureFailed{std::move(text)}); }
    static CaptureError detectionTimedOut(double seconds) { return CaptureError(DetectionTimedOut{seconds}); }
    static CaptureError noDisplaysAvailable() { return CaptureError(NoDisplaysAvailable{}); }
    static CaptureError noDisplaysFound() { return CaptureError(NoDisplaysFound{}); }
    static CaptureError screenRecordingPermissionDenied() { return CaptureError(ScreenRecordingPermissionDenied{}); }
    static CaptureError accessibilityPermissionDenied() { return CaptureError(AccessibilityPermissionDenied{}); }
    static CaptureError appleScriptPermissionDenied() { return CaptureError(AppleScriptPermissionDenied{}); }
    static CaptureError invalidDisplayID() { return CaptureError(InvalidDisplayID{}); }
    static CaptureError windowNotFound() { return CaptureError(WindowNotFound{}); }
    static CaptureError permissionDeniedScreenRecording() { return CaptureError(PermissionDeniedScreenRecording{}); }
    static CaptureError noFrontmostApplication() { return CaptureError(NoFrontmostApplication{}); }
    static CaptureError invalidCaptureArea() { return CaptureError(InvalidCaptureArea{}); }
    static CaptureError imageConversionFailed() { return CaptureError(ImageConversionFailed{}); }

    // Never absent.
    std::optional<std::string> errorDescription() const override;
    // The process exit code of the case.
    std::int32_t exitCode() const;

    // Error-object view: the case's position, as the platform numbers enumeration errors.
    std::int64_t code() const override;

    PLATFORM_PAYLOAD_ACCESSORS(CaptureError, CaptureCreationFailed, WindowTitleNotFound, WindowCaptureFailed,
                               FileWriteError, AppNotFound, InvalidWindowIndexOld, InvalidArgument, UnknownError,
                               NoWindowsFound, FileIOError, CaptureFailure, InvalidDisplayIndex,
                               AmbiguousAppIdentifier, InvalidWindowIndex, CaptureFailed, DetectionTimedOut,
                               NoDisplaysAvailable, NoDisplaysFound, ScreenRecordingPermissionDenied,
                               AccessibilityPermissionDenied, AppleScriptPermissionDenied, InvalidDisplayID,
                               WindowNotFound, PermissionDeniedScreenRecording, NoFrontmostApplication,
                               InvalidCaptureArea, ImageConversionFailed)
};

} // namespace tovik
