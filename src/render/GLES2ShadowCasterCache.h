// The shadow map's part that does not move, kept between frames.
//
// Most of what casts a shadow (track, houses, trees) stands still from one
// frame to the next, and its depth from the light is the same each time.
// While the shadow pass draws, every draw of every node is taken down as a
// fingerprint: the buffer's contents, the call and its range, the matrices,
// the face culling and the program. A node that drew the same in two frames
// in a row is still; the still nodes are drawn once more into a map of their
// own once they have drawn alike for kStillFrames frames, and as long as
// nothing kept has changed for as many. Later frames start from a copy of
// that map (a copy of texels, no drawing) and draw only the other nodes; the
// kept nodes' draws are fingerprinted and held back. Should one of them draw
// otherwise, or not at all, the frame's map is cleared and drawn whole again,
// and a kept map is made anew only once all is calm again (a moving view that
// keeps changing which nodes are drawn costs no more than drawing whole). The map a frame ends with holds
// at each texel the nearest depth of all that was drawn, whatever the order,
// so it is the map the pass would have drawn.
//
// Draws made outside a node, with another program, or by a node with none of
// its own draws are never kept: they are drawn every frame.
#pragma once

#include "core/CGLESDrawCapture.h"
#include "core/CGLESTexture.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CGLESFrameBuffer;
class GLES2Node;

class GLES2ShadowCasterCache : public CGLESDrawCapture {
public:
    static constexpr uint32_t kStillFrames = 8;

    GLES2ShadowCasterCache();
    ~GLES2ShadowCasterCache() override;
    GLES2ShadowCasterCache(const GLES2ShadowCasterCache &) = delete;
    GLES2ShadowCasterCache &operator=(const GLES2ShadowCasterCache &) = delete;

    // Whether this GL can copy one depth texture into another; without it
    // the cache keeps nothing and every frame draws the whole map.
    static bool IsAvailable();

    // The frame's map is bound and cleared. With a kept map that fits it,
    // that map is copied in and the still nodes are held back.
    void beginPass(CGLESFrameBuffer *shadowMap);
    // Draws between these two belong to the node.
    void beginNode(const GLES2Node *node);
    void endNode();
    // False when a still node drew otherwise than the kept map holds: the
    // map has to be cleared and drawn again, between beginWholePass and
    // endPass, with every node drawn.
    bool endPass();
    void beginWholePass();
    // After the pass: true when the kept map is to be drawn anew, between
    // beginKeeping and endKeeping with the kept map bound (keptMap()).
    bool wantsKeeping() const;
    CGLESFrameBuffer *beginKeeping();
    void endKeeping();

    bool takeDraw(const Draw &draw) override;

    // Forgets the kept map and its GL objects (frame buffers released, the
    // context going away).
    void release();
    // How many nodes the kept map holds (0 when there is none).
    int keptNodeCount() const;

private:
    enum class Mode { kOff, kWithKeptMap, kWhole, kKeeping };
    struct Entry {
        uint64_t fingerprint = 0;
        uint64_t lastFingerprint = 0;
        uint64_t keptFingerprint = 0;
        uint32_t draws = 0;
        uint32_t lastFrame = 0;
        // Frames in a row drawn as the one before.
        uint32_t stillFrames = 0;
        bool drawnLastFrame = false;
        bool foreign = false;
        bool kept = false;
        bool keeping = false;
    };
    Entry *entryFor(const GLES2Node *node);
    void startFingerprints();
    void copyKeptMap(CGLESFrameBuffer *shadowMap);

    Mode _mode = Mode::kOff;
    uint32_t _frame = 0;
    std::unordered_map<const GLES2Node *, Entry> _entries;
    Entry *_current = nullptr;
    bool _keptValid = false;
    // Frames since something kept changed.
    uint32_t _calmFrames = kStillFrames;
    bool _wantsKeeping = false;
    int _keptCount = 0;
    std::unique_ptr<CGLESFrameBuffer> _keptMap;
    // The frame's map of the pass, and what the kept map was made as.
    int _shadowWidth = 0;
    int _shadowHeight = 0;
    CGLESTextureParams _shadowParams = {};
    CGLESTextureParams _keptParams = {};
};
