// Every kernel test program brings the kernel up once, before its first
// test, and down after its last.
#include "zam_test_support.h"

#include "zam/zam.h"

namespace {
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(zam_startup(), 0); }
    void TearDown() override { zam_shutdown(); }
};
} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
    return RUN_ALL_TESTS();
}
