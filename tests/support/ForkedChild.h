// Runs a test's body in a forked child that reports a text back through a
// pipe: the parent gets the child's wait status and the text. Only for a
// test program with no other thread alive at the fork (the body may then
// call anything); a program with threads runs itself again (OwnProcess.h).
#pragma once

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

struct ForkedChild {
    int status = -1; // waitpid's status; -1 when the child could not be run
    std::string text;

    // `body` runs in the child and writes its report to the descriptor; it
    // ends the child itself (_exit or Platform::ExitChild).
    static ForkedChild run(const std::function<void(int report)> &body) {
        ForkedChild result;
        int fds[2];
        if (pipe(fds) != 0) return result;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return result;
        }
        if (pid == 0) {
            close(fds[0]);
            body(fds[1]);
            _exit(127);
        }
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) result.text.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) result.status = status;
        return result;
    }
    bool exitedWith(int code) const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};
