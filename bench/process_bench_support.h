// A process of the benchmarks that run a program whole: started with its
// console written to a file in a private folder, waited on for a text of
// that console, and stopped as a window manager asks (SIGTERM, then
// SIGKILL after five seconds).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace benchproc {

struct Process {
    pid_t pid = 0;
    std::string log;
    bool start(const std::vector<std::string> &args, const std::string &folder) {
        log = folder + "/console.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const int err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return err == 0;
    }
    bool wait_for(const char *text) {
        for (int i = 0; i < 200; i++) {
            std::ifstream f(log);
            std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (all.find(text) != std::string::npos) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = 0;
    }
};

// A private folder for a process's temporary files and settings.
inline std::string private_folder(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    const char *d = mkdtemp(&tmpl[0]);
    return d ? d : "/tmp";
}

} // namespace benchproc
