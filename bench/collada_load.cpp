// Reads a large COLLADA file of grid meshes with Collada::loadModel and
// compares its CPU time with "xmllint --stream" reading the same file, and
// its peak memory with the file size.
//
//   collada_load          about 20 MB of meshes
//   collada_load --smoke  a tiny file (a check that the program still runs)

#include "formats/Collada.h"
#include "formats/GLModel.h"
#include "platform/Platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

// Generates an XML document in memory, writes it to a temporary file, then lets the two readers
// take turns on that file and keeps the lowest figures of each. The child process is measured by
// the resource usage the kernel returns when it ends, the load in this process by the CPU clock
// and the resident-size lines of /proc. The two peaks therefore differ in kind: xmllint's covers
// its whole process, the loader's only the growth above the level just before the load.
extern char **environ;

namespace {

// One grid of side x side vertices (side * side <= 32768, so every index
// fits the reader's 16-bit index lists) as a geometry with positions,
// normals and texture coordinates at offsets 0, 1 and 2.
std::string gridGeometry(int id, int side) {
    std::string out;
    char buffer[64];
    // Walks the vertices row by row, so vertex (x, y) gets index y * side + x in every source,
    // which is the numbering the triangles below rely on.
    auto appendFloats = [&](auto value, int perVertex) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < perVertex; ++c) {
                    snprintf(buffer, sizeof buffer, "%.5g ", value(x, y, c));
                    out += buffer;
                }
    };
    std::string g = "g" + std::to_string(id);
    int count = side * side;
    // The array counts floats and the accessor counts vertices: with side 8 and stride 3 that is
    // 192 and 64.
    auto sourceStart = [&](const char *kind, int stride) {
        out += "<source id=\"" + g + kind + "\"><float_array id=\"" + g + kind + "-a\" count=\"" +
               std::to_string(count * stride) + "\">";
    };
    auto sourceEnd = [&](const char *kind, int stride) {
        out += "</float_array><technique_common><accessor source=\"#" + g + kind + "-a\" count=\"" +
               std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\"/></technique_common></source>\n";
    };
    out += "<geometry id=\"" + g + "\"><mesh>\n";
    sourceStart("-pos", 3);
    appendFloats([&](int x, int y, int c) { return c == 0   ? x * 0.1
                                                   : c == 1 ? 0.01 * ((x * y) % 7)
                                                            : y * 0.1 + id; },
                 3);
    sourceEnd("-pos", 3);
    sourceStart("-nrm", 3);
    appendFloats([](int, int, int c) { return c == 1 ? 1.0 : 0.0; }, 3);
    sourceEnd("-nrm", 3);
    sourceStart("-uv", 2);
    appendFloats([&](int x, int y, int c) { return c == 0 ? double(x) / side : double(y) / side; }, 2);
    sourceEnd("-uv", 2);
    out += "<vertices id=\"" + g + "-vtx\"><input semantic=\"POSITION\" source=\"#" + g + "-pos\"/></vertices>\n";
    int cells = (side - 1) * (side - 1);
    out += "<triangles count=\"" + std::to_string(cells * 2) + "\"><input semantic=\"VERTEX\" source=\"#" + g +
           "-vtx\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#" + g +
           "-nrm\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#" + g + "-uv\" offset=\"2\"/><p>";
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // The corners of one cell, split along the diagonal a-c. With side 8 the first cell
            // has a = 0, b = 1, c = 9, d = 8 and gives the triangles 0 1 9 and 0 9 8.
            int a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
            for (int v : {a, b, c, a, c, d}) {
                // One index serves all three offsets, because the three sources hold one entry per
                // vertex in the same order.
                snprintf(buffer, sizeof buffer, "%d %d %d ", v, v, v);
                out += buffer;
            }
        }
    out += "</p></triangles></mesh></geometry>\n";
    return out;
}

std::string document(int geometries, int side) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA version=\"1.4.1\"><asset><up_axis>Y_UP"
                      "</up_axis></asset>\n<library_geometries>\n";
    for (int i = 0; i < geometries; ++i) out += gridGeometry(i, side);
    out += "</library_geometries><library_visual_scenes><visual_scene id=\"vs\">";
    // A grid of 181 vertices at 0.1 spacing is 18 units wide, so steps of 20 along x keep the
    // instances apart.
    for (int i = 0; i < geometries; ++i)
        out += "<node><translate>" + std::to_string(i * 20) + " 0 0</translate><instance_geometry url=\"#g" +
               std::to_string(i) + "\"/></node>";
    out += "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";
    return out;
}

double seconds(const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; }

// Counts user and system time of every thread, which matches the sum taken for the child process.
double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A "Vm...:" figure of /proc/self/status in bytes; -1 when unreadable.
long long statusBytes(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The key must open the line; atoll then skips the blanks and stops at the unit. The kernel
    // gives kilobytes, hence the 1024.
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
    return -1;
}

// Runs xmllint --stream on the file; false unless it exits with 0.
bool runXmllint(const std::string &path, double &cpu, long long &peak) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The argument array needs writable characters, so the path is copied.
    std::string file = path;
    char *argv[] = {const_cast<char *>("xmllint"), const_cast<char *>("--stream"), const_cast<char *>("--noout"),
                    file.data(), nullptr};
    pid_t pid;
    int spawned = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawnp returns the error number itself, so that value goes to strerror and not
        // errno.
        fprintf(stderr, "collada_load: cannot start xmllint (%s); install libxml2-utils\n", strerror(spawned));
        return false;
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so earlier runs do not add to it. A child ended
    // by a signal also counts as failed.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "collada_load: xmllint --stream failed on %s\n", path.c_str());
        return false;
    }
    cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux gives ru_maxrss in kilobytes.
    peak = static_cast<long long>(usage.ru_maxrss) * 1024;
    return true;
}

// One load of the file; false when the reader refuses it.
bool runLoad(const std::string &path, double &cpu, long long &peak) {
    // Hand freed memory of the run before back, so that this run's peak is
    // measured from what is really in use.
    malloc_trim(0);
    {
        // Writing 5 resets the peak resident size (VmHWM) to the current size; otherwise a higher
        // peak from earlier would hide this run's. The block closes the stream, so the write is
        // done before the starting level is read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    long long before = statusBytes("VmRSS:");
    double start = processCpuSeconds();
    bool ok;
    {
        GLModel model;
        // A model without polygons counts as a failure, so an empty result cannot pass as a fast
        // load.
        ok = Collada::loadModel(path.c_str(), &model) != nullptr && model.getPolygonCount() > 0;
        // Read while the model still exists, so the time to destroy it is left out.
        cpu = processCpuSeconds() - start;
        peak = statusBytes("VmHWM:") - before;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int geometries = smoke ? 1 : 4;
    // 181 is the largest side the 16-bit limit allows: 181 * 181 = 32761, while 182 * 182 = 33124
    // is over 32768.
    const int side = smoke ? 8 : 181;
    const int runs = smoke ? 1 : 5;

    std::string path = Platform::TemporaryFolder() + "collada_load.dae";
    std::string xml = document(geometries, side);
    {
        std::ofstream out(path, std::ios::binary);
        out << xml;
        if (!out) {
            fprintf(stderr, "collada_load: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const double fileMB = xml.size() / 1e6;
    // clear alone keeps the capacity; shrinking as well asks for the text's memory back, so it
    // does not stay resident during the loads. The size had to be taken first.
    xml.clear();
    xml.shrink_to_fit();

    // The huge times lose to any real run, and -1 marks a peak not yet measured, since a plain
    // minimum would never leave it.
    double lintCpu = 1e30, loadCpu = 1e30;
    long long lintPeak = -1, loadPeak = -1;
    for (int i = 0; i < runs; ++i) {
        double cpu;
        long long peak;
        if (!runXmllint(path, cpu, peak)) return 1;
        // Other activity on the machine mostly adds time, so the lowest run is the steadiest
        // figure. Time and peak are minimised separately and may come from different runs.
        lintCpu = std::min(lintCpu, cpu);
        lintPeak = lintPeak < 0 ? peak : std::min(lintPeak, peak);
        if (!runLoad(path, cpu, peak)) {
            fprintf(stderr, "collada_load: Collada::loadModel failed on %s\n", path.c_str());
            return 1;
        }
        loadCpu = std::min(loadCpu, cpu);
        loadPeak = loadPeak < 0 ? peak : std::min(loadPeak, peak);
    }
    unlink(path.c_str());

    printf("collada_load: %.1f MB file, %d geometries of %d x %d vertices, best of %d\n", fileMB, geometries, side,
           side, runs);
    printf("  xmllint --stream     cpu %.3f s, peak rss %.1f MB\n", lintCpu, lintPeak / 1e6);
    printf("  Collada::loadModel   cpu %.3f s, peak %.1f MB above the start\n", loadCpu, loadPeak / 1e6);
    // The goals are only printed: the exit code is 0 once every run has succeeded, whatever the
    // ratios.
    printf("  cpu ratio (loadModel / xmllint): %.2f (goal <= 1.6)\n", lintCpu > 0 ? loadCpu / lintCpu : 0.0);
    printf("  peak / file size: %.2f (goal <= 4)\n", loadPeak / (fileMB * 1e6));
    return 0;
}
