// A save killed at any moment leaves the previous layout or the new one,
// never a torn file. A child process (this program started again) saves a
// 1 MiB and a 3 MiB layout in turn to one path and reports each finished save
// on a pipe; the test kills it after one to five reports.
#include "game/GameAppBPWorld.h"
#include "game/GameAppDocument.h"

#include "core/CFileUtil.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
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
// letter, so the two layouts differ in every section byte.
void installFiller(GameAppDocument &document, size_t length, char letter) {
    GameAppDocument::SectionFamily family;
    family.writer = [length, letter](GameAppBPWorld *, std::string &out) {
        out.append(length - GameAppDocument::kHeaderSize, letter);
        return true;
    };
    document.setSectionFamily(GameAppDocument::eSectionSlot_tracks, family);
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
    const std::string path = scratch / "killed.tpe";
    const std::string small = layoutBytes(kSmall, 's');
    const std::string large = layoutBytes(kLarge, 'L');
    ASSERT_EQ(small.size(), kSmall);
    ASSERT_EQ(large.size(), kLarge);
    GameAppDocument reader;

    for (int round = 0; round < 50; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int reports = 1 + round % 5;
        int readEnd = -1;
        pid_t child = startChild(path, &readEnd);
        ASSERT_NE(child, 0);
        int got = 0;
        while (got < reports) {
            char report;
            ssize_t n = read(readEnd, &report, 1);
            if (n == 1) {
                got++;
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(readEnd);
        ASSERT_EQ(got, reports) << "the child stopped reporting";
        EXPECT_TRUE(WIFSIGNALED(status));

        std::string bytes;
        CFileUtil::ReadFileToString(path.c_str(), bytes);
        EXPECT_TRUE(bytes == small || bytes == large) << "a torn file of " << bytes.size() << " bytes";
        EXPECT_TRUE(reader.loadDocument(path.c_str()));
    }
}
