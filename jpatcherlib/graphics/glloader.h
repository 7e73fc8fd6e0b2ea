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
// Opens the library when it is not open yet, points the function `name` at
// `fn` and answers what the name reached before (null, and no change, for a
// name that is not one of the library's).  For tests that watch the calls
// the kernel makes.
void *replace(const char *name, void *fn);

} // namespace zam_glloader
