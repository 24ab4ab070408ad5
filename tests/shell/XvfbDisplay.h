// An X server of the test program's own: starts "Xvfb -displayfd" on a free
// display number, points DISPLAY at it and holds GDK to X11, and ends the
// server by its process id when the object goes.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts the server (screen 0 at 1920 x 1080 x 24, no TCP, no key
    // auto-repeat) and sets the environment. False when it could not be
    // started.
    bool start();
    void stop();

    // ":N", or "" before start.
    const std::string &name() const { return _name; }

private:
    pid_t _pid = -1;
    std::string _name;
};
