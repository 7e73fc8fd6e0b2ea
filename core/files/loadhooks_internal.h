// The steps of loading that layers above the loader wait for (the patcher
// library's loadbang queue, the old format's inlet and outlet comment).
// The loader and the message buffers tell every installed hook of each
// step; the layers install their hooks at start-up.  Main thread only.
#pragma once

namespace zam_loader {

enum class LoadStep {
    // What waits for the end of a load is dropped: an outermost load
    // begins or failed, or loadbang is suspended.
    Drop,
    // What waits is told, in the order it came, then dropped: a load ended
    // or the suspension was lifted.
    Serve,
    // The patcher just loaded (may be null) is told, with everything inside
    // it, and what waits is dropped.
    Patcher,
    // An outermost load ended; told before the step that serves or drops.
    Ended,
};

// patcher is the loaded patcher for Patcher, else null.
typedef void (*LoadHook)(LoadStep step, void *patcher);

// Installs a hook (once; installing it again does nothing): false when the
// list is full.
bool add_loadhook(LoadHook hook);
// Tells every hook, in the order they were installed.
void tell_load(LoadStep step, void *patcher = nullptr);

} // namespace zam_loader
