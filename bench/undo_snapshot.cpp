// The cost of an undo snapshot: a layout of N track pieces (linked straights
// in the track section), E edits each taking a snapshot of the whole layout. Prints
// the mean and maximum milliseconds per snapshot (goal: both below 16.7 ms,
// one frame), the ratio to a raw write of the same bytes, and the undo (a
// snapshot load) time; figures only.
//
//     undo_snapshot            1,000 pieces, 100 edits
//     undo_snapshot --smoke    20 pieces, 5 edits

#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "game/track/GameAppTrackNode.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "physics/BPNode.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestContext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "BenchTrackFamily.h"

namespace {

using namespace benchpieces;

bool runSize(int pieces, int edits, const std::string &folder) {
    GameAppDocument document;
    document.newDocument();
    GameAppBPWorld *world = document.getWorld();
    const std::vector<GameAppTrackNode *> layout = makeLayout(world, pieces);
    GLES2Renderer renderer;
    world->update(&renderer, 0.0f); // the pieces are set up
    document.setModified(false); // the base
    bool ok = document.getSnapshotIndex() == 0;

    double total = 0.0, worst = 0.0, rawTotal = 0.0;
    std::string bytes;
    const std::string rawPath = folder + "/raw.tpe";
    for (int edit = 0; edit < edits; edit++) {
        layout.back()->setPosition((float)edit, 0.0f, 0.0f);
        const double t0 = now();
        ok = ok && document.setModified(true);
        const double t1 = now();
        total += t1 - t0;
        worst = std::max(worst, t1 - t0);
        bytes.clear();
        document.archiveWorld(world, bytes);
        const double t2 = now();
        CFileUtil::RemoveFile(rawPath.c_str());
        ok = ok && CFileUtil::WriteFile(rawPath.c_str(), bytes.data(), (long)bytes.size()) == (long)bytes.size();
        rawTotal += now() - t2;
    }
    ok = ok && document.getSnapshotIndex() == edits;
    const double t0 = now();
    ok = ok && document.undo();
    const double undoMs = now() - t0;
    ok = ok && countPieces(world) == pieces;
    const double mean = total / edits;
    const double rawMean = rawTotal / edits;
    std::printf("undo_snapshot: %d pieces, %zu bytes, %d edits (goal: mean and maximum below 16.7 ms)\n", pieces,
                bytes.size(), edits);
    std::printf("  snapshot mean %8.3f ms   maximum %8.3f ms   raw atomic write %8.3f ms   ratio %.2f\n", mean, worst,
                rawMean, rawMean > 0.0 ? mean / rawMean : 0.0);
    std::printf("  undo (snapshot load)  %8.3f ms\n", undoMs);
    document.setModified(false);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    GLTestContext context;
    if (!benchgl::setUpGL(context, "undo_snapshot")) {
        return 1;
    }
    const std::string folder = Platform::TemporaryFolder() + "undo_snapshot";
    CFileUtil::MakeDirectories(folder.c_str());
    const bool ok = smoke ? runSize(20, 5, folder) : runSize(1000, 100, folder);
    CFileUtil::RemoveFolder(folder.c_str());
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    if (!ok) std::fprintf(stderr, "undo_snapshot: a step failed\n");
    return ok ? 0 : 1;
}
