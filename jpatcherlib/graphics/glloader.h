// Mesa's offscreen OpenGL library is opened when the first of its functions
// is called (the first offscreen context), not when the kernel is loaded:
// it brings a compiler and its libraries with it, and most programs never
// draw offscreen with OpenGL.
#pragma once

namespace zam_glloader {

// True once the library has been opened (or the attempt failed).
bool attempted();
// True when the library is open and its functions are reached.
bool available();
// The files tried, in order, on the first call (for tests that make the
// library missing; null restores the usual files).  Has no effect once the
// first call has been made.
void set_candidates(const char *const *paths, int count);

} // namespace zam_glloader
