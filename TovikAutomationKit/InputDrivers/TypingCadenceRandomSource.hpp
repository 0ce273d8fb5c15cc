#pragma once

namespace tovik::automation {

// Where the human typing model draws its randomness, so that tests can script the draws.
class TypingCadenceRandomSource {
public:
    virtual ~TypingCadenceRandomSource() = default;
    // A uniform draw in [smallest positive double, 1): never 0, so its logarithm is finite.
    virtual double nextUniform() = 0;
};

// Draws from the system's random number generator.
class SystemTypingCadenceRandomSource final : public TypingCadenceRandomSource {
public:
    double nextUniform() override;
};

} // namespace tovik::automation
