// A track piece of the game: a railway path track with the game's piece data
// (piece kind, accessory kinds), its document item and the physics ribbon.
#pragma once

#include "railway/BPRailwayPathTrack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BPRailwayTrackSwitch;
class CGLESGeometryPath;
class GLES2World;
class GameAppVTFTerrainNode;
struct GameAppTrussDimensions;

class GameAppTrackNode : public BPRailwayPathTrack {
public:
    // Piece kinds, stored in the item.
    enum { ePiecePlain = 0, ePieceLapCounter = 1, ePieceCross = 2, ePieceGuardrail = 3 };
    static constexpr int kItemSize = 268;
    static constexpr int kOldItemSize = 84;
    static constexpr int kSectionHeaderSize = 52;
    // The longest piece an item may make: over three times the world's width
    // (300); the pieces a player lays stay far below it.
    static constexpr float kMaxPieceLength = 1000.0f;

    // The common header of an item, in host order.
    struct ItemHeader {
        int32_t version = 0;
        int32_t tag = 0;
        GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
        GLKQuaternion rotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
        // The length of the rotation as stored, before it is made a unit
        // one (not a number when a part of it is not).
        float storedTurnLength = 1.0f;
        float scale = 1.0f;
        int32_t pieceKind = 0;
        int32_t bridgeKind = 0;
        int32_t tunnelKind = 0;
        int32_t trussBridgeKind = 0;
    };

    // Takes the path (owned).
    GameAppTrackNode(int32_t tag, CGLESGeometryPath *path);
    // A plain piece with a clone of the source's path, moved by the offset.
    GameAppTrackNode(const GameAppTrackNode &source, float x, float y, float z);
    // A plain piece read from one item; no path when the bytes are empty.
    GameAppTrackNode(const uint8_t *bytes, int64_t length);
    ~GameAppTrackNode() override;

    const char *getClassName() const override { return "GameAppTrackNode"; }
    // Refreshes the extender arrows every 0.3 s of the media clock in edit mode.
    void update(GLES2Renderer *renderer, float timeStep) override;
    // Draws nothing before set-up or outside a game world; otherwise the
    // accessories, then the railway piece.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    void select() override;
    void deselect() override;
    bool intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) override;
    void clickEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragMove(GLES2Renderer *renderer, GLKVector3 from, GLKVector3 to) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void rotate(float angle) override;
    void applyPathFlag(bool flag) override;
    void setEndHeight(int end, float height) override;
    void moveEndBy(int end, GLKVector3 delta) override;
    // An end put back as the layout was read takes its accessories and
    // extender arrows along, as a moved end does.
    bool restoreEndDrawnAtRead(int end) override;
    // A spline piece laid on the end of the piece before it: its kept
    // points go where its path goes.
    void alignFreeToPrevious(BPRailwayTrack *previous) override;
    // A ribbon of triangles along every colliding segment, one static body.
    void setupPhysics() override;
    // A piece linked into place before it reached the world fits its tunnels
    // here, where the ground under it is known.
    void setupOnGLThread() override;
    // A piece just linked into place fits its tunnels to the ground there:
    // now when it is set up, else at its set-up.
    void fitTunnelsWhereLinked();

    // ---- accessories (bridge, truss bridge, illumination; tunnels below) ----
    class GameAppTrackAccessory;
    class GameAppTrackBridge;
    class GameAppTrackTrussBridge;
    class GameAppTrackIllumination;
    class GameAppTrackTunnel;
    virtual void drawBridge(GLES2Renderer *renderer);
    virtual void drawTrussBridge(GLES2Renderer *renderer);
    virtual void drawTunnels(GLES2Renderer *renderer);
    virtual void drawTunnelsForPass(GLES2Renderer *renderer, int pass);
    // Lamps along both sides, only while drawing with emission outside edit mode.
    virtual void drawIllumination(GLES2Renderer *renderer);
    virtual void rebuildAccessories();
    // ---- extender arrows (laid out by the arrows themselves when they exist) ----
    class GameAppTrackExtend;
    virtual void showExtends(int end);
    virtual void hideExtends(int end);
    virtual void updateExtends();
    virtual void updateExtendsAtEnd(int end);
    virtual void layoutExtends();
    virtual void layoutExtendsAtEnd(int end);
    // Sets up, on the drawing thread, the arrows shown since the last set-up.
    void setUpNewExtends();
    virtual bool extendFromPickedArrow(GLES2Renderer *renderer);
    // Links each free end of this piece that meets another piece's free end
    // (the same point and direction within the gap a train crosses): the last
    // piece of a line closing it into a loop, or a piece reaching another
    // line. True when an end was linked.
    bool linkMeetingEnds();
    // The arrow of an end (0, 1) and fan slot (0, 1, 2: -45, 0, +45 degrees), or null.
    GameAppTrackExtend *getExtend(int end, int slot) const;
    // Clears every arrow's pick, then tests them in slot order; the first hit
    // is marked picked and answers.
    bool intersectExtends(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to);
    virtual int getBridgeType() const { return _bridge_kind; }
    virtual void rebuildBridge();
    virtual void setBridgeType(int kind);
    // Every piece of the linked line gets the kind after this piece's kind.
    virtual void applyBridgeTypeToLine();
    virtual void releaseBridge();
    virtual int getTrussBridgeType() const { return _truss_bridge_kind; }
    virtual void rebuildTrussBridge();
    virtual void setTrussBridgeType(int kind);
    virtual void nextTrussBridgeType();
    virtual void releaseTrussBridge();
    // Whether the piece is long enough for two truss panels (null: the
    // default dimensions).
    virtual bool canBuildTrussBridge(const GameAppTrussDimensions *record) const;
    virtual void resetIllumination();
    virtual void releaseIllumination();
    // ---- tunnels ----
    virtual bool hasTunnels() const { return !_tunnels.empty(); }
    virtual int getTunnelCount() const { return (int)_tunnels.size(); }
    virtual int getTunnelType() const { return _tunnel_kind; }
    virtual void setTunnelType(int kind);
    virtual void nextTunnelType();
    virtual void rebuildTunnels();
    virtual void setTunnelRange(float from, float to);
    // (start, end) pairs of path time in order; one tunnel spans them all.
    virtual void setTunnelRanges(const std::vector<float> &ranges);
    virtual void releaseTunnels();
    virtual bool getTerrainHeight(GLKVector3 point, float *height);
    virtual bool isUnderTerrain(int samples);
    virtual bool findTunnelRanges(std::vector<float> &ranges, float step);
    virtual void fitTunnelsToTerrain();
    // How high a piece stands over the ground: at each end (what a straight
    // or a curve keeps as its ends follow the slope) and at its closest. A
    // piece that touches the ground, or runs under it, lies on it: all zero.
    struct GroundLift {
        float ends[2] = {0.0f, 0.0f};
        float clearance = 0.0f;
    };
    GroundLift measureGroundLift(const GameAppVTFTerrainNode *terrain) const;
    // A piece laid on the terrain as drawn: its ends at the ground under
    // them, then raised as a whole until the ground under its bed, across
    // its width, is nowhere above the bed. A new piece is only raised; one
    // that may come down (a carried piece) also sinks onto lower ground,
    // never below the level ground. With a lift the piece stands that high
    // over the ground instead. True when its heights changed.
    bool fitHeightsToGround(const GameAppVTFTerrainNode *terrain, bool lower = false);
    bool fitHeightsToGround(const GameAppVTFTerrainNode *terrain, bool lower, const GroundLift &lift);
    // A piece read from an item (pasted or imported) laid where it was
    // placed as a new piece of its shape lies there: first at the track
    // height over the level ground where a new piece is made (a straight's
    // or a curve's ends each, any other piece whole by its lower end), then
    // on the terrain as a new piece (fitHeightsToGround); its tunnels fit
    // the ground there, as for a piece the player moved.
    void layAsNewOnGround(const GameAppVTFTerrainNode *terrain);
    // The highest ground under the bed at a path time, across the track's
    // width, and never below the level ground.
    float groundUnderBedAt(const GameAppVTFTerrainNode *terrain, float time) const;
    // How far that ground rises over the bed at its worst along the piece
    // (negative: how far the bed stands clear of it at the closest).
    float groundOverBed(const GameAppVTFTerrainNode *terrain) const;
    // The VTF terrain of the piece's game world, if it has one.
    GameAppVTFTerrainNode *getGroundTerrain() const;
    // The VTF terrain of a node's game world, if it has one.
    static GameAppVTFTerrainNode *groundTerrainOf(const GLES2Node *node);
    // Measures how high the piece's line stands over the ground as a drag
    // begins: a carried line keeps that height.
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    // The carried piece's line set down on the ground where it is now, as
    // high over it as when the drag began: a lone piece as a new one, a
    // longer line (or one with a switch) whole. True when it moved.
    bool layCarriedLineOnGround();

    // ---- a piece or a switch carried by the pointer ----
    // What a carry takes along (the piece's line, or the switch's branch
    // lines, with the switches they reach and the lines beyond) and how high
    // it stood over the ground as the drag began. The lists keep their
    // storage from one step to the next.
    struct CarriedGroup {
        std::vector<GameAppTrackNode *> pieces;
        std::vector<BPRailwayTrackSwitch *> switches;
        GroundLift lift;
        bool carried = false;
    };
    // As a drag of the node (a piece or a switch) begins: how high what it
    // takes along stands over the ground.
    static void measureCarriedGroup(const GameAppVTFTerrainNode *terrain, GLES2Node *node, CarriedGroup &group);
    // What the node takes along, set down on the ground where it is now, as
    // high over it as when the drag began: a lone piece as a new one, a
    // longer line or a switch with its lines whole, the switches standing
    // with their rails. True when it moved.
    static bool layCarriedGroupOnGround(const GameAppVTFTerrainNode *terrain, GLES2Node *node, CarriedGroup &group);
    // Once let go: every piece the node took along, but `skip`, fits its
    // tunnels to the ground where it lies now.
    static void fitCarriedGroupTunnels(GLES2Node *node, CarriedGroup &group, const GameAppTrackNode *skip);

    // ---- track groups on the ground ----
    // The pieces of a piece's line, or of a switch's branch lines, with the
    // switches they reach and the lines beyond those (what a turn or a move
    // of the group takes along). Both lists are emptied first, their storage
    // kept; `switches` may be null.
    static void collectTrackGroup(GLES2Node *node, std::vector<GameAppTrackNode *> &pieces,
                                  std::vector<BPRailwayTrackSwitch *> *switches);
    // How far the pieces' beds stand clear of the ground where it comes
    // closest, not counting pieces in a tunnel of their own; 0 where the
    // ground touches them or stands over them.
    static float groundClearanceOf(const GameAppVTFTerrainNode *terrain, const std::vector<GameAppTrackNode *> &pieces);
    // The pieces raised or lowered whole, with the switches they join, until
    // they stand `clearance` over the ground where it comes closest. True
    // when they moved.
    static bool layTrackGroupOnGround(const GameAppVTFTerrainNode *terrain,
                                      const std::vector<GameAppTrackNode *> &pieces,
                                      const std::vector<BPRailwayTrackSwitch *> *switches, float clearance);

    // What a turn can change in a piece (its path, pose and tunnel), kept to
    // put the piece back as it was when the turn is refused.
    struct KeptShape {
        std::unique_ptr<CGLESGeometryPath> path;
        GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
        GLKQuaternion rotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
        std::vector<GLKVector3> splinePoints;
        int tunnelKind = 0;
        bool tunnelKept = false;
        bool hasTunnel = false;
        float tunnelFrom = 0.0f, tunnelTo = 0.0f;
    };
    KeptShape keepShape() const;
    void restoreShape(const KeptShape &kept);
    // Whether the piece's tunnel stands where no terrain covers it: one the
    // player chose, or one a layout holds there; fitting keeps it whole.
    bool isTunnelKept() const { return _tunnel_kept; }
    // The accessories as they are now (null or empty until made).
    GameAppTrackBridge *getBridge() const { return _bridge; }
    GameAppTrackTrussBridge *getTrussBridge() const { return _truss_bridge; }
    GameAppTrackIllumination *getIllumination() const { return _illumination; }
    const std::vector<GameAppTrackTunnel *> &getTunnels() const { return _tunnels; }
    GameAppTrackTunnel *getPickTunnel() const { return _pick_tunnel; }
    // A ray through the pick tunnel's clickable tube (built first on the GL
    // thread when it is not).
    virtual bool intersectPickTunnel(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to);

    // ---- items ----
    virtual bool archiveItem(std::string &out) const;
    // The item's kItemSize bytes written into record; false when the piece
    // has no item.
    bool archiveRecord(uint8_t *record) const;
    virtual bool unarchiveItem(const uint8_t *bytes, int64_t length);
    virtual int getPieceKind() const { return _piece_kind; }
    virtual void resetCollisionFilter();
    virtual void archiveItemHeader(uint8_t *record, int32_t tag) const;
    virtual void applyItemHeader(const ItemHeader &header);
    virtual bool archiveLineItem(uint8_t *record) const;
    virtual bool unarchiveLineItem(const uint8_t *bytes);
    virtual bool archiveArcItem(uint8_t *record) const;
    virtual bool unarchiveArcItem(const uint8_t *bytes);
    virtual bool archiveBezierItem(uint8_t *record) const;
    virtual bool unarchiveBezierItem(const uint8_t *bytes);
    virtual bool archiveSplineItem(uint8_t *record) const;
    virtual bool unarchiveSplineItem(const uint8_t *bytes);
    virtual bool getNodeTextureNames(GLES2NodeTextureNames &) const { return false; }
    // Appends the ribbon triangles of one segment between from and to.
    virtual bool addCollisionRibbon(std::vector<GLKVector3> &points, int segment, float from, float to, float step);

    // The points a spline piece was built through.
    const std::vector<GLKVector3> &getSplinePoints() const { return _spline_points; }

    // ---- factory ----
    static GameAppTrackNode *createTrackNode(int type);
    static GameAppTrackNode *createBezierTrackNode(bool guardRail, GLKVector3 p0, GLKVector3 p1, GLKVector3 p2,
                                                   GLKVector3 p3);
    static GameAppTrackNode *createArcTrackNode(GLKVector3 start, GLKVector3 direction, float radius, float angle);
    static GameAppTrackNode *createLoopTrackNode(GLKVector3 start, float radius);
    static GameAppTrackNode *createTwistTrackNode(GLKVector3 start, GLKVector3 end);
    static GameAppTrackNode *createSplineCurveTrackNode(GLKVector3 centre, float length, float width);
    static GameAppTrackNode *createSplineTrackNode(const std::vector<GLKVector3> &points);
    static GameAppTrackNode *createSCurveTrackNode(GLKVector3 centre, float length, float width);
    static GameAppTrackNode *createLapCounterTrackNode(GLKVector3 start, GLKVector3 end);
    static GameAppTrackNode *createCrossTrackNode(GLKVector3 start, GLKVector3 end);
    static GameAppTrackNode *createLineTrackNode(GLKVector3 start, GLKVector3 end);

    // The first call sets the rail parameter type to 0; later calls do nothing.
    static void InitializeClass();
    static bool getSelectedTrackNode(GameAppTrackNode **node, int *part);

    // ---- every live piece ----
    static void setBridgeTypeOfAllTracks(int kind, bool onlyWhereNone);
    static void setTunnelTypeOfAllTracks(int kind, bool onlyWhereNone);
    static int collectTracksWithTunnels(std::vector<GameAppTrackNode *> &out);
    // Grows whenever any piece's tunnels are made or released: what is built
    // around the tunnels (the ground's body) is made again when it changed.
    static uint64_t getTunnelGeneration();
    static void fitAllTunnelsToTerrain();
    // After a layout was read: a tunnel no terrain covers is kept, then
    // every piece is fitted.
    static void fitAllTunnelsAfterReading();

    // ---- the document's track section ----
    static bool archiveTrackSection(GLES2World *world, std::string &out);
    static bool unarchiveTrackSection(GLES2World *world, const uint8_t *bytes, int64_t length);
    static void convertOldTrackItem(const uint8_t *oldItem, uint8_t *item);
    static bool parseTrackItemHeader(const uint8_t *bytes, int64_t length, ItemHeader &out);
    // Every live piece that writes an item, in track-list order, and the
    // position of each among them (what link and track indices name).
    static int makeWrittenTrackIndexMap(std::vector<GameAppTrackNode *> &written,
                                        std::map<BPRailwayTrack *, int> &out);

    // While a layout is read: the pieces of its track section by their place
    // in the section. The switches and cars read after the section name
    // their pieces by these places; once a piece has been refused, the
    // pieces in the world no longer stand at them.
    class ReadPlaces {
    public:
        ReadPlaces();
        ~ReadPlaces();
        ReadPlaces(const ReadPlaces &) = delete;
        ReadPlaces &operator=(const ReadPlaces &) = delete;
        // The innermost reading on this thread once its track section has
        // been read; none before that or outside a reading.
        static const ReadPlaces *current();
        // The piece read at place, as a switch or car read later finds it
        // at its set-up: its position among the pieces the section would
        // write now (-1 for a refused piece, one gone since, or a place
        // outside the section).
        int32_t writtenIndexOf(int64_t place) const;

    private:
        friend class GameAppTrackNode;
        std::vector<std::pair<GameAppTrackNode *, int64_t>> _pieces;
        bool _read = false;
        ReadPlaces *_outer = nullptr;
        // Made at the first ask, once every piece has been read.
        mutable std::vector<GameAppTrackNode *> _written;
        mutable std::map<BPRailwayTrack *, int> _writtenIndex;
        mutable bool _indexed = false;
    };

protected:
    // For the subclasses: a piece of the given kind.
    GameAppTrackNode(int32_t tag, CGLESGeometryPath *path, int pieceKind);

private:
    void initialise();
    bool replacePath(CGLESGeometryPath *path);
    // A spline piece's path is always the one built through its kept
    // points: an edit of its heights or of its place in a line moves the
    // points and builds the path through them again, so that the item it
    // writes (the points) reads back as the piece lies. Its own path, which
    // resamples its points at each change, is never edited in place.
    bool isSplinePiece() const { return !_spline_points.empty(); }
    // The points kept and the path built through them; nothing changes
    // (false) when they make no path.
    bool takeSplinePoints(const std::vector<GLKVector3> &points);
    // The whole piece raised by `rise` (lowered below 0): a spline piece's
    // kept points, any other piece's path at both ends. The caller rebuilds
    // the piece's geometry.
    void raiseWhole(float rise);
    // Takes a path made from an item, with the item's pose, when the pose,
    // the item's points and the path's ends lie inside the world and the path
    // is at most kMaxPieceLength long; otherwise deletes it and prints why.
    bool takeReadPath(const ItemHeader &header, const std::vector<GLKVector3> &points, CGLESGeometryPath *path);

    GameAppTrackBridge *_bridge = nullptr;
    GameAppTrackTrussBridge *_truss_bridge = nullptr;
    GameAppTrackIllumination *_illumination = nullptr;
    std::vector<GameAppTrackTunnel *> _tunnels;
    GameAppTrackTunnel *_pick_tunnel = nullptr;
    double _last_arrow_refresh = 0.0;
    GameAppTrackExtend *_extends[2][3] = {};
    int _piece_kind = 0;
    int _bridge_kind = 0;
    int _truss_bridge_kind = 0;
    int _tunnel_kind = 0;
    bool _tunnel_kept = false;
    // Whether the piece was carried in the current drag (not reshaped at an
    // end), what it takes along and how high that stood over the ground.
    CarriedGroup _carried;
    bool _fit_tunnels_on_setup = false;
    std::vector<GLKVector3> _spline_points;
};
