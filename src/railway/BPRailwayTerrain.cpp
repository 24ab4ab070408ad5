/*
 * Keeps the live terrains in a shared registry, answers height queries across them, and lowers a
 * terrain's grid points to nearby track samples when its mesh is made. A change of rotation or a
 * finished drag drops the mesh and buffer and queues the node, and the cut is then computed afresh
 * from the untouched vertices and the current tracks. Cut distances come from the rail parameter
 * block at the time of the call, so a new track width or lane count shows only after a rebuild.
 */
#include "railway/BPRailwayTerrain.h"

#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrackProxy.h"

#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"

#include <cmath>

namespace {

CLiveRegistry<BPRailwayTerrain> &liveTerrains() { return CLiveRegistry<BPRailwayTerrain>::shared(); }

// The world positions of a pipe at its whole times.
void collectWorldSamples(const BPRailwayPathPipe *pipe, std::vector<GLKVector3> &out) {
    const float end = pipe->getEndTime();
    // Written so that NaN fails too; an infinite end time would keep the loop below from ending.
    // An end time of 3.5 gives samples at 0, 1, 2 and 3. The counter is an integer because a float
    // one would stop advancing at 2^24.
    if (!(end >= 0.0f) || !std::isfinite(end)) return;
    for (int64_t i = 0; static_cast<float>(i) <= end; i++) {
        out.push_back(pipe->getWorldTimePosition(static_cast<float>(i)));
    }
}

} // namespace

BPRailwayTerrain::BPRailwayTerrain() { enterRegistry(); }

BPRailwayTerrain::BPRailwayTerrain(int32_t columns, int32_t rows, const std::vector<float> &heights, int32_t mode,
                                   GLKVector2 size, float sizeZ, GLKVector2 centre, float centreZ,
                                   GLKVector2 textureScale)
    : BPHeightSurface(columns, rows, heights, size, sizeZ, centre, centreZ, textureScale), _terrain_mode(mode) {
    enterRegistry();
}

BPRailwayTerrain::BPRailwayTerrain(int32_t columns, int32_t rows, const char *imagePath, int32_t mode, GLKVector2 size,
                                   float sizeZ, GLKVector2 imageStart, GLKVector2 imageEnd, GLKVector2 centre,
                                   float centreZ, GLKVector2 textureScale)
    : BPHeightSurface(columns, rows, imagePath, size, sizeZ, imageStart, imageEnd, centre, centreZ, textureScale),
      _terrain_mode(mode) {
    enterRegistry();
}

BPRailwayTerrain::BPRailwayTerrain(int32_t columns, int32_t rows, const std::vector<GLKVector3> &vertices,
                                   const std::vector<GLKVector3> &normals, int32_t mode, GLKVector2 size, float sizeZ,
                                   GLKVector2 textureScale)
    : BPHeightSurface(columns, rows, vertices, normals, size, sizeZ, textureScale), _terrain_mode(mode) {
    enterRegistry();
}

BPRailwayTerrain::~BPRailwayTerrain() {
    // The queueing variant, releaseVertexBuffer, must not be used here, as it would put a dying
    // node on the set-up list.
    releaseMeshAndBuffer();
    liveTerrains().remove(this);
}

void BPRailwayTerrain::enterRegistry() { liveTerrains().enter(this, getObjectId()); }

// ---- the registry ----

bool BPRailwayTerrain::isValidTerrain(const void *terrain) {
    // The pointer is untyped and is not read through in this method, only handed to the registry
    // for look-up.
    return terrain != nullptr && liveTerrains().contains(terrain);
}

void BPRailwayTerrain::getTerrainList(std::vector<BPRailwayTerrain *> &out) { out = liveTerrains().snapshot(); }

BPRailwayTerrain *BPRailwayTerrain::getTerrainAt(int index) {
    if (index < 0) return nullptr;
    // The index counts within a snapshot taken for this call, so it may mean another terrain once
    // one has been added or removed.
    const std::vector<BPRailwayTerrain *> list = liveTerrains().snapshot();
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : nullptr;
}

bool BPRailwayTerrain::getMaxHeightAt(float *height, float x, float z) {
    // Starting at 0 sets the floor: a lone terrain at height -3 gives 0 and still counts as
    // covering the point. Heights of -3 and 2 give 2.
    float best = 0.0f;
    bool covered = false;
    for (BPRailwayTerrain *terrain : liveTerrains().snapshot()) {
        float h = 0.0f;
        if (terrain->getWorldHeight(&h, GLKVector3Make(x, 0.0f, z))) {
            covered = true;
            if (h > best) best = h;
        }
    }
    if (height != nullptr) *height = best;
    return covered;
}

GLKVector3 BPRailwayTerrain::getTerrainPoint(float x, float z) {
    float h = 0.0f;
    // The result is ignored on purpose of the fallback: where no terrain covers the point, h is 0.
    getMaxHeightAt(&h, x, z);
    return GLKVector3Make(x, h, z);
}

// ---- the cut ----

float BPRailwayTerrain::getCutRadius() {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    // A track width of 2.5 with one lane gives 5, and with two lanes 2.5. The test on the lane
    // count avoids a division by zero.
    return param.lane_count > 0 ? 2.0f * param.track_width / static_cast<float>(param.lane_count) : 0.0f;
}

float BPRailwayTerrain::getCutReach() {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    // For a track width of 2.5 and one lane this is 1.25 + 5 = 6.25.
    return 0.5f * param.track_width + getCutRadius();
}

void BPRailwayTerrain::collectTrackPipes(std::vector<BPRailwayPathPipe *> &out) const {
    std::vector<BPRailwayTrackProxy *> proxies;
    BPRailwayTrackProxy::getProxies(proxies);
    // Replaces whatever the caller's list held, converting each proxy pointer to its pipe base
    // class.
    out.assign(proxies.begin(), proxies.end());
}

bool BPRailwayTerrain::lowerToTracks(const std::vector<BPRailwayPathPipe *> &pipes, GLKVector3 *out, GLKVector3 query,
                                     float radius) const {
    GLKVector3 point = query;
    bool lowered = false;
    for (BPRailwayPathPipe *pipe : pipes) {
        // The radius must not include half the track width, because findNearPathPoint adds that
        // itself; getCutRadius fits here, getCutReach does not.
        GLKVector3 near;
        if (pipe == nullptr || !pipe->findNearPathPoint(&near, 1, query, radius)) continue;
        // The height in point is the lowest found so far, so the order of the pipes does not
        // change the result. Only y is replaced; x and z stay those of the query.
        if (near.y < point.y) {
            point.y = near.y;
            lowered = true;
        }
    }
    if (out != nullptr) *out = point;
    return lowered;
}

CGLESHeightMesh *BPRailwayTerrain::createHeightMesh() {
    const std::vector<GLKVector3> &vertices = getVertices();
    const std::vector<GLKVector3> &normals = getNormals();
    if (_terrain_mode != kModeFollowTracks || vertices.empty() || normals.empty()) {
        return createNamedHeightMesh(vertices, normals);
    }
    // Every pipe's samples once, then every grid point against them: the
    // same lowest sample within reach as lowerToTracks finds.
    std::vector<BPRailwayPathPipe *> pipes;
    collectTrackPipes(pipes);
    std::vector<GLKVector3> samples;
    for (BPRailwayPathPipe *pipe : pipes) {
        if (pipe != nullptr) collectWorldSamples(pipe, samples);
    }
    const float reach = getCutReach();
    const float scale = getScale();
    const float baseY = getPosition().y;
    // Works on a copy, so the stored vertices keep the uncut ground. After a track moves away, the
    // next rebuild brings the old height back there.
    std::vector<GLKVector3> cut(vertices);
    // A scale of zero would be divided by below, so such a terrain keeps its uncut points.
    if (!samples.empty() && scale != 0.0f) {
        for (GLKVector3 &p : cut) {
            const GLKVector3 w = convertLocalToWorld(p);
            float lowest = w.y;
            for (const GLKVector3 &s : samples) {
                const float dx = s.x - w.x;
                const float dz = s.z - w.z;
                // Distance is horizontal only, and a sample counts only when it is below the
                // lowest height so far, so ground is never raised to a track.
                if (s.y < lowest && std::sqrt(dx * dx + dz * dz) < reach) lowest = s.y;
            }
            // Turns the world height back into a local one, which relies on the local y axis
            // pointing straight up. With the node at y 10, scale 2 and a lowest sample at 4, p.y
            // becomes (4 - 10) / 2 = -3.
            if (lowest < w.y) p.y = (lowest - baseY) / scale;
        }
    }
    // The normals are passed on as they are, still those of the uncut surface.
    return createNamedHeightMesh(cut, normals);
}

// ---- rebuilding ----

void BPRailwayTerrain::releaseMeshAndBuffer() {
    releaseHeightMesh();
    const std::string &name = getVertexBufferNameString();
    if (!name.empty()) {
        // Release comes before clearing, since the name is what identifies the buffer. The emptied
        // name keeps a second call from releasing it again.
        CGLESVertexBufferManager::ReleaseVertexBuffer(name);
        assignVertexBufferName(std::string());
    }
}

void BPRailwayTerrain::releaseVertexBuffer() {
    releaseMeshAndBuffer();
    // A fresh name keeps the coming set-up apart from the released buffer, which may still be
    // registered under the old one. The node is queued last, when its new name is in place.
    std::string fresh;
    createUniqueName(fresh);
    assignVertexBufferName(fresh);
    GLES2Node::addToPendingSetupList(this);
}

void BPRailwayTerrain::rebuildTerrain() { releaseVertexBuffer(); }

void BPRailwayTerrain::setRotation(GLKQuaternion rotation) {
    // The base class turns the body before the rebuild is queued. The cut compares world
    // positions, so a turned terrain meets the tracks at other grid points.
    BPCollisionBody::setRotation(rotation);
    rebuildTerrain();
}

void BPRailwayTerrain::rotate(GLKQuaternion rotation) {
    BPCollisionBody::rotate(rotation);
    rebuildTerrain();
}

void BPRailwayTerrain::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPCollisionBody::dragEnd(renderer, point);
    // Where the terrain stands decides which points lie near a track, so the cut is queued again
    // after the base class has ended the drag.
    rebuildTerrain();
}
