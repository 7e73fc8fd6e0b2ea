// Every kernel test program brings the kernel up once, before its first
// test, and down after its last.  Its preference files go to a folder of
// its own, never to the user's settings.
#include "zam_test_support.h"

#include "zam/zam.h"

namespace {
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        zam_test_private_config();
        ASSERT_EQ(zam_startup(), 0);
    }
    void TearDown() override {
        zam_shutdown();
        zam_test_remove_private_config();
    }
};

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
    return RUN_ALL_TESTS();
}
