// Runs a program (this test program again, or a server) in a child process.
// The test programs have threads (GL drivers, GTK, the drawing thread) when
// they fork, so everything the child needs is made before the fork: the
// argument and environment strings and their pointer arrays. The child only
// makes system calls that take no lock of the library (dup2, prctl, getppid,
// execve) and _exit when one fails.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class OwnProcess {
public:
    // argv[0] is the program's name; `program` the file to execute.
    OwnProcess(std::string program, std::vector<std::string> argv)
        : _program(std::move(program)), _argv(std::move(argv)) {
        for (char **e = environ; e != nullptr && *e != nullptr; ++e) _env.emplace_back(*e);
    }

    // This test program again, with a gtest filter of one test.
    // The child runs that one test whole: a sharded run's settings (from
    // ctest) would hand it to one shard of the child and leave it nothing.
    static OwnProcess thisProgram(const char *name, const std::string &testName) {
        OwnProcess process("/proc/self/exe", {name, "--gtest_filter=" + testName});
        process.unsetEnv("GTEST_SHARD_INDEX").unsetEnv("GTEST_TOTAL_SHARDS").unsetEnv("GTEST_SHARD_STATUS_FILE");
        return process;
    }

    // Sets (or replaces) one variable of the child's environment.
    OwnProcess &setEnv(const std::string &name, const std::string &value) {
        unsetEnv(name);
        _env.push_back(name + "=" + value);
        return *this;
    }
    OwnProcess &unsetEnv(const std::string &name) {
        const std::string prefix = name + "=";
        for (size_t i = 0; i < _env.size();)
            if (_env[i].compare(0, prefix.size(), prefix) == 0)
                _env.erase(_env.begin() + static_cast<long>(i));
            else
                ++i;
        return *this;
    }
    // The child's descriptor `to` is a copy of this process's `from` (which
    // may be marked close-on-exec here: the copy is not).
    OwnProcess &mapDescriptor(int from, int to) {
        _moves.emplace_back(from, to);
        return *this;
    }

    // The child gets SIGTERM when the thread that started it ends (the test
    // program's main thread: when the program ends or crashes).
    OwnProcess &endWithParent() {
        _endWithParent = true;
        return *this;
    }

    // Starts the child; its process id, or -1.
    pid_t start() {
        std::vector<char *> argv = pointers(_argv);
        std::vector<char *> envp = pointers(_env);
        const char *program = _program.c_str();
        const std::vector<std::pair<int, int>> &moves = _moves;
        const bool endWithParent = _endWithParent;
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // A parent gone before the signal was asked for ends the child too.
        if (endWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(125);
        for (const std::pair<int, int> &move : moves)
            if (dup2(move.first, move.second) < 0) _exit(126);
        execve(program, argv.data(), envp.data());
        _exit(127);
    }

    // Starts the child and waits for it: its wait status, or -1.
    int run() {
        const pid_t pid = start();
        if (pid < 0) return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return status;
    }
    static bool succeeded(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    // The executable file of that name along PATH, or "".
    static std::string findInPath(const char *name) {
        const char *path = getenv("PATH");
        std::string folders = path != nullptr ? path : "/usr/bin:/bin";
        size_t begin = 0;
        while (begin <= folders.size()) {
            size_t end = folders.find(':', begin);
            if (end == std::string::npos) end = folders.size();
            const std::string folder = end > begin ? folders.substr(begin, end - begin) : ".";
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            begin = end + 1;
        }
        return "";
    }

private:
    static std::vector<char *> pointers(std::vector<std::string> &strings) {
        std::vector<char *> out;
        out.reserve(strings.size() + 1);
        for (std::string &s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }

    std::string _program;
    std::vector<std::string> _argv;
    std::vector<std::string> _env;
    std::vector<std::pair<int, int>> _moves;
    bool _endWithParent = false;
};
