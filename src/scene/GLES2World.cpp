#include "GLES2World.h"

#include "CMisc.h"
#include "GLES2Node.h"

#include <cstdio>
#include <mutex>

namespace {

struct LiveWorlds {
    std::mutex lock;
    std::set<const GLES2World *> worlds;
};

LiveWorlds &liveWorlds()
{
    static LiveWorlds *registry = new LiveWorlds();
    return *registry;
}

} // namespace

GLES2World::GLES2World()
{
    registerLiveWorld(this);
}

GLES2World::~GLES2World()
{
    // No longer live: the nodes destroyed below do not call back.
    unregisterLiveWorld(this);
    GLES2World::deleteRootNode();
}

bool GLES2World::isLiveWorld(const GLES2World *world)
{
    if (world == nullptr) {
        return false;
    }
    LiveWorlds &registry = liveWorlds();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.worlds.count(world) != 0;
}

void GLES2World::registerLiveWorld(GLES2World *world)
{
    if (world == nullptr) {
        return;
    }
    LiveWorlds &registry = liveWorlds();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.worlds.insert(world);
}

void GLES2World::unregisterLiveWorld(GLES2World *world)
{
    LiveWorlds &registry = liveWorlds();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.worlds.erase(world);
}

void GLES2World::initialize()
{
    createRootNode();
}

void GLES2World::createRootNode()
{
    if (_rootNode != nullptr) {
        return;
    }
    _rootNode = new GLES2Node();
    _rootNode->setWorld(this);
}

void GLES2World::deleteRootNode()
{
    GLES2Node *root = _rootNode;
    _rootNode = nullptr;
    delete root;
}

void GLES2World::setupPendingNodes()
{
    GLES2Node::setupPendingNodes();
}

void GLES2World::registerNodeSection(GLES2Node *node)
{
    if (node != nullptr) {
        _sectionNodes.insert(node);
    }
}

void GLES2World::unregisterNodeSection(GLES2Node *node)
{
    if (node == nullptr || !_nodeSectionsEnabled) {
        return;
    }
    _sectionNodes.erase(node);
    _movedNodes.erase(node);
}

void GLES2World::markNodeMoved(GLES2Node *node)
{
    if (node != nullptr && _nodeSectionsEnabled) {
        _movedNodes.insert(node);
    }
}

bool GLES2World::isNodeSectionRegistered(GLES2Node *node) const
{
    return _sectionNodes.count(node) != 0;
}

bool GLES2World::isNodeMarkedMoved(GLES2Node *node) const
{
    return _movedNodes.count(node) != 0;
}

std::multimap<int32_t, GLES2Node *>::iterator GLES2World::findDrawLayerNode(GLES2Node *node)
{
    if (node == nullptr) {
        return _drawLayerNodes.end();
    }
    auto range = _drawLayerNodes.equal_range(node->getDrawLayer());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == node) {
            return it;
        }
    }
    return _drawLayerNodes.end();
}

bool GLES2World::isDrawLayerNode(GLES2Node *node)
{
    return findDrawLayerNode(node) != _drawLayerNodes.end();
}

void GLES2World::registerDrawLayerNode(GLES2Node *node)
{
    if (node == nullptr) {
        return;
    }
    if (findDrawLayerNode(node) != _drawLayerNodes.end()) {
        CMisc::Assert(false, __FILE__, __LINE__);
        return;
    }
    _drawLayerNodes.emplace(node->getDrawLayer(), node);
}

void GLES2World::removeDrawLayerNode(GLES2Node *node)
{
    auto it = findDrawLayerNode(node);
    if (it == _drawLayerNodes.end()) {
        return;
    }
    int32_t layer = it->first;
    _drawLayerNodes.erase(it);
    std::fprintf(stderr, "remove drawLayerNode[%d]\n", layer);
}
