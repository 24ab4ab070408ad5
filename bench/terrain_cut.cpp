// What cutting the ground down to the tracks costs: the mesh build of a
// mode-1 railway terrain of N x N cells under 1,000 units of track (ten
// parallel straight lines of 100 units, each with its proxy, below the
// ground), against the plain mesh build (mode 0) of the same grid in this
// process. Prints milliseconds per build and their ratio, and the process's
// peak memory against what one mesh and its buffers need; figures only.
//
// Each build replaces the terrain's mesh; the buffer of the one it replaces is
// freed by the purge that a world update runs once per frame, and each build
// here is followed by that purge as a frame would follow it (otherwise every
// replaced buffer waits, with the driver's copy, until the end of the run).
//
//     terrain_cut            128 x 128 cells
//     terrain_cut --smoke    16 x 16 cells

#include "BenchGL.h"

#include "railway/BPRailwayPathTrack.h"
#include "railway/BPRailwayTerrain.h"
#include "railway/BPRailwayTrackProxy.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESHeightMesh.h"
#include "geometry/CGLESMesh.h"
#include "physics/BPSoftWorld.h"
#include "support/GLTestContext.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr float kTerrainSize = 120.0f;
constexpr int kLines = 10;
constexpr float kLineLength = 100.0f;

// CPU time of this thread: the machine may be shared with other work.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A gentle hill over the grid, so that most of it stands above the tracks.
std::vector<float> hillHeights(int cells) {
    std::vector<float> heights;
    for (int r = 0; r <= cells; r++) {
        for (int c = 0; c <= cells; c++) {
            const float u = (float)c / (float)cells - 0.5f;
            const float v = (float)r / (float)cells - 0.5f;
            heights.push_back(2.0f - 4.0f * (u * u + v * v));
        }
    }
    return heights;
}

// The largest resident size of the process so far, in MiB.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

// Milliseconds per mesh build of the terrain, over the given builds; each
// build is followed by the frame's purge of released buffers.
double msPerBuild(BPRailwayTerrain &terrain, int builds, size_t *vertices, size_t *bufferBytes) {
    double total = 0.0;
    for (int i = 0; i < builds; i++) {
        const double t0 = cpuSeconds();
        CGLESHeightMesh *mesh = terrain.createHeightMesh();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        total += cpuSeconds() - t0;
        *vertices = mesh != nullptr && mesh->getMesh() != nullptr ? mesh->getMesh()->getVertexList().size() : 0;
        CGLESVertexBuffer *buffer = mesh != nullptr ? mesh->getVertexBuffer() : nullptr;
        *bufferBytes = buffer != nullptr ? (size_t)buffer->getVertexCount() * CGLESVertexBuffer::VERTEX_STRIDE : 0;
    }
    terrain.releaseHeightMesh();
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    return total * 1000.0 / (double)builds;
}

} // namespace

int main(int argc, char **argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int cells = smoke ? 16 : 128;
    const int cutBuilds = smoke ? 1 : 5;
    const int plainBuilds = smoke ? 1 : 50;

    GLTestContext context;
    if (!benchgl::setUpGL(context, "terrain_cut")) {
        return 1;
    }

    double cutMs = 0.0, plainMs = 0.0;
    size_t cutVertices = 0, plainVertices = 0;
    size_t cutBufferBytes = 0, plainBufferBytes = 0;
    double startPeak = 0.0;
    double cutPeak = 0.0;
    {
        auto world = std::make_unique<BPSoftWorld>();
        world->initialize();
        std::vector<std::unique_ptr<BPRailwayTrack>> pieces;
        for (int i = 0; i < kLines; i++) {
            const float z = -kTerrainSize * 0.45f + (float)i * kTerrainSize * 0.1f;
            pieces.emplace_back(
                new BPRailwayPathTrack(BPRailwayPathTrack::kKindStraight,
                                       BPRailwayTrack::makeStraightPath(GLKVector3Make(-kLineLength * 0.5f, -1.0f, z),
                                                                        GLKVector3Make(kLineLength * 0.5f, -1.0f, z))));
            BPRailwayTrackProxy::createProxy(world.get(), pieces.back().get(), false);
        }
        const std::vector<float> heights = hillHeights(cells);
        const GLKVector2 size = GLKVector2Make(kTerrainSize, 1.0f);
        BPRailwayTerrain cut(cells, cells, heights, 1, size, kTerrainSize, GLKVector2Make(0, 0), 0.0f,
                             GLKVector2Make(1, 1));
        BPRailwayTerrain plain(cells, cells, heights, 0, size, kTerrainSize, GLKVector2Make(0, 0), 0.0f,
                               GLKVector2Make(1, 1));
        startPeak = peakMiB();
        // One of each first, so that both start warm.
        msPerBuild(plain, 1, &plainVertices, &plainBufferBytes);
        msPerBuild(cut, 1, &cutVertices, &cutBufferBytes);
        cutMs = msPerBuild(cut, cutBuilds, &cutVertices, &cutBufferBytes);
        cutPeak = peakMiB();
        plainMs = msPerBuild(plain, plainBuilds, &plainVertices, &plainBufferBytes);
        BPRailwayTrackProxy::clearProxies(world.get(), false);
        world.reset();
        pieces.clear();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    }

    std::printf("terrain_cut: %d x %d cells, %d units of track in %d lines\n", cells, cells,
                (int)(kLines * kLineLength), kLines);
    std::printf("  plain mesh (mode 0)   %.3f ms per build, %zu vertices\n", plainMs, plainVertices);
    std::printf("  cut mesh (mode 1)     %.3f ms per build, %zu vertices\n", cutMs, cutVertices);
    std::printf("  ratio                 %.2f\n", plainMs > 0.0 ? cutMs / plainMs : 0.0);
    std::printf("  peak memory           %.1f MiB after the cut builds, %.1f MiB after all (%.1f MiB before the "
                "first build; one mesh's vertex buffer %.1f MiB, held here and by the driver)\n",
                cutPeak, peakMiB(), startPeak, (double)cutBufferBytes / (1024.0 * 1024.0));

    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    return cutVertices == plainVertices && cutVertices > 0 ? 0 : 1;
}
