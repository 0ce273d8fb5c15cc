#pragma once

#include <cstdint>

namespace platform::fs {

// How many times, so far, a call made on this thread, or on a thread doing a share of one of its
// calls (started with `Thread::inCallersTask`), that makes a descriptor found none left (EMFILE,
// ENFILE), as the platform's own opens count them. A check whose answer came out empty (a peer
// whose executable could not be opened to be judged) compares the count before and after it, on
// the thread that ran it, to tell a want of descriptors from a verdict: a shortage another thread
// met meanwhile changed nothing the check read, so it leaves the verdict standing. Never throws.
std::uint64_t descriptorShortagesOnThisThread() noexcept;

// Counts `error` when it is EMFILE or ENFILE, for `descriptorShortagesOnThisThread` of this thread
// and of every thread whose call this one does a share of; answers `error`.
int noteDescriptorShortage(int error) noexcept;

// A thread's count, as a thread doing a share of its call adds to it.
struct DescriptorShortageAccount;

// The calling thread's count, for a thread that is to do a share of its call.
DescriptorShortageAccount* descriptorShortageAccountOfThisThread() noexcept;
// On a thread that does a share of a call of the thread whose count `caller` is (and which is
// joined before that call returns): its shortages count for that thread too.
void countDescriptorShortagesAlsoFor(DescriptorShortageAccount* caller) noexcept;

} // namespace platform::fs
