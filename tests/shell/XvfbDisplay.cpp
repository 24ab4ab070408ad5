#include "shell/XvfbDisplay.h"

#include "support/ProgressWait.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbDisplay::~XvfbDisplay() { stop(); }

bool XvfbDisplay::start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server ends with the test program, even when that one crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The write end stays open in the server, which writes its number there.
        int writeFd = dup(fds[1]);
        std::string fd = std::to_string(writeFd);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        // No key auto-repeat: a test's key goes down and up in one request
        // batch, and a server stalled between the two on a busy machine would
        // otherwise repeat the key as if it were held.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               "-noreset", "-r", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    _pid = pid;
    std::string number;
    char c;
    // The server answers in about a second on a quiet machine; the wait goes
    // on while it runs and gives up when it ended or stayed silent for minutes.
    int silentSeconds = 0;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid || ++silentSeconds > ProgressWait::kStallSeconds) break;
            continue;
        }
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop();
        return false;
    }
    _name = ":" + number;
    setenv("DISPLAY", _name.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    return true;
}

void XvfbDisplay::stop() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    int status = 0;
    while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
    _name.clear();
}
