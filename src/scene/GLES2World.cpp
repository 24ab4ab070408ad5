/*
 * Keeps a tree of nodes under one root and decides which of them are drawn, and in what order.
 * Requests to add, remove or delete go into locked queues that hold each object with its id;
 * update empties them inside the critical section, then sets nodes up, then moves nodes between
 * square sections of the x/z plane. Nodes that are set up are also indexed by section and by draw
 * layer. draw walks the sections in an opaque and a transparent pass, or sorts the visible nodes
 * when sections are off. The immediate methods change the tree inside the same critical section.
 */
#include "scene/GLES2World.h"

#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPlaneMesh.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "render/GLES2Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

using LiveWorlds = CLiveRegistry<GLES2World>;

// Holds a world's critical section for a scope.
class CriticalScope {
public:
    // Scopes nest, as when processNodeQueues calls addNodeNow, so the thread that holds the
    // section must be able to enter it again.
    explicit CriticalScope(GLES2World *world) : _world(world) { _world->threadBeginCritical(); }
    ~CriticalScope() { _world->threadEndCritical(); }
    CriticalScope(const CriticalScope &) = delete;
    CriticalScope &operator=(const CriticalScope &) = delete;

private:
    GLES2World *_world;
};

// Added to an index so that negative ones fit an unsigned half of the key: -1 is stored as 0x3FFE,
// 0 as 0x3FFF and 1 as 0x4000.
constexpr int kSectionKeyBias = 0x3FFF;

// Section index of one coordinate: truncate (v / 30), one lower for v < 0.
// Coordinates are clamped so that the conversion to an integer is defined.
int64_t sectionIndexOf(float v) {
    // NaN would pass through std::clamp unchanged, so it is counted as coordinate 0.
    double d = std::isnan(v) ? 0.0 : (double)v;
    d = std::clamp(d, -1.0e15, 1.0e15);
    if (d >= 0.0) {
        return (int64_t)d / 30;
    }
    // -0.5 gives 30 / 30 = 1 and so index -1, and -29 gives 59 / 30 = 1, also -1. Exactly -30
    // gives 60 / 30 = 2, so it already belongs to section -2.
    return -((int64_t)(std::fabs(d) + 30.0) / 30);
}

// The error lines name the signs of x and z of the position.
void logKeyError(GLKVector3 p, int ix, int iz) {
    const char *f = nullptr;
    if (p.x < 0.0f) {
        f = p.z < 0.0f ? "##Error(-1,-1) ++GLES2World::convertNodeSectionPositionToKey node[%d,%d] pos(%f,%f,%f)\n"
                       : "##Error(-1,+1) ++GLES2World::convertNodeSectionPositionToKey node[%d,%d] pos(%f,%f,%f)\n";
    } else {
        f = p.z < 0.0f ? "##Error(+1,-1) ++GLES2World::convertNodeSectionPositionToKey node[%d,%d] pos(%f,%f,%f)\n"
                       : "##Error(+1,+1) ++GLES2World::convertNodeSectionPositionToKey node[%d,%d] pos(%f,%f,%f)\n";
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is one of the four literals above, which all take the same arguments, so the
    // warning is silenced for this call alone.
    CMisc::Print(f, ix, iz, p.x, p.y, p.z);
#pragma GCC diagnostic pop
}

void logRegisterError(const char *className, GLKVector3 p, int ix, int iz) {
    const char *f = nullptr;
    if (p.x < 0.0f) {
        f = p.z < 0.0f ? "##Error(-1,-1) [%s] ++GLES2World::registerNodeSection node[%d,%d] pos(%f,%f,%f)\n"
                       : "##Error(-1,+1) [%s] ++GLES2World::registerNodeSection node[%d,%d] pos(%f,%f,%f)\n";
    } else {
        f = p.z < 0.0f ? "##Error(+1,-1) [%s] ++GLES2World::registerNodeSection node[%d,%d] pos(%f,%f,%f)\n"
                       : "##Error(+1,+1) [%s] ++GLES2World::registerNodeSection node[%d,%d] pos(%f,%f,%f)\n";
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    CMisc::Print(f, className != nullptr ? className : "", ix, iz, p.x, p.y, p.z);
#pragma GCC diagnostic pop
}

// Calls `take` on the root's children, last first, from a copy of the list
// (taking a child may detach it).
template <class Take> void forChildrenLastFirst(GLES2Node *root, Take take) {
    if (root == nullptr) {
        return;
    }
    std::vector<GLES2Node *> children = root->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        take(*it);
    }
}

} // namespace

// ---- life cycle ----

GLES2World::GLES2World() { registerLiveWorld(this); }

GLES2World::~GLES2World() {
    // No longer live: the nodes destroyed below do not call back.
    unregisterLiveWorld(this);
    GLES2World::deleteRootNode();
    releaseQueuedChanges();
    // The sections hold plain node pointers and own no node, so deleting one frees only the
    // section itself.
    for (auto &entry : _nodeSections) {
        delete entry.second;
    }
    _nodeSections.clear();
    _nodeSectionKeys.clear();
    _movedNodes.clear();
    _drawLayerNodes.clear();
    _drawLayerPlaces.clear();
}

// Requests still queued when the world goes (or stops its frames) would
// otherwise be lost: nodes waiting to be added would stay on the pending set-up
// list for ever, never set up nor deleted, and objects handed over for
// deletion would leak.
void GLES2World::releaseQueuedChanges() {
    // Each queue is swapped into a local container under its own lock and worked through after the
    // unlock, so destructors run with no queue lock held and may use the queues themselves.
    std::map<GLES2Node *, int64_t> removals;
    std::vector<std::pair<GLES2Node *, int64_t>> additions;
    std::map<GLES2Object *, int64_t> deletions;
    if (_removalLock.lock()) {
        removals.swap(_removalQueue);
        _removalCount = 0;
        _removalLock.unlock();
    }
    if (_addLock.lock()) {
        additions.swap(_addQueue);
        _addCount = 0;
        _addLock.unlock();
    }
    if (_deletionLock.lock()) {
        deletions.swap(_deletionQueue);
        _deletionCount = 0;
        _deletionLock.unlock();
    }
    for (const auto &[node, id] : removals) {
        // A node with a parent belongs to a tree and is left to it. A node found in two queues is
        // deleted once, because its id is no longer live at the second entry.
        if (GLES2Object::isLiveObject(node, id) && node->getParent() == nullptr) {
            delete node;
        }
    }
    for (const auto &[node, id] : additions) {
        if (GLES2Object::isLiveObject(node, id) && node->getParent() == nullptr) {
            delete node;
        }
    }
    for (const auto &[object, id] : deletions) {
        if (GLES2Object::isLiveObject(object, id)) {
            delete object;
        }
    }
}

bool GLES2World::isLiveWorld(const GLES2World *world) { return LiveWorlds::shared().contains(world); }

void GLES2World::registerLiveWorld(GLES2World *world) { LiveWorlds::shared().enter(world); }

void GLES2World::unregisterLiveWorld(GLES2World *world) { LiveWorlds::shared().remove(world); }

void GLES2World::initialize() { createRootNode(); }

void GLES2World::createRootNode() {
    if (_rootNode != nullptr) {
        return;
    }
    _rootNode = GLES2Object::create<GLES2Node>();
    _rootNode->setWorld(this);
}

void GLES2World::deleteRootNode() {
    GLES2Node *root = _rootNode;
    // Cleared before the delete, so that code reached from the node destructors finds no root
    // instead of one half destroyed.
    _rootNode = nullptr;
    delete root;
}

void GLES2World::threadBeginCritical() { _criticalSection.threadBeginCritical(); }

void GLES2World::threadEndCritical() { _criticalSection.threadEndCritical(); }

// ---- queued changes ----

void GLES2World::addNode(GLES2Node *node) {
    if (node == nullptr) {
        return;
    }
    // Handed to the drawing thread: shown to it now (a no-op for a node made
    // with create or already shown).
    GLES2Object::registerLiveObject(node);
    // When the lock cannot be had the node is not queued and stays with the caller; only the log
    // tells of it, since there is no result.
    if (!_addLock.lock()) {
        CMisc::Log("GLES2World", "#Warning : GLES2World::addNode add queue locked out, node not added");
        return;
    }
    const int64_t id = node->getObjectId();
    auto listed = std::find_if(_addQueue.begin(), _addQueue.end(),
                               [node](const std::pair<GLES2Node *, int64_t> &entry) { return entry.first == node; });
    if (listed == _addQueue.end()) {
        // With the flag down, drawNodes skips the node until it has been set up.
        node->setSetUpFlag(false);
        _addQueue.emplace_back(node, id);
        // Copy of the queue size that processNodeQueues reads without taking the lock, so that a
        // frame with nothing queued stays cheap. It must be updated under the lock with each
        // change.
        _addCount = _addQueue.size();
    } else if (listed->second != id) {
        // A node deleted while queued, and a new one at its address.
        node->setSetUpFlag(false);
        listed->second = id;
    }
    _addLock.unlock();
}

void GLES2World::addNodes(const std::vector<GLES2Node *> &nodes) {
    for (GLES2Node *node : nodes) {
        addNode(node);
    }
}

// Only queues the request; the node is deleted by processNodeQueues in a later update, so the
// pointer must not be used as if it were the caller's own after this call.
void GLES2World::removeNode(GLES2Node *node) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return;
    }
    // The drawing thread tests liveness before it deletes. A node that only its maker could see
    // would fail that test there and be dropped from the queue undeleted.
    GLES2Object::registerLiveObject(node);
    if (!_removalLock.lock()) {
        CMisc::Log("GLES2World", "#Warning : GLES2World::removeNode removal queue locked out, node not removed");
        return;
    }
    const int64_t id = node->getObjectId();
    auto listed = _removalQueue.find(node);
    // An entry with another id is left over from a dead node at the same address and is
    // overwritten.
    if (listed == _removalQueue.end() || listed->second != id) {
        _removalQueue[node] = id;
        _removalCount = _removalQueue.size();
        // Hidden from section drawing at once.
        node->setSetUpFlag(false);
    }
    _removalLock.unlock();
}

void GLES2World::removeNodes(const std::vector<GLES2Node *> &nodes) {
    for (GLES2Node *node : nodes) {
        removeNode(node);
    }
}

// Only the root's direct children are looked at, so a listed grandchild does not keep its parent
// from being removed.
void GLES2World::removeAllNodesExcept(const std::vector<GLES2Node *> *keep) {
    // The drawing thread attaches queued nodes to the root inside the tree
    // lock: copy the children inside it too.
    CriticalScope scope(this);
    forChildrenLastFirst(_rootNode, [&](GLES2Node *node) {
        if (!containsNode(keep, node)) {
            removeNode(node);
        }
    });
}

// Answers true for a null or dead node too, so that a draw loop skips it without a test of its
// own. When the lock cannot be had the answer is false.
bool GLES2World::isNodeQueuedForRemoval(GLES2Node *node) const {
    if (!_removalLock.lock()) {
        return false;
    }
    bool queued = true;
    if (node != nullptr && GLES2Object::isLiveObject(node)) {
        auto listed = _removalQueue.find(node);
        queued = listed != _removalQueue.end() && listed->second == node->getObjectId();
    }
    _removalLock.unlock();
    return queued;
}

// True means that this call queued the object. A repeated request gives false, as do a null or
// dead object and a queue that could not be locked.
bool GLES2World::deleteObjectLater(GLES2Object *object) {
    if (object == nullptr || !GLES2Object::isLiveObject(object)) {
        return false;
    }
    GLES2Object::registerLiveObject(object);
    if (!_deletionLock.lock()) {
        CMisc::Log("GLES2World", "#Warning : GLES2World::deleteObjectLater deletion queue locked out, object kept");
        return false;
    }
    const int64_t id = object->getObjectId();
    auto listed = _deletionQueue.find(object);
    bool inserted = listed == _deletionQueue.end() || listed->second != id;
    if (inserted) {
        _deletionQueue[object] = id;
        _deletionCount = _deletionQueue.size();
    }
    _deletionLock.unlock();
    return inserted;
}

// A null list contains nothing, which is why deleteAllNodes can pass null to keep no node.
bool GLES2World::containsNode(const std::vector<GLES2Node *> *nodes, GLES2Node *node) const {
    if (nodes == nullptr || node == nullptr) {
        return false;
    }
    return std::find(nodes->begin(), nodes->end(), node) != nodes->end();
}

// ---- immediate changes ----

bool GLES2World::addNodeNow(GLES2Node *node) {
    CriticalScope scope(this);
    // Tested inside the critical section, so that the root cannot be exchanged by another holder
    // of the section between the test and addChild.
    if (node == nullptr || _rootNode == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    if (!_rootNode->addChild(node)) {
        return false;
    }
    // A node already set up at once (it has left the set-up list) enters its
    // section and draw layer here, as the set-up list would have entered it,
    // so that it is drawn like any other.
    if (!GLES2Node::isInPendingSetupList(node)) {
        registerNodeSection(node);
        // registerDrawLayerNode treats a node already listed under its present layer as a failure,
        // hence the test first.
        if (!isDrawLayerNode(node)) {
            registerDrawLayerNode(node);
        }
        _rootNode->notifyChildSetUp(node);
    }
    return true;
}

bool GLES2World::addNodesNow(const std::vector<GLES2Node *> &nodes) {
    CriticalScope scope(this);
    if (_rootNode == nullptr) {
        return false;
    }
    bool all = true;
    for (GLES2Node *node : nodes) {
        // The call stands to the left of && so that one failure does not stop the remaining nodes
        // from being added; deleteNodes works in the same way.
        all = addNodeNow(node) && all;
    }
    return all;
}

bool GLES2World::deleteNode(GLES2Node *node) {
    CriticalScope scope(this);
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    if (node == _rootNode) {
        // The world must not keep a pointer to its deleted root.
        deleteRootNode();
        return true;
    }
    // An attached node goes through its parent's removeChild, whose result is passed on, so that
    // the parent's child list stays right. Only a detached node is deleted here directly.
    GLES2Node *parent = node->getParent();
    if (parent != nullptr) {
        return parent->removeChild(node);
    }
    delete node;
    return true;
}

bool GLES2World::deleteNodes(const std::vector<GLES2Node *> &nodes) {
    bool all = true;
    for (GLES2Node *node : nodes) {
        all = deleteNode(node) && all;
    }
    return all;
}

void GLES2World::deleteAllNodesExcept(const std::vector<GLES2Node *> *keep) {
    CriticalScope scope(this);
    forChildrenLastFirst(_rootNode, [&](GLES2Node *node) {
        if (!containsNode(keep, node)) {
            deleteNode(node);
        }
    });
}

void GLES2World::deleteAllNodes() { deleteAllNodesExcept(nullptr); }

// ---- per frame ----

bool GLES2World::update(GLES2Renderer *, float) {
    // The queues come first, so that a node attached in this call can be set up in the same
    // update.
    processNodeQueues();
    setupPendingNodes();
    GLES2LightNode::uploadPendingLightResets();
    // Only this world's own nodes hold it back: one made and never added (or
    // taken out and kept) waits for ever and is none of its business.
    if (hasNodesWaitingForSetup()) {
        // Until this world's nodes are all set up, the section update and the buffer purge wait
        // for a later frame. Nodes marked as moved stay in their set meanwhile.
        return false;
    }
    updateMovedNodeSections();
    return CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
}

void GLES2World::setupPendingNodes() { GLES2Node::setupPendingNodes(); }

// While this is true, draw shows nothing of the world at all. Nodes still in the add queue count
// as well, since they are not in the tree yet and a search of the tree alone could miss them.
bool GLES2World::hasNodesWaitingForSetup() const { return !isAddQueueEmpty() || GLES2Node::hasPendingSetupIn(this); }

void GLES2World::processNodeQueues() {
    CriticalScope scope(this);
    std::vector<std::pair<GLES2Node *, int64_t>> additions;
    std::vector<std::pair<GLES2Node *, int64_t>> removals;
    // Without a root the additions wait in their queue (taken now they would
    // be lost, and stay pending set-up for ever).
    if (_addCount.load() != 0 && GLES2Object::isLiveObject(_rootNode) && _addLock.lock()) {
        // Taken out as a whole so that the queue lock is free again before any node code runs;
        // other threads can queue more nodes meanwhile, and those wait for the next call.
        additions.swap(_addQueue);
        _addCount = 0;
        _addLock.unlock();
    }
    if (_removalCount.load() != 0 && _removalLock.lock()) {
        removals.assign(_removalQueue.begin(), _removalQueue.end());
        _removalQueue.clear();
        _removalCount = 0;
        _removalLock.unlock();
    }
    // Removals first: a node queued both ways in one frame is deleted, not
    // added. Only the object each entry was queued for is touched.
    for (const auto &[node, id] : removals) {
        if (GLES2Object::isLiveObject(node, id)) {
            deleteNode(node);
        }
    }
    // One of the removals just handled can have been the root itself, so it is checked again.
    if (!additions.empty() && GLES2Object::isLiveObject(_rootNode)) {
        for (const auto &[node, id] : additions) {
            if (GLES2Object::isLiveObject(node, id)) {
                addNodeNow(node);
            }
        }
    }
    // Comes last, so that an object handed over for deletion is still there while the nodes above
    // are removed and added.
    flushDeletedObjects();
}

void GLES2World::flushDeletedObjects() {
    if (_deletionCount.load() == 0 || !_deletionLock.lock()) {
        return;
    }
    std::map<GLES2Object *, int64_t> objects;
    objects.swap(_deletionQueue);
    _deletionCount = 0;
    _deletionLock.unlock();
    for (const auto &[object, id] : objects) {
        // Deleting one object can destroy others from the same list; their ids are then no longer
        // live and they are passed over.
        if (GLES2Object::isLiveObject(object, id)) {
            // The member must not keep pointing at the deleted root, just as in deleteNode.
            if (object == _rootNode) {
                _rootNode = nullptr;
            }
            delete object;
        }
    }
}

void GLES2World::draw(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer, GLKMatrix4 parentMatrix) {
    if (hasNodesWaitingForSetup()) {
        return;
    }
    // Declared here rather than in a branch, so that it lasts until both passes have been drawn.
    GLES2::DeferredUploads deferred(GLES2::getInstance());
    if (_nodeSectionsEnabled) {
        // Opaque nodes are drawn before transparent ones, because blending needs what lies behind
        // a surface to be in the frame already.
        drawNodeSections(renderer, lowestLayer, highestLayer, false, parentMatrix);
        drawNodeSections(renderer, lowestLayer, highestLayer, true, parentMatrix);
    } else {
        drawByDrawLayer(renderer, lowestLayer, highestLayer, parentMatrix);
    }
}

void GLES2World::prepareStencil(GLES2Renderer *) {}

void GLES2World::drawStencil(GLES2Renderer *renderer, int32_t, int32_t, GLKMatrix4) {
    prepareStencil(renderer);
    if (renderer != nullptr) {
        (void)renderer->isStencilPassEnabled();
    }
}

void GLES2World::drawByDrawLayer(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                 GLKMatrix4 parentMatrix) {
    if (hasNodesWaitingForSetup() || _rootNode == nullptr) {
        return;
    }
    // Without sorting, the root's own drawGL takes over and the layer range is not applied.
    if (!_sortedDrawEnabled) {
        _rootNode->drawGL(renderer, parentMatrix);
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    bool shadowPass = gl->isShadowDepthShaderCurrent();
    std::vector<GLES2Node *> nodes;
    collectVisibleNodes(renderer, nodes);
    for (GLES2Node *node : nodes) {
        // Must come before any call on the node: it also answers true for a node that has died
        // since the list was collected.
        if (isNodeQueuedForRemoval(node)) {
            continue;
        }
        int32_t layer = node->getDrawLayer();
        if (layer < lowestLayer || layer > highestLayer) {
            continue;
        }
        if (shadowPass) {
            // The renderer cannot be null here, since collectVisibleNodes lists no node without
            // one.
            renderer->beginShadowCaster(node);
            node->drawShadowCasterGL(renderer, parentMatrix);
            renderer->endShadowCaster();
        } else {
            node->drawGL(renderer, parentMatrix);
        }
    }
}

void GLES2World::drawWireframeByDrawLayer(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                          GLKMatrix4 parentMatrix) {
    if (_rootNode == nullptr) {
        return;
    }
    GLES2::DeferredUploads deferred(GLES2::getInstance());
    if (!_sortedDrawEnabled) {
        _rootNode->drawWireframe(renderer, parentMatrix);
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl != nullptr && gl->isShadowDepthShaderCurrent()) {
        return;
    }
    std::vector<GLES2Node *> nodes;
    collectVisibleNodes(renderer, nodes);
    for (GLES2Node *node : nodes) {
        int32_t layer = node->getDrawLayer();
        if (layer >= lowestLayer && layer <= highestLayer) {
            node->drawWireframe(renderer, parentMatrix);
        }
    }
}

void GLES2World::collectVisibleNodesRecursive(GLES2Node *node, GLES2Renderer *renderer, std::vector<GLES2Node *> &list,
                                              int depth) {
    // The root enters at depth 1, so the walk covers it and three levels of descendants; deeper
    // nodes are not listed.
    if (node == nullptr || depth > 4 || !GLES2Object::isLiveObject(node)) {
        return;
    }
    if (renderer == nullptr || !node->isVisible()) {
        return;
    }
    // Being outside the frustum leaves out this node alone, and its children are still tested. An
    // invisible node, by contrast, has already ended the walk for its whole subtree.
    if (renderer->isNodeInFrustum(node, true)) {
        list.push_back(node);
    }
    std::vector<GLES2Node *> children = node->getChildren();
    for (GLES2Node *child : children) {
        if (GLES2Object::isLiveObject(child)) {
            collectVisibleNodesRecursive(child, renderer, list, depth + 1);
        }
    }
}

void GLES2World::collectVisibleNodes(GLES2Renderer *renderer, std::vector<GLES2Node *> &out) {
    CriticalScope scope(this);
    if (renderer == nullptr || _rootNode == nullptr) {
        return;
    }
    GLKVector3 eye = renderer->getWorldEyePosition().eye;
    std::vector<GLES2Node *> candidates;
    collectVisibleNodesRecursive(_rootNode, renderer, candidates, 1);

    // The sort keys are read once for each node, so the comparison gives consistent answers even
    // if a node changes during the sort.
    struct Record {
        GLES2Node *node;
        float distance;
        int32_t layer;
        bool transparent;
    };
    std::vector<Record> records;
    records.reserve(candidates.size());
    for (GLES2Node *node : candidates) {
        records.push_back(
            Record{node, GLKVector3Distance(node->getPosition(), eye), node->getDrawLayer(), node->isTransparent()});
    }
    // Lower layers come first, then opaque before transparent, then far before near; ties keep
    // their tree order. In one layer, an opaque node at distance 10 and transparent ones at 20 and
    // 50 are drawn in the order 10, 50, 20.
    std::stable_sort(records.begin(), records.end(), [](const Record &a, const Record &b) {
        if (a.layer != b.layer) {
            return a.layer < b.layer;
        }
        if (a.transparent != b.transparent) {
            return !a.transparent;
        }
        return a.distance > b.distance;
    });
    // Appends to the caller's list without clearing it first.
    for (const Record &record : records) {
        out.push_back(record.node);
    }
}

bool GLES2World::isNodeDraggable(GLES2Node *node) const {
    return node != nullptr && GLES2Object::isLiveObject(node) && node->isDraggable();
}

// ---- default light ----

void GLES2World::setupDefaultLight() {
    if (_rootNode == nullptr) {
        return;
    }
    float s = getWorldSize();
    GLES2LightNode *light = GLES2LightNode::getLightById(0);
    // An existing light 0 is moved and recoloured instead of a second one being made; a world size
    // of 200 puts it at (50, 100, 50).
    if (light != nullptr) {
        light->setPosition(0.25f * s, 0.5f * s, 0.25f * s);
        light->setDiffuse(0.9f, 0.9f, 0.9f);
        light->setAmbient(0.1f, 0.1f, 0.1f);
        return;
    }
    // This is -1/√3, so the direction (d, d, d) has length 1.
    const float d = -0.57735f;
    GLES2LightNode::createDirectionalLight(_rootNode, 0, GLKVector3Make(70.0f, 70.0f, 70.0f),
                                           GLKVector3Make(1.0f, 1.0f, 1.0f), GLKVector3Make(0.9f, 0.9f, 0.9f),
                                           GLKVector3Make(0.1f, 0.1f, 0.1f), GLKVector3Make(d, d, d));
}

void GLES2World::ensureDefaultLight(bool flag) {
    if (flag && _rootNode != nullptr && _rootNode->getLight(0) == nullptr) {
        setupDefaultLight();
    }
}

// ---- section geometry ----

int32_t GLES2World::convertPositionToNodeSectionIndexX(float x) {
    // A coordinate at the clamp limit gives an index of about 3.3e13, which does not fit 32 bits,
    // so it is limited before the cast.
    return (int32_t)std::clamp<int64_t>(sectionIndexOf(x), INT32_MIN, INT32_MAX);
}

int32_t GLES2World::convertPositionToNodeSectionIndexZ(float z) { return convertPositionToNodeSectionIndexX(z); }

// Returns the corner with the lowest x and z: with a section size of 30, x = 65 and z = -10 have
// indexes 2 and -1 and give (60, -30).
GLKVector2 GLES2World::convertPositionToNodeSectionOrigin(float x, float z) {
    float size = getNodeSectionSize();
    return GLKVector2Make(size * (float)convertPositionToNodeSectionIndexX(x),
                          size * (float)convertPositionToNodeSectionIndexZ(z));
}

// z goes into the upper and x into the lower 16 bits: indexes x = 2 and z = -1 become 0x4001 and
// 0x3FFE, so the key is 0x3FFE4001.
int32_t GLES2World::convertNodeSectionIndexToKey(int32_t indexX, int32_t indexZ) {
    // Unsigned arithmetic: indexes far out of the key's range wrap instead of overflowing.
    uint32_t high = ((uint32_t)indexZ + (uint32_t)kSectionKeyBias) << 16;
    uint32_t low = ((uint32_t)indexX + (uint32_t)kSectionKeyBias) & 0xFFFFu;
    return (int32_t)(high | low);
}

// Undoes convertNodeSectionIndexToKey exactly while both indexes lie between -16383 and 49152;
// others come back wrapped. Either output pointer may be null.
void GLES2World::convertNodeSectionKeyToIndex(int32_t key, int32_t *indexX, int32_t *indexZ) {
    if (indexX != nullptr) {
        *indexX = (int32_t)((uint32_t)key & 0xFFFFu) - kSectionKeyBias;
    }
    if (indexZ != nullptr) {
        *indexZ = (int32_t)((uint32_t)key >> 16) - kSectionKeyBias;
    }
}

// Each index is first cut to 16 signed bits. A coordinate of 983040 has index 32768, which becomes
// -32768; its sign then disagrees with the position and is logged, but a key is returned all the
// same.
int32_t GLES2World::convertNodeSectionPositionToKey(GLKVector3 position) {
    int16_t ix = (int16_t)(uint16_t)(sectionIndexOf(position.x) & 0xFFFF);
    int16_t iz = (int16_t)(uint16_t)(sectionIndexOf(position.z) & 0xFFFF);
    if ((ix < 0) != (position.x < 0.0f) || (iz < 0) != (position.z < 0.0f)) {
        logKeyError(position, ix, iz);
    }
    return convertNodeSectionIndexToKey(ix, iz);
}

// ---- node sections ----

void GLES2World::registerNodeSection(GLES2Node *node) {
    // A node is in one section at most, so a second registration changes nothing, even if the node
    // has moved; updateMovedNodeSections takes it out first.
    if (node == nullptr || _nodeSectionKeys.count(node) != 0) {
        return;
    }
    GLKVector3 centre = node->getWorldBoundsCenter();
    int32_t key = convertNodeSectionPositionToKey(centre);
    int32_t ix = 0;
    int32_t iz = 0;
    convertNodeSectionKeyToIndex(key, &ix, &iz);
    // Beyond the key's range an index wraps; such a node has no section.
    bool wrapped = ix != sectionIndexOf(centre.x) || iz != sectionIndexOf(centre.z);
    // The sign alone does not show every wrap: index 65537 comes back as 1, with the right sign,
    // and only the comparison with the full index finds it.
    if (wrapped || (centre.x < 0.0f) != (ix < 0) || (centre.z < 0.0f) != (iz < 0)) {
        logRegisterError(node->getClassName(), centre, ix, iz);
        // The node is not just left without a section but queued for removal, and so deleted in a
        // later update.
        removeNode(node);
        return;
    }
    // operator[] makes a null entry for a new key, and the reference lets the new section be
    // stored straight into it.
    NodeSection *&section = _nodeSections[key];
    if (section == nullptr) {
        section = new NodeSection(this, ix, iz);
    }
    section->addNode(node);
    // Remembered because the node can have moved by the time it leaves: unregisterNodeSection
    // finds the section by this key and not by the position.
    _nodeSectionKeys[node] = key;
}

void GLES2World::unregisterNodeSection(GLES2Node *node) {
    if (node == nullptr) {
        return;
    }
    // Also while node sections are off: a destroyed node keeps no entry.
    _movedNodes.erase(node);
    auto keyIt = _nodeSectionKeys.find(node);
    if (keyIt == _nodeSectionKeys.end()) {
        return;
    }
    auto sectionIt = _nodeSections.find(keyIt->second);
    if (sectionIt != _nodeSections.end()) {
        NodeSection *section = sectionIt->second;
        section->removeNode(node);
        // Empty sections are deleted at once, so drawNodeSections meets only sections that hold
        // nodes.
        if (section->isEmpty()) {
            delete section;
            _nodeSections.erase(sectionIt);
        }
    }
    _nodeSectionKeys.erase(keyIt);
}

void GLES2World::markNodeMoved(GLES2Node *node) {
    // The set keeps one entry however often a node moves in a frame, and nothing is noted while
    // sections are off.
    if (node != nullptr && _nodeSectionsEnabled) {
        _movedNodes.insert(node);
    }
}

void GLES2World::updateMovedNodeSections() {
    if (!_nodeSectionsEnabled) {
        return;
    }
    std::set<GLES2Node *> moved;
    // Swapped out first because unregisterNodeSection erases from _movedNodes, which would break a
    // loop over that set itself.
    moved.swap(_movedNodes);
    for (GLES2Node *node : moved) {
        if (!GLES2Object::isLiveObject(node)) {
            continue;
        }
        auto keyIt = _nodeSectionKeys.find(node);
        if (keyIt == _nodeSectionKeys.end()) {
            continue;
        }
        // A move inside one section costs nothing more: a centre going from x = 5 to x = 25 keeps
        // index 0, while x = 31 gives index 1 and a new section.
        if (convertNodeSectionPositionToKey(node->getWorldBoundsCenter()) != keyIt->second) {
            unregisterNodeSection(node);
            registerNodeSection(node);
        }
    }
}

bool GLES2World::isNodeSectionRegistered(GLES2Node *node) const { return _nodeSectionKeys.count(node) != 0; }

bool GLES2World::getNodeSectionKey(GLES2Node *node, int32_t *key) const {
    auto it = _nodeSectionKeys.find(node);
    if (it == _nodeSectionKeys.end()) {
        return false;
    }
    if (key != nullptr) {
        *key = it->second;
    }
    return true;
}

bool GLES2World::isNodeMarkedMoved(GLES2Node *node) const { return _movedNodes.count(node) != 0; }

void GLES2World::drawNodeSections(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                  bool transparentPass, GLKMatrix4 parentMatrix) {
    if (_nodeSections.empty()) {
        return;
    }
    GLKVector3 reference = GLKVector3Make(0.0f, 0.0f, 0.0f);
    if (renderer != nullptr) {
        GLES2RendererCameraPosition camera = renderer->getCameraPosition();
        // A point one direction vector ahead of the eye, put at height 0 like the section centres,
        // so the distance below is measured in the x/z plane only. Without a renderer the origin
        // serves instead.
        reference = GLKVector3Make(camera.eye.x + camera.direction.x, 0.0f, camera.eye.z + camera.direction.z);
    }
    // Sections holding always-drawn nodes first, whatever their distance.
    std::vector<NodeSection *> &near = _nearSections;
    // The list is a member that is refilled at each call, so its storage can be used again from
    // pass to pass.
    near.clear();
    for (const auto &entry : _nodeSections) {
        if (entry.second->getAlwaysDrawnCount() > 0) {
            entry.second->drawNodes(renderer, lowestLayer, highestLayer, transparentPass, parentMatrix);
        } else {
            near.push_back(entry.second);
        }
    }
    float drawDistance = getNodeSectionDrawDistance();
    for (NodeSection *section : near) {
        // Measured to the centre, so a section whose edge alone lies within the draw distance is
        // left out.
        if (GLKVector3Distance(section->getCenter(), reference) < drawDistance) {
            section->drawNodes(renderer, lowestLayer, highestLayer, transparentPass, parentMatrix);
        }
    }
}

// ---- draw-layer index ----

std::multimap<int32_t, GLES2Node *>::const_iterator GLES2World::findDrawLayerNode(GLES2Node *node) const {
    if (node == nullptr) {
        return _drawLayerNodes.end();
    }
    // Two containers work together: the multimap orders nodes by layer, and _drawLayerPlaces holds
    // each node's iterator into it. An entry whose layer is no longer the node's own counts as not
    // found.
    auto place = _drawLayerPlaces.find(node);
    if (place == _drawLayerPlaces.end() || place->second->first != node->getDrawLayer()) {
        return _drawLayerNodes.end();
    }
    return place->second;
}

bool GLES2World::isDrawLayerNode(GLES2Node *node) const { return findDrawLayerNode(node) != _drawLayerNodes.end(); }

void GLES2World::registerDrawLayerNode(GLES2Node *node) {
    if (node == nullptr) {
        return;
    }
    CMISC_FAIL_IF_MSG(findDrawLayerNode(node) != _drawLayerNodes.end(),
                      "the node is already listed under its draw layer");
    // A node listed under a layer it has left is listed again under its own.
    removeDrawLayerNode(node);
    // Multimap iterators stay valid while other entries come and go, so the stored place remains
    // usable until this entry is erased.
    _drawLayerPlaces[node] = _drawLayerNodes.emplace(node->getDrawLayer(), node);
}

// Works from the pointer value and the stored place without calling the node, so it does not
// depend on the node's present layer.
void GLES2World::removeDrawLayerNode(GLES2Node *node) {
    auto place = _drawLayerPlaces.find(node);
    if (place == _drawLayerPlaces.end()) {
        return;
    }
    // Read before the erase, which makes the iterator invalid.
    int32_t layer = place->second->first;
    _drawLayerNodes.erase(place->second);
    _drawLayerPlaces.erase(place);
    CMisc::Trace("remove drawLayerNode[%d]\n", layer);
}

// ---- GLES2World::NodeSection ----

GLES2World::NodeSection::NodeSection(GLES2World *world, int32_t indexX, int32_t indexZ)
    : _world(world), _indexX(indexX), _indexZ(indexZ) {}

GLES2World::NodeSection::~NodeSection() = default;

void GLES2World::NodeSection::addNode(GLES2Node *node) {
    // insert reports a node already present, so a repeated add does not count it twice.
    if (node == nullptr || !_nodes.insert(node).second) {
        return;
    }
    _walkStale = true;
    // A value that the departed count does not reach in practice, so the next drawNodes checks the
    // liveness of each node, the new one included.
    _allLiveAt = ~uint64_t(0);
    if (node->isAlwaysDrawn()) {
        _alwaysDrawnCount++;
    }
    if (node->isTransparent()) {
        _transparentCount++;
    }
}

void GLES2World::NodeSection::removeNode(GLES2Node *node) {
    if (node == nullptr || _nodes.erase(node) == 0) {
        return;
    }
    _walkStale = true;
    // The flags are read again here and can differ from those at addNode, so the guards keep the
    // counts from falling below zero.
    if (node->isAlwaysDrawn() && _alwaysDrawnCount > 0) {
        _alwaysDrawnCount--;
    }
    if (node->isTransparent() && _transparentCount > 0) {
        _transparentCount--;
    }
}

float GLES2World::NodeSection::getSize() const { return GLES2World::getNodeSectionSize(); }

GLKVector3 GLES2World::NodeSection::getOrigin() const {
    float size = getSize();
    return GLKVector3Make(size * (float)_indexX, 0.0f, size * (float)_indexZ);
}

// With a size of 30, section (2, -1) starts at (60, 0, -30) and has its centre at (75, 0, -15).
GLKVector3 GLES2World::NodeSection::getCenter() const {
    float half = getSize() / 2.0f;
    GLKVector3 origin = getOrigin();
    return GLKVector3Make(origin.x + half, 0.0f, origin.z + half);
}

void GLES2World::NodeSection::drawNodes(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                        bool transparentPass, GLKMatrix4 parentMatrix) {
    if (_nodes.empty()) {
        return;
    }
    // Liveness is asked node by node only when an object has gone since this
    // section's nodes were last all found live.
    const uint64_t departed = GLES2Object::getDepartedObjectCount();
    const bool checkLiveness = _allLiveAt != departed;
    bool allLive = true;
    // The set is copied into a vector only after a change; the vector gives the fixed indexes that
    // the look-ahead below needs.
    if (_walkStale) {
        _walk.assign(_nodes.begin(), _nodes.end());
        _walkStale = false;
    }
    const size_t count = _walk.size();
    for (size_t i = 0; i < count; ++i) {
        GLES2Node *node = _walk[i];
        // The nodes lie apart in memory: the next ones are fetched while this
        // one draws, and their materials once the nodes themselves are here.
        if (i + 4 < count) {
            _walk[i + 4]->prefetchDrawState();
        }
        if (i + 2 < count) {
            _walk[i + 2]->prefetchMaterial();
        }
        if (checkLiveness && !GLES2Object::isLiveObject(node)) {
            // One dead node keeps the departed count from being recorded, so later draws go on
            // checking until the section no longer holds it.
            allLive = false;
            continue;
        }
        if (!node->isSetUp()) {
            continue;
        }
        int32_t layer = node->getDrawLayer();
        // The comparison with transparentPass gives each node to exactly one of the two passes.
        if (layer < lowestLayer || layer > highestLayer || node->isTransparent() != transparentPass ||
            !node->isVisible()) {
            continue;
        }
        if (renderer != nullptr) {
            renderer->beginShadowCaster(node);
            node->drawGL(renderer, parentMatrix);
            renderer->endShadowCaster();
        } else {
            node->drawGL(renderer, parentMatrix);
        }
    }
    if (checkLiveness && allLive) {
        // Stores the count read before the walk. If an object departs during the walk, the count
        // is already higher, and the next draw checks again.
        _allLiveAt = departed;
    }
}

void GLES2World::NodeSection::drawDebugPlane(bool skip) {
    if (skip || !GLES2::IsGLThread()) {
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    char name[64];
    // The name comes out as nodeSection_planeMesh_30.000000_3 for each section, so a single mesh
    // is made once and then found again by the others.
    std::snprintf(name, sizeof(name), "nodeSection_planeMesh_%f_%d", 30.0, 3);
    CGLESGeometry *geometry = CGLESGeometry::findNameGeometry(name);
    if (geometry == nullptr) {
        // The mesh registers itself under its name.
        geometry = new CGLESPlaneMesh(name, 3, 3, GLKVector3Make(30.0f, 1.0f, 30.0f), GLKVector2Make(1.0f, 1.0f));
    }
    // Some other kind of geometry could be registered under the name; the cast then gives null and
    // nothing is drawn.
    auto *mesh = dynamic_cast<CGLESPlaneMesh *>(geometry);
    if (mesh == nullptr) {
        return;
    }
    float r = 0.0f, g = 0.0f, b = 0.0f;
    if (!isEmpty()) {
        // Same parity of |ix| and |iz| (without abs, which overflows for the lowest index).
        bool same = ((_indexX % 2) != 0) == ((_indexZ % 2) != 0);
        // The signs of the indexes pick a pair of colours and the parity picks one of the two, so
        // neighbours differ: (0, 0) is white, (1, 0) yellow and (1, 1) white again. An empty
        // section stays black.
        if (_indexX < 0 && _indexZ >= 0) {
            r = same ? 1.0f : 0.5f, g = 0.0f, b = 1.0f;
        } else if (_indexX < 0) {
            r = 1.0f, g = same ? 0.0f : 0.5f, b = 0.0f;
        } else if (_indexZ < 0) {
            r = 0.0f, g = 1.0f, b = same ? 0.0f : 1.0f;
        } else {
            r = 1.0f, g = 1.0f, b = same ? 1.0f : 0.0f;
        }
    }
    gl->pushMatrix();
    gl->glColor4f(r, g, b, 1.0f);
    GLKVector3 centre = getCenter();
    // The small height lifts the lines off the plane y = 0, in which the section centres lie.
    gl->translate(centre.x, 0.1f, centre.z);
    mesh->drawWireframe();
    // The matrix push and pop do not cover the colour, so it is set to white by hand for whatever
    // is drawn next.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->popMatrix();
}
