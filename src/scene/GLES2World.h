// Container of one scene: owns the root node under which every node hangs and
// decides when nodes enter and leave the tree and in which order they are
// drawn. Additions, removals and deletions asked for from any thread wait in
// queues and are applied at the next update on the drawing thread. The ground
// is cut into 30 x 30 node sections; drawing visits the sections near the
// camera, or a sorted list of the visible nodes.
#pragma once

#include "core/CPthreadMutex.h"
#include "platform/GLKMath.h"

#include <cstdint>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class GLES2Node;
class GLES2Object;
class GLES2Renderer;

class GLES2World {
public:
    // One square of the ground plane and the nodes whose bounds centre lies in it.
    class NodeSection {
    public:
        NodeSection(GLES2World *world, int32_t indexX, int32_t indexZ);
        virtual ~NodeSection();

        NodeSection(const NodeSection &) = delete;
        NodeSection &operator=(const NodeSection &) = delete;

        virtual void addNode(GLES2Node *node);
        virtual void removeNode(GLES2Node *node);
        virtual const std::set<GLES2Node *> &getNodes() const { return _nodes; }
        virtual bool isEmpty() const { return _nodes.empty(); }
        virtual size_t getNodeCount() const { return _nodes.size(); }
        virtual uint32_t getAlwaysDrawnCount() const { return _alwaysDrawnCount; }
        virtual uint32_t getTransparentCount() const { return _transparentCount; }
        virtual GLKVector3 getCenter() const;
        virtual GLKVector3 getOrigin() const;
        virtual float getSize() const;
        virtual int32_t getIndexZ() const { return _indexZ; }
        virtual int32_t getIndexX() const { return _indexX; }
        virtual void drawNodes(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer, bool transparentPass,
                               GLKMatrix4 parentMatrix);
        virtual void drawDebugPlane(bool skip);

    private:
        // The owning world; nothing in the section reads it yet.
        [[maybe_unused]] GLES2World *_world;
        int32_t _indexX;
        int32_t _indexZ;
        std::set<GLES2Node *> _nodes;
        // The same nodes side by side for the draw's walk, copied again after
        // a change rather than followed through the set's tree every frame.
        std::vector<GLES2Node *> _walk;
        bool _walkStale = false;
        // The departed-object count at which every node here was last found
        // live (~0: not since the last addition).
        uint64_t _allLiveAt = ~uint64_t(0);
        uint32_t _alwaysDrawnCount = 0;
        uint32_t _transparentCount = 0;
    };

    GLES2World();
    virtual ~GLES2World();

    GLES2World(const GLES2World &) = delete;
    GLES2World &operator=(const GLES2World &) = delete;

    virtual float getWorldSize() const { return 100.0f; }

    // ---- queued changes (any thread; applied at the next update) ----
    virtual void addNode(GLES2Node *node);
    virtual void addNodes(const std::vector<GLES2Node *> &nodes);
    virtual bool isAddQueueEmpty() const { return _addCount.load() == 0; }
    // Whether a node of this world still waits: queued to be added, or in the
    // world before its GL set-up. Its draw, update, physics step and frame
    // wait for them; a node outside every world holds none of them back.
    bool hasNodesWaitingForSetup() const;
    virtual void removeAllNodesExcept(const std::vector<GLES2Node *> *keep);
    virtual void removeNode(GLES2Node *node);
    virtual void removeNodes(const std::vector<GLES2Node *> &nodes);
    virtual bool isRemoveQueueEmpty() const { return _removalCount.load() == 0; }
    // Settles the queues without a frame (drawing thread), for a world whose
    // frames stop: nodes waiting to be added, and nodes waiting for removal
    // that have no parent, are deleted; objects handed over for deletion go.
    // Left queued, a node waiting to be added would stay on the pending
    // set-up list, never set up nor deleted.
    void releaseQueuedChanges();

    // ---- immediate changes (drawing thread) ----
    virtual bool addNodeNow(GLES2Node *node);
    virtual bool addNodesNow(const std::vector<GLES2Node *> &nodes);
    virtual bool deleteNode(GLES2Node *node);
    virtual bool deleteNodes(const std::vector<GLES2Node *> &nodes);
    virtual void deleteAllNodesExcept(const std::vector<GLES2Node *> *keep);
    virtual bool deleteObjectLater(GLES2Object *object);
    virtual void deleteAllNodes();

    virtual void initialize();
    // Applies the queues, sets up new nodes and, when no node waits any more,
    // re-sections moved nodes and purges released vertex buffers (the result).
    virtual bool update(GLES2Renderer *renderer, float timeStep);
    virtual void draw(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer, GLKMatrix4 parentMatrix);
    // The stencil content drawn by the renderer's stencil pass; a game world
    // draws it, this one has none. It runs prepareStencil first.
    virtual void drawStencil(GLES2Renderer *renderer, int32_t first, int32_t last, GLKMatrix4 parentMatrix);
    // What a world draws before its stencil content; nothing here.
    virtual void prepareStencil(GLES2Renderer *renderer);
    virtual void drawByDrawLayer(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                 GLKMatrix4 parentMatrix);
    virtual void drawNodeSections(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                  bool transparentPass, GLKMatrix4 parentMatrix);
    virtual void drawWireframeByDrawLayer(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                          GLKMatrix4 parentMatrix);
    virtual bool isNodeDraggable(GLES2Node *node) const;
    virtual void setupDefaultLight();
    virtual void ensureDefaultLight(bool flag);
    // Appends the visible nodes down to three levels below the root, sorted by
    // draw layer, opaque before transparent, then far to near.
    virtual void collectVisibleNodes(GLES2Renderer *renderer, std::vector<GLES2Node *> &out);
    virtual bool isSortedDrawEnabled() const { return _sortedDrawEnabled; }
    virtual bool isNodeQueuedForRemoval(GLES2Node *node) const;
    virtual bool containsNode(const std::vector<GLES2Node *> *nodes, GLES2Node *node) const;

    // ---- node sections and the draw-layer index ----
    virtual void registerNodeSection(GLES2Node *node);
    virtual void unregisterNodeSection(GLES2Node *node);
    virtual void markNodeMoved(GLES2Node *node);
    virtual void registerDrawLayerNode(GLES2Node *node);
    virtual void removeDrawLayerNode(GLES2Node *node);

    virtual void threadBeginCritical();
    virtual void threadEndCritical();
    virtual void createRootNode();
    virtual void deleteRootNode();
    virtual void setupPendingNodes();
    virtual void processNodeQueues();
    virtual void flushDeletedObjects();

    virtual std::multimap<int32_t, GLES2Node *>::const_iterator findDrawLayerNode(GLES2Node *node) const;
    virtual void convertNodeSectionKeyToIndex(int32_t key, int32_t *indexX, int32_t *indexZ);
    virtual int32_t convertNodeSectionIndexToKey(int32_t indexX, int32_t indexZ);
    virtual int32_t convertNodeSectionPositionToKey(GLKVector3 position);
    virtual void updateMovedNodeSections();
    virtual const std::map<int32_t, NodeSection *> &getNodeSections() const { return _nodeSections; }
    virtual float getNodeSectionDrawDistance() const { return 120.0f; }

    GLES2Node *getRootNode() const { return _rootNode; }
    void setSortedDrawEnabled(bool flag) { _sortedDrawEnabled = flag; }
    bool isNodeSectionsEnabled() const { return _nodeSectionsEnabled; }
    void setNodeSectionsEnabled(bool flag) { _nodeSectionsEnabled = flag; }
    bool isNodeSectionRegistered(GLES2Node *node) const;
    // The section key recorded for the node; false when it has none.
    bool getNodeSectionKey(GLES2Node *node, int32_t *key) const;
    bool isNodeMarkedMoved(GLES2Node *node) const;
    bool isDrawLayerNode(GLES2Node *node) const;
    size_t getDrawLayerNodeCount() const { return _drawLayerNodes.size(); }

    static float getNodeSectionSize() { return 30.0f; }
    static GLKVector2 convertPositionToNodeSectionOrigin(float x, float z);
    static int32_t convertPositionToNodeSectionIndexX(float x);
    static int32_t convertPositionToNodeSectionIndexZ(float z);

    static bool isLiveWorld(const GLES2World *world);
    static void registerLiveWorld(GLES2World *world);
    static void unregisterLiveWorld(GLES2World *world);

protected:
    // The locks of the three queues (a subclass may hold one across several changes).
    CPthreadMutex _addLock;
    mutable CPthreadMutex _removalLock;
    CPthreadMutex _deletionLock;
    // For worlds that make their own kind of root node in createRootNode.
    void setRootNode(GLES2Node *node) { _rootNode = node; }

private:
    void collectVisibleNodesRecursive(GLES2Node *node, GLES2Renderer *renderer, std::vector<GLES2Node *> &list,
                                      int depth);

    bool _sortedDrawEnabled = false;
    GLES2Node *_rootNode = nullptr;
    std::multimap<int32_t, GLES2Node *> _drawLayerNodes;
    // Where each node stands in _drawLayerNodes (a node is listed once), so
    // that a node is found without walking its layer's run of nodes.
    std::unordered_map<const GLES2Node *, std::multimap<int32_t, GLES2Node *>::iterator> _drawLayerPlaces;
    std::map<int32_t, NodeSection *> _nodeSections;
    // Kept between frames so that drawing the sections allocates nothing.
    std::vector<NodeSection *> _nearSections;
    std::map<GLES2Node *, int32_t> _nodeSectionKeys;
    std::set<GLES2Node *> _movedNodes;
    bool _nodeSectionsEnabled = true;
    CPthreadMutex _criticalSection;
    // The queues are filled from any thread and emptied on the drawing thread.
    // Each entry keeps the object's id: an object deleted meanwhile, or a new
    // one made at its address, is skipped. The counts are read without a lock.
    std::vector<std::pair<GLES2Node *, int64_t>> _addQueue;
    std::map<GLES2Node *, int64_t> _removalQueue;
    std::map<GLES2Object *, int64_t> _deletionQueue;
    std::atomic<size_t> _addCount{0};
    std::atomic<size_t> _removalCount{0};
    std::atomic<size_t> _deletionCount{0};
};
