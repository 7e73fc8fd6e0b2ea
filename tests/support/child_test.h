// Runs one test of this test program again in a child process, with an
// environment variable set that only the child sees (for a state that must
// hold from the process's start, such as a library that cannot be found),
// and fails when the child's test fails or the child ends by a signal.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char **environ;

namespace childtest {

// Starts the test in a child process with the variable set: the child's
// process ID, or 0 when it could not be started.
inline pid_t start_child(const char *test_name, const char *env_var) {
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 0;
    std::string filter = std::string("--gtest_filter=") + test_name;
    char *argv[] = {exe, &filter[0], nullptr};
    setenv(env_var, "1", 1);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe, nullptr, nullptr, argv, environ);
    unsetenv(env_var);
    return rc == 0 ? pid : 0;
}

inline void run_in_child(const char *test_name, const char *env_var) {
    const pid_t pid = start_child(test_name, env_var);
    ASSERT_NE(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's test failed (its output is above)";
}

} // namespace childtest
