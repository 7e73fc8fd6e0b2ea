// Helpers shared by the kernel's tests.
#pragma once

#include <gtest/gtest.h>
