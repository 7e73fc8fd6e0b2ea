// The classes of the web view that the patcher library sets up.
#pragma once

// Registers the web-view box "jweb" (and the browsing history's class).
void jweb_initclass();
