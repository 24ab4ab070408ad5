#include "shell/XvfbDisplay.h"

#include "support/OwnProcess.h"
#include "support/ProgressWait.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbDisplay::~XvfbDisplay() { stop(); }

bool XvfbDisplay::start() {
    // All the child needs is made here: the test program has threads, and
    // the child of a fork may only move descriptors and exec.
    const std::string server = OwnProcess::findInPath("Xvfb");
    if (server.empty()) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // The server writes its number to the pipe's write end, which it gets
    // under a descriptor number of its own, free of close-on-exec.
    const int serverFd = std::max({fds[0], fds[1], devnull, STDERR_FILENO}) + 1;
    // No key auto-repeat: a test's key goes down and up in one request
    // batch, and a server stalled between the two on a busy machine would
    // otherwise repeat the key as if it were held.
    OwnProcess child(server, {"Xvfb", "-displayfd", std::to_string(serverFd), "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", "-noreset", "-r"});
    child.mapDescriptor(fds[1], serverFd).mapDescriptor(devnull, STDOUT_FILENO).mapDescriptor(devnull, STDERR_FILENO);
    // The server ends with the test program, even when that one crashes.
    child.endWithParent();
    const pid_t pid = child.start();
    close(devnull);
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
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
