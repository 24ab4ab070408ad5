// One placed track piece: a railway pipe whose two ends (end 0 at the start of
// its path, end 1 at its end) link to the ends of other pieces. A link always
// joins an end 1 to an end 0, so a line of linked pieces runs one way from its
// first piece (end 0 free) to its last (end 1 free) and may close into a loop.
// The piece is picked and edited by three parts (around end 0, around end 1,
// the middle), each a box tube along the path. Live pieces are kept in
// program-wide registries and in a cell index of their end points.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "railway/BPRailwayPathPipe.h"

class BPRailwayTrain;
class GLES2NodeLink;
struct GLES2NodeTextureNames;
class GLES2World;
class CGLESBezierPath;
class CGLESGeometryPath;
class CGLESVertexBuffer;

// The cross-section of a pick part: outline count (always 4), vertical offset,
// width and height.
struct BPRailwayPartParam {
    int32_t outline_count = 4;
    float offset_y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// A frame at one end of a piece, in world terms.
struct BPRailwayEndFrame {
    float time = 0.0f;
    GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 normal = {{0.0f, 1.0f, 0.0f}};
    GLKVector3 binormal = {{0.0f, 0.0f, 1.0f}};
    GLKVector3 tangent = {{1.0f, 0.0f, 0.0f}};
};

class BPRailwayTrack : public BPRailwayPathPipe {
public:
    // A piece end: the piece and the end index (null and -1 for none).
    typedef std::pair<BPRailwayTrack *, int> EndObject;
    // The drawn outlines of an edit in progress; owned by the piece.
    class DummyDragTrack;
    class PickupDragTrack;
    class TransformDragTrack;
    class ScalingDragTrack;
    class SelectedDragTrack;
    class LinkDragTrack;

    explicit BPRailwayTrack(GLKVector3 position);
    ~BPRailwayTrack() override;

    const char *getClassName() const override { return "BPRailwayTrack"; }

    // ---- node overrides ----
    void setParent(GLES2Node *parent) override;
    using BPRailwayPathPipe::setPosition;
    // The node always stands at height 0: heights live in the path.
    void setPosition(float x, float y, float z) override;
    void translate(GLKVector3 delta) override;
    // Pieces are never scaled.
    void setScale(float scale) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawSelectionBox(GLES2Renderer *renderer, GLKMatrix4 matrix) override;
    bool intersectRay(GLKVector3 *hitPoint, float *distance, GLKVector3 from, GLKVector3 to) override;
    bool isDraggable() const override;
    int getDragMode(const GLES2Renderer *renderer) const override;
    // ---- editing by pointer ----
    using BPRailwayPathPipe::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void select() override;
    void deselect() override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void clickEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragMove(GLES2Renderer *renderer, GLKVector3 from, GLKVector3 to) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    using BPRailwayPathPipe::rotate;
    void releaseVertexBuffer() override;
    bool setupPipeVertexBuffer(CGLESVertexBuffer *buffer) override;

    // ---- links ----
    virtual bool linkTrack(int end, BPRailwayTrack *other);
    virtual bool unlinkTrack(int end);
    virtual bool isEndFree(int end) const;
    virtual bool isLinked() const;
    virtual bool isEndLinked(int end) const;
    virtual bool isAnyEndSelected() const;
    virtual bool isEndSelected(int end) const;
    virtual bool isAnyEndDraggable() const;
    virtual bool isEndDraggable(int end) const;
    virtual bool isAnyEndUnderPointer() const;
    virtual bool isEndUnderPointer(int end) const;
    virtual bool hasOpenLineEnd() const;
    virtual bool canEditLink() const { return true; }
    virtual bool canEditLinkAt(int end) const;
    virtual bool canReshape() const;
    virtual bool canReshapeEnd(int end) const;
    virtual bool canSnap() const { return true; }
    virtual bool canSnapEnd(int end) const;
    // The names of the piece's textures; false when it has none.
    virtual bool copyTextureNames(GLES2NodeTextureNames &out) const;
    virtual bool isDrawnWithoutProxy() const;
    virtual bool getEndFrame(int end, BPRailwayEndFrame &out) const;
    // Re-lays the piece behind the previous one / the next piece behind this.
    virtual bool alignToPrevious(BPRailwayTrack *previous) = 0;
    virtual bool alignNextTo(BPRailwayTrack *next) = 0;
    virtual void reversePath();
    // Turns the piece about the vertical axis through its node origin.
    virtual void rotate(float angle);
    virtual void applyPathFlag(bool flag);
    // Whether applyPathFlag changes the piece: it stands alone, joined to no
    // piece and belonging to no switch, and its path has a mirror image of
    // another shape.
    bool canApplyPathFlag() const;
    virtual void moveLineEndTo(int end, GLKVector3 point);
    virtual void moveWithLinked(GLKVector3 delta);
    // Turns the whole line; this piece keeps its place.
    virtual void rotateLine(float angle);
    virtual void onLineMoved() {}
    virtual void onLineRotated() {}
    virtual bool snapToAxis(GLKVector3 &direction) const;
    virtual bool getEndFlag(int end) const;
    virtual void setEndFlag(int end, bool flag);
    virtual bool isSwitchBranch(int end) const;
    virtual bool hasEndObject(int end) const;
    virtual void attachEndObject(int end, EndObject object);
    virtual void detachEndObject(int end);
    virtual void drawEndBoundaries(GLES2Renderer *renderer);
    virtual void drawPickupDragTrack();
    virtual void drawTransformDragTracks();
    virtual void drawLinkDragTracks();
    virtual void dragEndHeight(GLKVector3 from, GLKVector3 to);
    virtual void dragEndPosition(GLKVector3 from, GLKVector3 to);
    virtual void moveLinkPartHeight(int end, float delta);
    virtual void setEndHeight(int end, float height);
    virtual void resetEndHeight(int end);
    virtual void alignEndWithNeighbour(int end);
    // A layout's pieces are read, and free ends near others drawn onto them
    // (alignEndWithNeighbour), before its switches are read: an end drawn
    // there may be one a switch holds. A switch taking the piece by that end
    // puts the end back where it was read, to the bit, so that it finds the
    // piece as the layout has it; false when the end was not drawn, or has
    // moved since.
    virtual bool restoreEndDrawnAtRead(int end);
    virtual void moveEndTo(int end, GLKVector3 point);
    virtual void moveEndBy(int end, GLKVector3 delta);
    virtual void getBoundingTriangles(std::vector<GLKVector3> &out) const;
    virtual void getPartTriangles(int end, std::vector<GLKVector3> &out) const;
    virtual void getPartOutline(GLKVector3 *out, const BPRailwayPartParam *param, float time) const;
    virtual void getPartDefaults(BPRailwayPartParam &out) const;
    virtual void notifyTrainEntered(BPRailwayTrain *train);
    virtual void notifyTrainLeft(BPRailwayTrain *train);
    virtual bool checkEndTangent(float time, GLKVector3 direction) const;
    // A debug line of an edit; it prints nothing here.
    virtual void debugLog(const char *) const {}
    virtual void setEndObject(int end, EndObject object);
    virtual EndObject getEndObject(int end) const;
    virtual bool findEndObjects(EndObject &thisSide, EndObject &otherSide);
    virtual void rebuildGeometry();
    virtual float getPartRadius(int part) const;
    virtual GLKVector3 getPartCenter(int part) const;
    virtual void collectWorldOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                          float startTime, float endTime) const;
    virtual void collectLocalOutlineQuads(int count, std::vector<GLKVector3> &out, const BPRailwayPartParam *param,
                                          float startTime, float endTime) const;
    virtual void collectOutlineQuads(int count, std::vector<GLKVector3> &out, bool world,
                                     const BPRailwayPartParam *param, float startTime, float endTime) const;
    virtual GLKVector4 getEndMarkerColor(GLES2Renderer *renderer, int end) const;
    virtual void addPartMarkerVertices(CGLESVertexBuffer *buffer);

    // ---- drag tracks ----
    virtual void createPickupDragTrack();
    virtual void removePickupDragTrack();
    virtual void createTransformDragTrack();
    virtual void removeTransformDragTrack();
    virtual void createSelectedDragTrack();
    virtual void removeSelectedDragTrack();
    virtual void createLinkDragTracks();
    virtual void removeLinkDragTracks();
    virtual void dragTrackHook() {}
    virtual void removeDragTracks();
    DummyDragTrack *getPickupDragTrack() const { return _pickup_drag_track.get(); }
    DummyDragTrack *getTransformDragTrack() const { return _transform_drag_track.get(); }
    DummyDragTrack *getNeighbourTransformDragTrack() const { return _neighbour_transform_drag_track.get(); }
    DummyDragTrack *getSelectedDragTrack() const { return _selected_drag_track.get(); }
    DummyDragTrack *getLinkDragTrack(int end) const { return validEnd(end) ? _link_drag_tracks[end].get() : nullptr; }

    // ---- plain members ----
    BPRailwayTrack *getLinkedTrack(int end) const;
    BPRailwayTrack *getNextTrack() const { return getLinkedTrack(1); }
    BPRailwayTrack *getPrevTrack() const { return getLinkedTrack(0); }
    // The address of the piece linked at the end (null when none), not asked
    // whether it is live: only to be compared with pieces known to be live
    // (a writer's list of its pieces), never to be followed.
    const void *getLinkedTrackAddress(int end) const;
    BPRailwayTrack *getTerminalTrack(int end) const;
    BPRailwayTrack *getFirstTrack() const { return getTerminalTrack(0); }
    BPRailwayTrack *getLastTrack() const { return getTerminalTrack(1); }
    GLES2NodeLink *getLink() const { return _link.get(); }
    // A walk that writes many pieces asks for each piece's memory in two
    // steps ahead of reaching it: first the lines of the piece that it reads
    // (its class, transform, body and its path and link pointers), then,
    // some pieces later when those are there, the path and link they point
    // to.
    void prefetchPieceLines() const {
        __builtin_prefetch(this);
        prefetchTransform();
        prefetchBodyView();
        __builtin_prefetch(&_path);
        __builtin_prefetch(&_link);
    }
    void prefetchPathAndLink() const;
    bool isFirstOfLine() const;
    bool isLastOfLine() const;
    bool isDragging() const { return _dragging; }
    GLKVector3 getLastPointer() const { return _last_pointer; }
    int getTrackIdValue() const { return _track_id; }
    std::pair<float, float> getPartTimes(int part) const;
    const std::vector<GLKVector3> &getPartOutlinePoints(int part) const;
    const std::vector<GLKVector3> &getPartTriangleList(int part) const;

    // ---- registries ----
    // True for a piece that is live for the calling thread: one another
    // thread is still making (not yet shown) or is deleting is not.
    static bool isValidTrack(const void *track);
    // A copy of the list of pieces in creation order.
    static std::vector<BPRailwayTrack *> getTrackList();
    static int getTrackCount();
    static BPRailwayTrack *getCurrentTrack();
    static void setCurrentTrack(BPRailwayTrack *track);
    static bool getSelectedTrackPart(BPRailwayTrack **track, int *part);
    static void setSelectedTrackPart(BPRailwayTrack *track, int part);
    static void clearSelectedTrackPart();
    static int makeTrackIndexMap(std::map<BPRailwayTrack *, int> &out);
    static int getTrackId(const BPRailwayTrack *track);
    static float getMinimumHeight();
    static float getLineLength(const BPRailwayTrack *track);
    static bool getEndWorldPosition(const BPRailwayTrack *track, int end, GLKVector3 *out);
    // Whether an end at `at` already lies on `point` but for rounding noise:
    // a few last bits of the point (a float's last bit far out is a tenth of
    // a thousandth), and never less than a hundred-thousandth.
    static bool liesOnPoint(GLKVector3 at, GLKVector3 point);
    static void clearAllEndObjects();
    static void removeAllFromWorld(GLES2World *world, bool removeOnly);
    static void rebuildTrackProxies(GLES2World *world, bool deferred);
    static void updateTrackProxies(bool deferred);
    // Refreshes the proxies of the lines that hold a piece of the group (a
    // visited set of a group move or turn: pieces and switches), each once.
    static void updateTrackProxiesOfGroup(const std::set<const void *> &group, bool deferred);
    static void normalizeLineHeights();
    // While one lives on a thread (reading a layout), a joint of two linked
    // pieces stays as the layout has it when aligning it (alignEndWithNeighbour)
    // finds neither end moved since the first one began and neither below the
    // minimum height: its ends are not drawn together, nor its heights
    // matched. A ring's joints are never aligned at a read, and a line's
    // untouched ones are not either: a line a piece was taken out of reads
    // back as it was written. A joint next to an end the read did move (a
    // free end drawn onto another's, a height raised) is aligned as before.
    class JointsAsRead {
    public:
        JointsAsRead();
        ~JointsAsRead();
        JointsAsRead(const JointsAsRead &) = delete;
        JointsAsRead &operator=(const JointsAsRead &) = delete;
        // Whether the piece's end lies where it lay when the outermost one
        // on this thread began (false when none lives, or the piece is new).
        static bool endAsRead(const BPRailwayTrack *track, int end);

    private:
        bool _outermost;
        std::map<const BPRailwayTrack *, std::pair<GLKVector3, GLKVector3>> _ends;
    };
    // While one lives on a thread (the outermost one counts), the pick
    // outlines that thread asks pieces to rebuild are rebuilt once per piece
    // when it ends: for whole-world steps such as reading a layout, where a
    // piece is reshaped several times and nothing reads them in between.
    class RebuildOnce {
    public:
        RebuildOnce();
        ~RebuildOnce();
        RebuildOnce(const RebuildOnce &) = delete;
        RebuildOnce &operator=(const RebuildOnce &) = delete;

    private:
        bool _outermost;
        std::vector<std::pair<BPRailwayTrack *, int64_t>> _pieces;
    };

    // ---- lines ----
    // Visits the pieces from the given one on along their links at the end
    // (1, the default: toward the line's last piece), one after another and
    // at most one more than there are pieces; the walk stops where it comes
    // back to the piece it began with (or to `stopAt`, when one is given) or
    // when the visitor returns false.
    template <class Visit>
    static void forEachOfLine(BPRailwayTrack *from, Visit &&visit, int end = 1, const BPRailwayTrack *stopAt = nullptr);
    static bool joinLines(BPRailwayTrack *a, int endA, BPRailwayTrack *b, int endB);
    static bool linkTracks(BPRailwayTrack *a, int endA, BPRailwayTrack *b, int endB);
    static void reverseLine(BPRailwayTrack *track);
    // Moves the line of the piece and the switches at its ends, and on through
    // their branch pieces, each once; true when anything moved.
    static bool moveTrackGroupBy(BPRailwayTrack *track, std::set<const void *> &visited, GLKVector3 delta);
    // Turns a piece's line, or a switch with its branch lines and the switches
    // beyond them; true only for a line with no switch at either end.
    static bool rotateTrackGroup(GLES2Node *node, std::set<const void *> &visited, float angle);

    // ---- cell index ----
    static void registerTrackCells(BPRailwayTrack *track);
    static void unregisterTrackCells(BPRailwayTrack *track);
    static void updateTrackCells(BPRailwayTrack *track);
    static bool findTracksNearPoint(std::vector<BPRailwayTrack *> &out, GLKVector3 point, float radius);
    // The first live piece, other than the one the car is on, whose bounding
    // sphere overlaps the car's in the ground plane.
    static bool findTrackTouchingTrain(const BPRailwayTrain *train, BPRailwayTrack **out);

    // ---- parts ----
    static void makePartDefaults(BPRailwayPartParam &out);
    // The part box's four outline points of a path at a time (clamped to the
    // path), in the path's space; the defaults without a parameter record.
    static void makePathPartOutline(CGLESGeometryPath *path, GLKVector3 *out, const BPRailwayPartParam *param,
                                    float time);
    // count + 1 outline quads of a path from start to end time, each point
    // through the matrix when one is given.
    static void collectPathOutlineQuads(CGLESGeometryPath *path, int count, std::vector<GLKVector3> &out,
                                        const BPRailwayPartParam *param, float startTime, float endTime,
                                        const GLKMatrix4 *matrix);
    // "marker_frame_0" .. "marker_boundary_track" for 0..5; empty otherwise.
    static const char *getMarkerName(int index);
    static CGLESVertexBuffer *makeTubeVertexBuffer(BPRailwayTrack *track, const char *name,
                                                   const BPRailwayPartParam *param, bool wireframe, float startTime,
                                                   float endTime, float segmentLength);

    // ---- path makers (each path is new and owned by the caller) ----
    static CGLESBezierPath *makeStraightPath(GLKVector3 start, GLKVector3 end);
    static CGLESBezierPath *makeBezierPath(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3);
    // Null when the ends' run or rise is not a finite float.
    static CGLESBezierPath *makeSlopePath(GLKVector3 base, GLKVector3 start, GLKVector3 end);
    // Null when given no start direction and P2 lies straight above or
    // below P1 (see levelArcFrame).
    static CGLESGeometryPath *makeArcPath(GLKVector3 base, GLKVector3 p1, GLKVector3 p2, GLKVector3 direction,
                                          GLKVector3 up, GLKVector3 side, GLKVector3 axis, float radius, float angle,
                                          float depth, float secondDepth);
    // The frame of an arc given without one (the older form): level, from
    // the centre towards the start point, turning by the sign of the sweep;
    // the arc's first point (at least baseHeight high) and radius with it.
    // False, and nothing set, when the start lies straight above or below
    // the centre (or on it): no level frame leads from there.
    static bool levelArcFrame(GLKVector3 centre, GLKVector3 start, float baseHeight, float sweep, GLKVector3 &first,
                              GLKVector3 &direction, GLKVector3 &up, GLKVector3 &side, float &radius);

protected:
    // The neighbour's path height at its touching end.
    float getEndHeight(int end) const;
    // Leaves the cell index, after any look at it on another thread ends.
    void willBeDeleted() override;

private:
    static bool validEnd(int end) { return end == 0 || end == 1; }
    static void normalizeLine(BPRailwayTrack *track, std::set<const void *> &visited);
    static std::vector<BPRailwayTrack *> collectProxyKeys();
    void clearPartLists();
    // moveEndTo, keeping the end's path point from before the first draw.
    void drawEndAtRead(int end, GLKVector3 point);
    void setPartCenterRadius(int part, GLKVector3 a, GLKVector3 b);

    std::unique_ptr<GLES2NodeLink> _link;
    bool _end_flags[2] = {true, true};
    EndObject _end_objects[2] = {{nullptr, -1}, {nullptr, -1}};
    // An end a layout read drew onto another piece's: its path point (in the
    // node's frame) before and after.
    struct DrawnEnd {
        bool drawn = false;
        GLKVector3 before = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 after = {{0.0f, 0.0f, 0.0f}};
    };
    DrawnEnd _drawn_ends[2];
    GLKVector3 _part_centers[3] = {};
    float _part_radii[3] = {0.0f, 0.0f, 0.0f};
    std::vector<GLKVector3> _part_triangles[3];
    std::vector<GLKVector3> _part_outlines[3];
    std::pair<float, float> _part_times[3] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    int _middle_outline_count = 36;
    bool _dragging = false;
    GLKVector3 _last_pointer = {{0.0f, 0.0f, 0.0f}};
    // Where the current drag began: an end edit is applied as the whole drag.
    GLKVector3 _drag_start = {{0.0f, 0.0f, 0.0f}};
    std::unique_ptr<DummyDragTrack> _pickup_drag_track;
    std::unique_ptr<DummyDragTrack> _transform_drag_track;
    std::unique_ptr<DummyDragTrack> _neighbour_transform_drag_track;
    std::unique_ptr<DummyDragTrack> _selected_drag_track;
    std::unique_ptr<DummyDragTrack> _link_drag_tracks[2];
    int _track_id = 0;
};

template <class Visit>
void BPRailwayTrack::forEachOfLine(BPRailwayTrack *from, Visit &&visit, int end, const BPRailwayTrack *stopAt) {
    const BPRailwayTrack *stop = stopAt != nullptr ? stopAt : from;
    BPRailwayTrack *t = from;
    for (size_t steps = static_cast<size_t>(getTrackCount()) + 1; t != nullptr && steps > 0; steps--) {
        BPRailwayTrack *next = t->getLinkedTrack(end);
        if (!visit(t) || next == stop) return;
        t = next;
    }
}
