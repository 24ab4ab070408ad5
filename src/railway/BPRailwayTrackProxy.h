// Track proxies: one railway pipe laid along a whole line of track pieces.
// Its path is a compound path of copies of the pieces' paths, placed where the
// pieces stand, so the line gets one continuous collision mesh and, while
// proxy drawing is on, is drawn as one mesh outside edit mode (the pieces then
// draw only in edit mode). Proxies are keyed by the first piece of their line
// in a program-wide map; the track layer keeps them in step with the layout.
// Two program-wide switches: proxies on or off (off while a document loads)
// and proxy drawing on or off.
#pragma once

#include <cstdint>
#include <vector>

#include "railway/BPRailwayPathPipe.h"

class BPRailwayTrack;
class GLES2World;

class BPRailwayTrackProxy : public BPRailwayPathPipe {
public:
    // The track must be live and its line without a proxy.
    BPRailwayTrackProxy(BPRailwayTrack *track, bool deferred);
    ~BPRailwayTrackProxy() override;

    const char *getClassName() const override { return "BPRailwayTrackProxy"; }

    virtual BPRailwayTrack *getProxyFirstTrack() const { return _first_track; }
    // Lays the path again along the line of the first piece.
    virtual void rebuildProxy(bool deferred);
    virtual void setupProxyCollision();

    // ---- node overrides ----
    using BPRailwayPathPipe::update;
    // Leaves its world once its first piece has gone.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    void buildPathGeometry() override;
    // The line's buffer, and its parts: each range of triangles cut, in the
    // order it was laid, into runs no wider than kPartExtent along x and z.
    bool setupPipeVertexBuffer(CGLESVertexBuffer *buffer) override;
    static constexpr float kPartExtent = 10.0f;
    // A run of a range of the buffer and its box (the node's own space).
    struct Part {
        int64_t first = 0;
        int64_t count = 0;
        GLKVector3 centre = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 size = {{0.0f, 0.0f, 0.0f}};
    };
    // Ordered by first vertex.
    const std::vector<Part> &getParts() const { return _parts; }
    // The buffer also holds coarse copies of the line after its full
    // geometry, for the pictures that show it small. The rails keep a ring
    // only where the track bends by more than kCoarseTolerance (a fifth of a
    // texel of the light's depth map over a world of 300), with faces no
    // longer than half a part: the water's reflection draws them so. The
    // light's depth map, which culls the faces turned towards the light,
    // draws them and the ties without the faces that point up (normal's y
    // above kUpFacing) while the light is higher than those faces can turn
    // towards it (kLightAbove). The camera's own picture never draws them.
    static constexpr float kCoarseTolerance = 0.03f;
    static constexpr float kUpFacing = 0.9f;
    static constexpr float kLightAbove = 0.5f;
    enum class Detail { Full, Reflection, ShadowMap };
    // The first vertex of the coarse copies (the buffer's size without any).
    int64_t getCoarseStart() const { return _coarseStart; }
    // The detail the line is drawn with right now.
    Detail getDrawnDetail() const { return _drawnDetail; }
    void onPathGeometryBuilt() override {}
    void calcHeightExtremes() const override {}
    void drawDebugFrames() override {}
    void releaseVertexBuffer() override;

    BPRailwayTrack *getProxyLastTrack() const { return _last_track; }
    // Whether the first piece this proxy was laid for is still alive.
    bool isFirstTrackLive() const;
    const std::vector<std::pair<float, float>> &getExcludedRanges() const { return _excluded_ranges; }

    // ---- program-wide switches ----
    static void setProxyEnabled(bool flag);
    static bool isProxyEnabled();
    // Switches the proxies off for a scope, and back to what they were after it.
    class DisabledScope {
    public:
        DisabledScope() : _was(isProxyEnabled()) { setProxyEnabled(false); }
        ~DisabledScope() { setProxyEnabled(_was); }
        DisabledScope(const DisabledScope &) = delete;
        DisabledScope &operator=(const DisabledScope &) = delete;

    private:
        bool _was;
    };
    static void setProxyDrawing(bool flag);
    static bool isProxyDrawing();

    // ---- registry ----
    static bool isValidProxy(const void *proxy);
    static int getProxyCount();
    static int getProxies(std::vector<BPRailwayTrackProxy *> &out);
    static BPRailwayTrackProxy *findProxyByFirstTrack(const BPRailwayTrack *track);
    static BPRailwayTrackProxy *findProxyOfTrack(BPRailwayTrack *track, bool deferred);
    static BPRailwayTrackProxy *ensureProxyOfLine(GLES2World *world, BPRailwayTrack *first, bool deferred);
    static bool createProxy(GLES2World *world, BPRailwayTrack *first, bool deferred);
    static bool removeProxyOfTrack(GLES2World *world, BPRailwayTrack *track, bool removeOnly);
    static void recreateProxyOfLine(GLES2World *world, BPRailwayTrack *track, bool deferred);
    static void mergeProxiesOnLink(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, bool deferred);
    static void replaceProxies(GLES2World *world, BPRailwayTrack *a, BPRailwayTrack *b, BPRailwayTrack *c, bool flag,
                               bool recreate);
    static BPRailwayTrackProxy *refreshProxyOfTrack(BPRailwayTrack *track, bool deferred);
    static void clearProxies(GLES2World *world, bool removeOnly);
    static void registerProxy(BPRailwayTrackProxy *proxy, BPRailwayTrack *track);

    // ---- time mapping between a piece and its line's proxy ----
    // The proxy time of the piece's time x; false without a proxy, for a
    // piece not on the proxy's line, or for a piece or line of no length.
    static bool getProxyPosition(BPRailwayTrack *track, BPRailwayTrackProxy **proxy, float *proxyTime, float trackTime);
    // The piece and its time at the proxy time t; false when no piece of the
    // line covers it.
    static bool getTrackAtProxyTime(BPRailwayTrackProxy *proxy, BPRailwayTrack **track, float *trackTime,
                                    float proxyTime);

protected:
    // While the water reflection leaves out what cannot show in the water,
    // only the parts whose box can show are drawn.
    void drawPipeVertices(CGLESVertexBuffer *buffer, int mode, int64_t first, int64_t count) override;
    // The wireframe outlines the full geometry only.
    void drawPipeOutlines(CGLESVertexBuffer *buffer) override;

private:
    // Appends the coarse copies of the segments' and the ties' ranges and
    // notes which full range each stands for.
    void addCoarseCopy(CGLESVertexBuffer *buffer);
    // Deletes the proxy through its world (queued when removeOnly), or at once
    // without a world.
    static void dropProxy(GLES2World *world, BPRailwayTrackProxy *proxy, bool removeOnly);

    BPRailwayTrack *_first_track = nullptr;
    int64_t _first_track_id = 0;
    BPRailwayTrack *_last_track = nullptr;
    // The first-track map keys this proxy was entered under, so that it leaves
    // the map without a walk over every line's entry.
    std::vector<BPRailwayTrack *> _map_keys;
    std::vector<Part> _parts;
    // Set for one draw under the reflection's test: the renderer that asks,
    // and the node's world matrix.
    GLES2Renderer *_partRenderer = nullptr;
    GLKMatrix4 _partMatrix = GLKMatrix4Identity;
    // A range of the full geometry and the ranges drawn in its place in the
    // reflection and in the depth map, ordered by the full range's first
    // vertex.
    struct CoarseRange {
        int64_t fullFirst = 0;
        int64_t fullCount = 0;
        int64_t reflectionFirst = 0;
        int64_t reflectionCount = 0;
        int64_t shadowFirst = 0;
        int64_t shadowCount = 0;
    };
    std::vector<CoarseRange> _coarseRanges;
    int64_t _coarseStart = 0;
    // Set for one draw.
    Detail _drawnDetail = Detail::Full;
};
