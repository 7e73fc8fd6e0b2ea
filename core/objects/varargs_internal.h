// Functions of the untyped calling convention forward up to 16 argument
// words, and read that many whatever the caller passed: words the caller did
// not pass are read from its frame and never used by the callee.  The
// address checker must not instrument those reads.
#pragma once

#if defined(__clang__) || defined(__GNUC__)
#define ZAM_FORWARDS_WORDS __attribute__((no_sanitize("address")))
#else
#define ZAM_FORWARDS_WORDS
#endif
