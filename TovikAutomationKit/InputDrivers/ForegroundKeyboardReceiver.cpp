#include "TovikAutomationKit/InputDrivers/ForegroundKeyboardReceiver.hpp"

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikAutomationKit/InputDrivers/InputReceiverNames.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

std::optional<ForegroundKeyboardReceiver>
ForegroundKeyboardReceiver::frontmost(const ProcessStartIdentityProvider& startOf) {
    const auto application = platform::workspace::backend()->frontmostApplication();
    if (!application || application->processIdentifier() < 1)
        return std::nullopt;
    ForegroundKeyboardReceiver receiver;
    receiver.processIdentifier = application->processIdentifier();
    receiver.processStartIdentity = startOf(receiver.processIdentifier);
    return receiver;
}

ForegroundKeyboardReceiver::Reach
ForegroundKeyboardReceiver::reach(const ProcessStartIdentityProvider& startOf) const {
    const auto application = platform::workspace::backend()->frontmostApplication();
    if (!application)
        return Reach{Reach::Kind::noFrontmost, 0};
    const std::int32_t front = application->processIdentifier();
    if (front != processIdentifier)
        return Reach{Reach::Kind::otherApplication, front};
    if (processStartIdentity && startOf(front) != processStartIdentity)
        return Reach{Reach::Kind::otherGeneration, front};
    if (!field && !fieldPoint)
        return Reach{Reach::Kind::receiver, front};
    const auto focused = DetachedExactWindowFocusReader::focusedElementReference(
        platform::ax::backend()->createApplication(front));
    if (!focused)
        return Reach{Reach::Kind::noFocus, front};
    if (field)
        return Reach{GlobalPointerHitProof::liesIn(*focused, *field) ? Reach::Kind::receiver
                                                                     : Reach::Kind::outsideField,
                     front};
    const auto frame = ulmark::Element(*focused).frame();
    return Reach{frame && frame->contains(*fieldPoint) ? Reach::Kind::receiver : Reach::Kind::outsideField,
                 front};
}

platform::cg::InputGate::Proof
ForegroundKeyboardReceiver::frontmostStays(std::optional<ForegroundKeyboardReceiver> receiver,
                                           const ProcessStartIdentityProvider& startOf) {
    // Its application alone: the field is the caller's to prove, where its application answers.
    if (receiver) {
        receiver->field.reset();
        receiver->fieldPoint.reset();
    }
    return [receiver, startOf](const platform::cg::Event&) -> std::optional<std::string> {
        if (!receiver)
            return describe(Reach{Reach::Kind::noFrontmost, 0}, 0);
        return describe(receiver->reach(startOf), receiver->processIdentifier);
    };
}

std::optional<std::string> ForegroundKeyboardReceiver::describe(const Reach& reach,
                                                                std::int32_t receiverProcessIdentifier) {
    switch (reach.kind) {
    case Reach::Kind::receiver:
        return std::nullopt;
    case Reach::Kind::noFrontmost:
        return std::string("No application is frontmost.");
    case Reach::Kind::otherApplication:
        return InputReceiverNames::application(reach.frontmostProcessIdentifier) + " is frontmost.";
    case Reach::Kind::otherGeneration:
        return "PID " + std::to_string(receiverProcessIdentifier) + " now names another process.";
    case Reach::Kind::noFocus:
        return InputReceiverNames::application(receiverProcessIdentifier) + " holds no keyboard focus.";
    case Reach::Kind::outsideField:
        return "The keyboard focus of " + InputReceiverNames::application(receiverProcessIdentifier) +
               " is outside the field meant.";
    }
    return std::nullopt;
}

} // namespace tovik::automation
