#pragma once

// Setting up the crypto library for a program in which this code is its only user.

namespace platform::crypto {

// Leaves out the library's table of legacy cipher and digest names. The library fills it at its
// first lookup of any algorithm, only so that lookups by those legacy names keep working for
// other code of the process; SHA-256 and Ed25519 are found here by the names their provider
// gives them, so the table serves nobody in a program that holds no other user (in a client
// run it was three million instructions of about twenty). Called before the first hash or
// signature; called later, once the table is filled, it changes nothing. A library loaded
// into another program never calls it: that program may look names up.
void setUpForSoleUse() noexcept;

} // namespace platform::crypto
