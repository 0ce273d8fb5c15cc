#pragma once
// Shared helpers for the project's tests; each lives in a header of its own in this folder.
