// What the layout document adds to saving and opening a layout of N track
// pieces (linked straights, written by the track section as 268-byte items
// and a link table). Save = archiving the world and the atomic write, against
// the write of the same bytes alone; open = opening the file into pieces in
// the world, against reading the file and making the same pieces directly
// from their items.
// Prints milliseconds and ratios (the goal is at most 1.5), and the frames
// (world updates) of a save as the game makes one, its bytes in a frame and
// the file written by the document's writer meanwhile: the longest of them
// against the frame time measured before the save (the goal: the save holds
// a frame at most one frame longer); figures only.
//
//     layout_io            1,000 and 10,000 pieces
//     layout_io --smoke    100 pieces
//     layout_io N [R]      N pieces, R rounds (1 unless given; even for a
//                          fair ratio), for a profiler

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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "BenchTrackFamily.h"

namespace {

using namespace benchpieces;

bool runSize(int pieces, int rounds, const std::string &folder) {
    GameAppDocument document;
    document.newDocument();
    GameAppBPWorld *world = document.getWorld();
    world->setupDefaultLight();
    // Linked straights of 5 units along x, in rows.
    makeLayout(world, pieces);
    const std::string path = folder + "/layout_" + std::to_string(pieces) + ".tpe";

    double archiveMs = 0.0, saveMs = 0.0, writeMs = 0.0, openMs = 0.0, rawMs = 0.0, readMs = 0.0;
    size_t bytes = 0;
    bool ok = true;
    // Kept between rounds, as the document keeps its own between saves; made
    // once before the rounds, as by an earlier save (the frames below show
    // a document's first save apart).
    std::string data;
    ok = ok && document.archiveWorld(world, data);
    // The file is there before the rounds: the first write of a new file
    // costs more than one replacing it, and would fall to the save alone.
    ok = ok && CFileUtil::WriteFile(path.c_str(), data.data(), (long)data.size()) == (long)data.size();
    for (int round = 0; round < rounds; round++) {
        // The two writes take turns going first: a write right after another
        // to the same path costs differently (less), so an even number of
        // rounds puts each first equally often.
        double t0 = 0.0, tArchive = 0.0, t1 = 0.0, t2 = 0.0;
        for (int turn = 0; turn < 2; turn++) {
            if ((turn == 0) == (round % 2 == 0)) {
                t0 = now();
                data.clear();
                ok = ok && document.archiveWorld(world, data);
                tArchive = now();
                ok = ok && CFileUtil::WriteFile(path.c_str(), data.data(), (long)data.size()) == (long)data.size();
                t1 = now();
            } else {
                // Round 0 archives first, so the bytes exist here.
                double start = now();
                ok = ok && CFileUtil::WriteFile(path.c_str(), data.data(), (long)data.size()) == (long)data.size();
                t2 = now() - start;
            }
        }
        saveMs += t1 - t0;
        archiveMs += tArchive - t0;
        writeMs += t2;
        bytes = data.size();

        // The baseline also clears the world first, as the open does.
        t2 = now();
        world->deleteAllNodes();
        // As the open does: the ground, terrain and water come back.
        world->resetScene(false);
        double t3a = now();
        std::string raw;
        CFileUtil::ReadFileToString(path.c_str(), raw);
        double t3 = now();
        const int64_t offset = CMisc::GetBigEndianInt(raw.data() + 96);
        const int64_t size = CMisc::GetBigEndianInt(raw.data() + 100);
        ok = ok && offset + size <= (int64_t)raw.size() &&
             makePieces(world, reinterpret_cast<const uint8_t *>(raw.data()) + offset, size) == pieces;
        double t4 = now();
        // The open comes last, so the next round saves the linked layout it
        // made (the baseline's pieces are not linked).
        t0 = now();
        ok = ok && document.loadDocument(path.c_str());
        t1 = now();
        ok = ok && countPieces(world) == pieces;
        openMs += t1 - t0;
        rawMs += t4 - t2;
        readMs += t3 - t3a;
    }
    // A save in the game: its bytes are made inside a frame on the drawing
    // thread (each frame here a world update), the writer's thread writes
    // them while the frames go on. The frames before the save give the frame
    // time; the longest frame from the save until its answer is against it.
    GLES2Renderer renderer;
    world->update(&renderer, 0.0f); // the pieces are set up
    std::vector<double> frames;
    for (int frame = 0; frame < 9; frame++) {
        const double start = now();
        world->update(&renderer, 1.0f / 60.0f);
        frames.push_back(now() - start);
    }
    std::sort(frames.begin(), frames.end());
    const double frameMs = frames[frames.size() / 2];
    const std::string savePath = folder + "/saved_" + std::to_string(pieces) + ".tpe";
    // The document's first save, right after the open that ended the
    // rounds (its own buffer never used yet), then a later one.
    struct SaveFrames {
        double longest = 0.0, saving = 0.0, bytes = 0.0, wall = 0.0;
        int frames = 0;
    } saves[2];
    for (SaveFrames &save : saves) {
        std::vector<GameAppDocument::SaveAnswer> answers;
        const double saveStart = now();
        for (bool answered = false; !answered; save.frames++) {
            const double start = now();
            world->update(&renderer, 1.0f / 60.0f);
            if (save.frames == 0) {
                const double bytesStart = now();
                ok = ok && document.queueSaveDocument(savePath.c_str(), 1);
                save.bytes = now() - bytesStart;
            }
            answered = document.takeSaveAnswers(answers);
            const double frame = now() - start;
            if (save.frames == 0) {
                save.saving = frame;
            }
            save.longest = std::max(save.longest, frame);
        }
        save.wall = now() - saveStart;
        ok = ok && answers.size() == 1 && answers[0].written;
    }
    // An edit's undo snapshot: its bytes are made in the frame, its scratch
    // file is written by the document's writer; the median of three.
    std::vector<double> snapshots;
    for (int i = 0; i < 3; i++) {
        const double start = now();
        ok = ok && document.saveSnapshot();
        snapshots.push_back(now() - start);
    }
    std::sort(snapshots.begin(), snapshots.end());
    document.resetSnapshots();
    saveMs /= rounds;
    archiveMs /= rounds;
    writeMs /= rounds;
    openMs /= rounds;
    rawMs /= rounds;
    readMs /= rounds;
    std::printf("layout_io: %d pieces, %zu bytes, %d rounds (goal: ratios at most 1.5)\n", pieces, bytes, rounds);
    std::printf("  save (archive + write)   %8.3f ms   write alone        %8.3f ms   ratio %.2f\n", saveMs, writeMs,
                writeMs > 0.0 ? saveMs / writeMs : 0.0);
    std::printf("  of which archiving       %8.3f ms\n", archiveMs);
    std::printf("  open (into the world)    %8.3f ms   read + factory     %8.3f ms   ratio %.2f\n", openMs, rawMs,
                rawMs > 0.0 ? openMs / rawMs : 0.0);
    std::printf("  open vs raw read                        raw read alone     %8.3f ms   ratio %.2f\n", readMs,
                readMs > 0.0 ? openMs / readMs : 0.0);
    std::printf("  undo snapshot %8.3f ms in the frame (%.2f frames before the save)\n", snapshots[1],
                frameMs > 0.0 ? snapshots[1] / frameMs : 0.0);
    const char *const names[2] = {"first save", "later save"};
    for (int i = 0; i < 2; i++) {
        const SaveFrames &save = saves[i];
        std::printf("  %-10s frame before %7.3f ms   longest while saving %7.3f ms   ratio %.2f (%s)\n", names[i],
                    frameMs, save.longest, frameMs > 0.0 ? save.longest / frameMs : 0.0,
                    save.longest - frameMs <= frameMs ? "held at most one frame longer" : "held LONGER than one frame");
        std::printf("  %-10s saving frame %7.3f ms   of which the bytes %7.3f ms   %d frames until written "
                    "(%.3f ms)\n",
                    names[i], save.saving, save.bytes, save.frames, save.wall);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    GLTestContext context;
    if (!benchgl::setUpGL(context, "layout_io")) {
        return 1;
    }
    const std::string folder = Platform::TemporaryFolder() + "layout_io";
    CFileUtil::MakeDirectories(folder.c_str());
    bool ok = true;
    if (smoke) {
        ok = runSize(100, 1, folder);
    } else if (argc > 1 && std::atoi(argv[1]) > 0) {
        ok = runSize(std::atoi(argv[1]), argc > 2 ? std::max(1, std::atoi(argv[2])) : 1, folder);
    } else {
        ok = runSize(1000, 10, folder) && runSize(10000, 6, folder);
    }
    CFileUtil::RemoveFolder(folder.c_str());
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    return ok ? 0 : 1;
}
