// A save killed at any moment leaves the previous layout or the new one,
// never a torn file. A child process (this program started again) saves a
// 1 MiB and a 3 MiB layout in turn to one path and reports each finished save
// on a pipe; the test kills it after one to five reports, fifty times.
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"

#include "core/CFileUtil.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char *const kChildPipe = "TINPLATE_SAVE_KILL_PIPE";
const char *const kChildPath = "TINPLATE_SAVE_KILL_PATH";
constexpr size_t kSmall = 1u << 20;
constexpr size_t kLarge = 3u << 20;

// A layout of exactly the given length: its track section is filled with one
// letter, so the two layouts differ in every section byte; the other
// sections that a world always writes (its texture names, its water) are off.
void installFiller(GameAppDocument &document, size_t length, char letter) {
    document.setSectionFamily(GameAppDocument::eSectionSlot_textures, {});
    document.setSectionFamily(GameAppDocument::eSectionSlot_water, {});
    GameAppDocument::SectionFamily family;
    family.writer = [length, letter](GameAppBPWorld *, std::string &out) {
        out.append(length - GameAppDocument::kHeaderSize, letter);
        return true;
    };
    document.setSectionFamily(GameAppDocument::eSectionSlot_tracks, family);
    // Every other family's empty section would add its own bytes.
    for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; ++slot) {
        if (slot != GameAppDocument::eSectionSlot_tracks) {
            document.setSectionFamily((GameAppDocument::SectionSlot)slot, GameAppDocument::SectionFamily());
        }
    }
}

std::string layoutBytes(size_t length, char letter) {
    GameAppDocument document;
    installFiller(document, length, letter);
    std::string bytes;
    document.archiveWorld(document.getWorld(), bytes);
    return bytes;
}

// The child's part, run before any test when the program is started as one.
class SaveKillChild : public ::testing::Environment {
public:
    void SetUp() override {
        const char *pipeText = std::getenv(kChildPipe);
        const char *path = std::getenv(kChildPath);
        if (pipeText == nullptr || path == nullptr) {
            return;
        }
        const int fd = std::atoi(pipeText);
        GameAppDocument small;
        GameAppDocument large;
        installFiller(small, kSmall, 's');
        installFiller(large, kLarge, 'L');
        for (int i = 0; i < 1000; i++) {
            GameAppDocument &document = i % 2 == 0 ? small : large;
            if (!document.saveDocument(path)) {
                _exit(2);
            }
            const char report = 'r';
            if (write(fd, &report, 1) != 1) {
                _exit(3);
            }
        }
        _exit(0);
    }
};

[[maybe_unused]] ::testing::Environment *const s_child = ::testing::AddGlobalTestEnvironment(new SaveKillChild);

// Starts this program as the child; answers its process id (0 on failure)
// and the read end of its report pipe.
pid_t startChild(const std::string &path, int *readEnd) {
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; entry++) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kChildPipe) + "=" + std::to_string(fds[1]));
    environment.push_back(std::string(kChildPath) + "=" + path);
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=SaveKill.*";
    char *argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        return 0;
    }
    *readEnd = fds[0];
    return pid;
}

} // namespace

TEST(SaveKill, AKilledSaveLeavesOneWholeLayout) {
    ScratchFolder scratch;
    const std::string small = layoutBytes(kSmall, 's');
    const std::string large = layoutBytes(kLarge, 'L');
    ASSERT_EQ(small.size(), kSmall);
    ASSERT_EQ(large.size(), kLarge);
    GameAppDocument reader;

    // Five children at a time, each saving to its own path and killed after
    // one to five reports: fifty kills in ten batches.
    constexpr int kLanes = 5;
    for (int batch = 0; batch < 10; batch++) {
        struct Lane {
            std::string path;
            pid_t pid = 0;
            int readEnd = -1;
            int wanted = 0;
            int got = 0;
            bool killed = false;
        };
        Lane lanes[kLanes];
        for (int i = 0; i < kLanes; i++) {
            Lane &lane = lanes[i];
            lane.path = scratch / ("killed_" + std::to_string(i) + ".tpe");
            lane.wanted = 1 + (batch + i) % 5;
            lane.pid = startChild(lane.path, &lane.readEnd);
            ASSERT_NE(lane.pid, 0);
        }
        int running = kLanes;
        while (running > 0) {
            pollfd fds[kLanes];
            for (int i = 0; i < kLanes; i++) {
                fds[i].fd = lanes[i].killed ? -1 : lanes[i].readEnd;
                fds[i].events = POLLIN;
                fds[i].revents = 0;
            }
            if (poll(fds, kLanes, -1) < 0) {
                ASSERT_EQ(errno, EINTR);
                continue;
            }
            for (int i = 0; i < kLanes; i++) {
                Lane &lane = lanes[i];
                if (lane.killed || fds[i].revents == 0) {
                    continue;
                }
                char report;
                ssize_t n = read(lane.readEnd, &report, 1);
                if (n == 1) {
                    lane.got++;
                }
                if (n == 1 ? lane.got == lane.wanted : (n == 0 || errno != EINTR)) {
                    kill(lane.pid, SIGKILL);
                    lane.killed = true;
                    running--;
                }
            }
        }
        for (Lane &lane : lanes) {
            SCOPED_TRACE(lane.path + " after " + std::to_string(lane.wanted) + " reports");
            int status = 0;
            waitpid(lane.pid, &status, 0);
            close(lane.readEnd);
            ASSERT_EQ(lane.got, lane.wanted) << "the child stopped reporting";
            EXPECT_TRUE(WIFSIGNALED(status));
            std::string bytes;
            CFileUtil::ReadFileToString(lane.path.c_str(), bytes);
            EXPECT_TRUE(bytes == small || bytes == large) << "a torn file of " << bytes.size() << " bytes";
            EXPECT_TRUE(reader.loadDocument(lane.path.c_str()));
        }
    }
}
