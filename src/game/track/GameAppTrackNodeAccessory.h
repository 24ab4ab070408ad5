// The decorations a track piece draws with itself: a bridge under it, a
// truss bridge over it, a row of lamps along it and tunnels around it. Each
// builds its mesh once into a named vertex buffer on the drawing thread and
// draws it in the piece's drawing; none is a scene node of its own.
#pragma once

#include "game/track/GameAppTrackNode.h"

#include "core/CGLESKeptTexture.h"
#include "core/CGLESKeptVertexBuffer.h"
#include "railway/BPRailwayBridgePierParam.h"
#include "railway/BPRailwayPathPipe.h"

#include <cstdint>
#include <string>
#include <vector>

class CGLESVertexBuffer;

class GameAppTrackNode::GameAppTrackAccessory {
public:
    explicit GameAppTrackAccessory(GameAppTrackNode *owner);
    virtual ~GameAppTrackAccessory();

    GameAppTrackAccessory(const GameAppTrackAccessory &) = delete;
    GameAppTrackAccessory &operator=(const GameAppTrackAccessory &) = delete;

    // ---- virtual operations, in slot order ----
    virtual void releaseVertexBuffer();
    virtual void rebuild();
    // Remembers where the owner stands and takes a new buffer name.
    virtual void setup();
    virtual bool findNormalMap(const std::string &texture, std::string &out);
    virtual void bindSecondTexture(const std::string &name);
    virtual void unbindSecondTexture(const std::string &name);

    // The owner while it is a live track piece, else null.
    GameAppTrackNode *getLiveOwner() const;
    const std::string &getVertexBufferName() const { return _name; }
    const std::vector<std::string> &getTextureNames() const { return _textures; }
    GLKVector3 getBuiltAtPosition() const { return _built_at; }

protected:
    // The live buffer under the name with its GL buffer, or null: the one
    // kept for the name while it lives, else found by the name and kept.
    static CGLESVertexBuffer *findDrawableBuffer(const std::string &name, CGLESKeptVertexBuffer &kept);
    // Appends the texture path when not empty, then its normal map when found.
    void addTexture(const std::string &path);
    // Binds the textures (the first on a free unit, the second as the
    // material's second texture); unbindTextures releases both.
    bool bindTextures();
    void unbindTextures();
    // Draws the buffer moved by how far the owner moved since it was built
    // (builds it instead when missing); the truss sets its colour first and
    // switches texturing on.
    void drawFollowingOwner(GLKVector3 colour, bool colourFirst);

    GameAppTrackNode *_owner = nullptr;
    int64_t _owner_id = 0;
    GLKVector3 _built_at = {{0.0f, 0.0f, 0.0f}};
    std::string _name;
    std::vector<std::string> _textures;
    // The buffer under _name and the textures of _textures, found once.
    mutable CGLESKeptVertexBuffer _kept_buffer;
    CGLESKeptTexture _kept_textures[2];
};

class GameAppTrackNode::GameAppTrackBridge : public GameAppTrackNode::GameAppTrackAccessory {
public:
    // A kind up to 99 is a bridge type and is mapped to its kind first.
    GameAppTrackBridge(GameAppTrackNode *owner, int kind);

    void rebuild() override;
    virtual void draw(GLES2Renderer *renderer);

    int getKind() const { return _kind; }
    const BPRailwayBridgePierParam &getRecord() const { return _record; }
    GLKVector3 getColor() const { return _colour; }

private:
    int _kind = 0;
    BPRailwayBridgePierParam _record;
    GLKVector3 _colour = {{1.0f, 1.0f, 1.0f}};
};

class GameAppTrackNode::GameAppTrackTrussBridge : public GameAppTrackNode::GameAppTrackAccessory {
public:
    GameAppTrackTrussBridge(GameAppTrackNode *owner, int kind);

    void rebuild() override;
    virtual void draw(GLES2Renderer *renderer);

    int getKind() const { return _kind; }
    GLKVector3 getColor() const { return _colour; }
    int getStyle() const { return _style; }
    // The colour and style of a truss kind; another kind gives red style 1.
    static void getTrussKindLook(int kind, GLKVector3 &colour, int &style);
    // The kind after this one in the edit menu's cycle; a kind outside the
    // cycle is answered unchanged.
    static int getNextTrussKind(int kind);

private:
    int _kind = 0;
    GLKVector3 _colour = {{1.0f, 0.0f, 0.0f}};
    int _style = 1;
};

class GameAppTrackNode::GameAppTrackIllumination : public GameAppTrackNode::GameAppTrackAccessory {
public:
    explicit GameAppTrackIllumination(GameAppTrackNode *owner);

    void rebuild() override;
    virtual void draw(GLES2Renderer *renderer);
    // The path times the lamp pairs stand at for a path of that length and
    // end time.
    static void getLampTimes(float length, float endTime, std::vector<float> &out);
};

class GameAppTrackNode::GameAppTrackTunnel : public GameAppTrackNode::GameAppTrackAccessory {
public:
    GameAppTrackTunnel(GameAppTrackNode *owner, int kind, float startTime, float endTime);
    ~GameAppTrackTunnel() override;

    void releaseVertexBuffer() override;
    void rebuild() override;

    // ---- virtual operations added by the tunnel, in slot order ----
    // Pass 0 the tube, 1 the stencil tube, 2 the stencil cross-section, 3 the
    // clickable tube, 4 its wireframe.
    virtual void draw(GLES2Renderer *renderer, int pass);
    virtual void drawVertexBuffer(const std::string &name, int mode, bool textured, GLKVector3 colour);
    virtual const std::string &getClickableName() const { return _clickable_name; }
    virtual const std::string &getPickName(bool wireframe) const;
    virtual const std::string &getVertexBufferName(int pass) const;
    virtual int getTunnelType() const { return _kind; }
    // The record for the tunnel's kind; textures gets its texture paths.
    virtual void getStructureParameters(BPRailwayTunnelParam &record, std::vector<std::string> &textures) const;
    virtual bool isBuilt() const;
    virtual bool buildStructureBuffer(const std::string &name, const BPRailwayTunnelParam &record, bool outer,
                                      bool inner, bool keep);
    virtual bool buildTubeBuffer(const std::string &name, const BPRailwayTunnelParam &record, bool wireframe);

    float getStartTime() const { return _start; }
    float getEndTime() const { return _end; }
    // The box around the mouth at the tunnel's start (end 0) or its end (1)
    // in its piece's coordinates; false while the mouths are not built.
    bool getMouthBounds(int end, GLKVector3 &min, GLKVector3 &max) const;
    // The box around the whole tube, mouths included, in its piece's
    // coordinates; false while the tube is not built.
    bool getTubeBounds(GLKVector3 &min, GLKVector3 &max) const;
    // True when the point, in its piece's coordinates, lies inside the tube
    // itself (its box takes in ground over a curved or sloping tube), at
    // least inset in from its walls' inner side; false while the tube is not
    // built.
    bool holdsPoint(GLKVector3 local, float inset) const;

    static constexpr int kPassCount = 5;

private:
    float _start = 0.0f;
    float _end = 0.0f;
    int _kind = 1;
    std::string _stencil_tube_name;
    std::string _stencil_cross_section_name;
    std::string _clickable_name;
    std::string _wireframe_name;
    // The buffers of passes 1 to 4, found once (pass 0 is the base's).
    mutable CGLESKeptVertexBuffer _kept_pass_buffers[kPassCount];
    // The buffer kept for a name given by getVertexBufferName(), else null.
    CGLESKeptVertexBuffer *keptBufferFor(const std::string &name) const;
    // The two mouths' boxes, found from the mouths' vertices once they are built.
    mutable bool _mouthBoundsKnown = false;
    mutable GLKVector3 _mouthMin[2] = {};
    mutable GLKVector3 _mouthMax[2] = {};
    mutable bool _tubeBoundsKnown = false;
    mutable GLKVector3 _tubeMin = {};
    mutable GLKVector3 _tubeMax = {};
};
