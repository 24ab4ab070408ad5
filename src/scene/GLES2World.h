// Container of one scene: owns the root node under which every node hangs,
// keeps the draw-layer index and the nodes' section records.
#pragma once

#include <cstdint>
#include <map>
#include <set>

class GLES2Node;

class GLES2World {
public:
    GLES2World();
    virtual ~GLES2World();

    GLES2World(const GLES2World &) = delete;
    GLES2World &operator=(const GLES2World &) = delete;

    virtual float getWorldSize() { return 100.0f; }
    virtual void initialize();
    virtual bool isSortedDrawEnabled() { return _sortedDrawEnabled; }
    void setSortedDrawEnabled(bool flag) { _sortedDrawEnabled = flag; }

    // Node sections: a node is recorded once it is set up and forgotten when
    // it is destroyed; a moved node is remembered until the next re-section.
    virtual void registerNodeSection(GLES2Node *node);
    virtual void unregisterNodeSection(GLES2Node *node);
    virtual void markNodeMoved(GLES2Node *node);
    bool isNodeSectionRegistered(GLES2Node *node) const;
    bool isNodeMarkedMoved(GLES2Node *node) const;

    // Draw-layer index.
    virtual void registerDrawLayerNode(GLES2Node *node);
    virtual void removeDrawLayerNode(GLES2Node *node);
    std::multimap<int32_t, GLES2Node *>::iterator findDrawLayerNode(GLES2Node *node);
    bool isDrawLayerNode(GLES2Node *node);

    virtual void createRootNode();
    virtual void deleteRootNode();
    virtual void setupPendingNodes();
    GLES2Node *getRootNode() const { return _rootNode; }

    static bool isLiveWorld(const GLES2World *world);
    static void registerLiveWorld(GLES2World *world);
    static void unregisterLiveWorld(GLES2World *world);

private:
    bool _sortedDrawEnabled = false;
    GLES2Node *_rootNode = nullptr;
    std::multimap<int32_t, GLES2Node *> _drawLayerNodes;
    std::set<GLES2Node *> _sectionNodes;
    std::set<GLES2Node *> _movedNodes;
    bool _nodeSectionsEnabled = true;
};
