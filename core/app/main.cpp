// The program's entry: JUCE creates the ZamApplication and runs its loop.
#include "ZamApplication.h"

START_JUCE_APPLICATION(ZamApplication)
