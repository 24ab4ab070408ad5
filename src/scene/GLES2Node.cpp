#include "scene/GLES2Node.h"

#include "geometry/CGLESBoundaryBox.h"
#include "geometry/CGLESBoundarySphere.h"
#include "geometry/CGLESGeometry.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "scene/GLES2LightNode.h"
#include "core/GLES2MathUtil.h"
#include "scene/GLES2NodeAttachment.h"
#include "scene/GLES2NodeMaterial.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

// Program-wide node state: the pending set-up list, the selection and the
// camera target. The drawing thread and the main thread both reach them, so
// they share one lock; it is never held while node code runs.
// Entries keep the node's id with its pointer, so that a new node made at the
// address of a deleted one is never taken for it.
using NodeEntry = std::pair<GLES2Node *, int64_t>;

// The nodes waiting for their GL set-up, in the order they were added, each
// once. A node taken off leaves an empty entry (null) behind, so that taking
// thousands off (a big layout deleted before its first frame) does not shift
// or search the list each time; the empty entries are squeezed out once they
// outnumber the rest.
struct PendingList {
    std::vector<NodeEntry> entries;
    // Where each listed node stands in entries.
    std::unordered_map<const GLES2Node *, size_t> places;

    bool contains(const GLES2Node *node) const { return places.count(node) != 0; }
    size_t size() const { return places.size(); }
    bool empty() const { return places.empty(); }

    void add(GLES2Node *node, int64_t id) {
        if (places.emplace(node, entries.size()).second) entries.emplace_back(node, id);
    }

    bool remove(const GLES2Node *node) {
        auto place = places.find(node);
        if (place == places.end()) return false;
        entries[place->second] = NodeEntry{nullptr, 0};
        places.erase(place);
        if (places.empty()) {
            entries.clear();
        } else if (entries.size() > 2 * places.size() + 64) {
            size_t kept = 0;
            for (const NodeEntry &entry : entries) {
                if (entry.first == nullptr) continue;
                places[entry.first] = kept;
                entries[kept++] = entry;
            }
            entries.resize(kept);
        }
        return true;
    }
};

struct NodeRegistry {
    std::mutex lock;
    PendingList pending;
    std::map<GLES2Node *, int64_t> selected;
    // Deselections asked for off the GL thread, told to the nodes on it.
    std::vector<std::pair<GLES2Node *, int64_t>> deselections;
    GLES2Node *cameraTarget = nullptr;
    int64_t cameraTargetId = 0;
};

NodeRegistry &nodeRegistry() {
    static NodeRegistry *registry = new NodeRegistry();
    return *registry;
}

// Parent walks stop here even if parent pointers were set into a loop.
constexpr int kMaxTreeDepth = 4096;

GLKVector3 nodeRotateVector(GLKQuaternion q, GLKVector3 v) { return GLKQuaternionRotateVector3(q, v); }

} // namespace

// ---- construction ----

GLES2Node::GLES2Node() {
    GLES2Node::resetNode();
    addToPendingSetupList(this);
}

GLES2Node::GLES2Node(int32_t type, GLKVector3 position, GLKQuaternion rotation, float scale) {
    GLES2Node::resetNode();
    _position = position;
    _rotation = rotation;
    _scale = scale;
    setObjectType(type);
    addToPendingSetupList(this);
}

GLES2Node::~GLES2Node() {
    GLES2World *world = getWorld();
    if (world != nullptr) {
        world->unregisterNodeSection(this);
        world->removeDrawLayerNode(this);
    }
    removeFromPendingSetupList(this);
    GLES2Node::deselect();
    {
        NodeRegistry &registry = nodeRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.cameraTarget == this) {
            registry.cameraTarget = nullptr;
        }
    }
    // A node deleted directly rather than through its parent's removeChild
    // leaves the parent's children without a dangling entry.
    GLES2Node *parent = getParent();
    if (parent != nullptr) {
        auto &siblings = parent->_children;
        auto it = std::find(siblings.rbegin(), siblings.rend(), this);
        if (it != siblings.rend()) {
            siblings.erase(std::next(it).base());
            parent->_childrenRevision++;
        }
    }
    // The parent link stays until the children are gone: they find the world
    // through it and leave its node sections and draw-layer index.
    GLES2Node::removeAllChildren();
    _parent = nullptr;
    GLES2Node::removeAllLights();
    // The node is the only holder of the attachments it still has.
    std::vector<GLES2NodeAttachment *> attachments;
    attachments.swap(_attachments);
    _attachmentsToRemove.clear();
    for (GLES2NodeAttachment *attachment : attachments) {
        delete attachment;
    }
}

void GLES2Node::resetNode() {
    _setUp = false;
    _world = nullptr;
    _parent = nullptr;
    _children.clear();
    _childrenRevision++;
    _vertexBufferName.clear();
    _resolvedVertexBuffer = nullptr;
    _position = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _rotation = GLKQuaternionMake(0.0f, 0.0f, 0.0f, 1.0f);
    _scale = 1.0f;
    _cameraOffset = GLKVector3Make(0.0f, 0.0f, 0.0f);
    _direction = GLKVector3Make(0.0f, 0.0f, 1.0f);
    _selectable = false;
    _alwaysDrawn = false;
    _shadowCastingDisabled = false;
    _frustumCullingDisabled = false;
    _transparent = false;
    _drawLayer = 0;
    _dragMode = 0;
}

// ---- tree ----

bool GLES2Node::findChild(const GLES2Node *node) const {
    return std::find(_children.begin(), _children.end(), node) != _children.end();
}

bool GLES2Node::addChild(GLES2Node *node) {
    if (node == nullptr || node->getParent() != nullptr || findChild(node)) {
        return false;
    }
    // A node never becomes its own descendant: the tree walks would not end.
    GLES2Node *ancestor = this;
    for (int steps = 0; ancestor != nullptr && steps < kMaxTreeDepth; steps++, ancestor = ancestor->getParent()) {
        if (ancestor == node) {
            return false;
        }
    }
    _children.push_back(node);
    _childrenRevision++;
    node->setParent(this);
    // A child is whole when it is handed over: other threads walking the tree
    // may see it from now on.
    registerLiveObject(node);
    return true;
}

bool GLES2Node::removeChild(GLES2Object *object) {
    if (object == nullptr || !isLiveObject(object)) {
        return false;
    }
    auto it = std::find(_children.rbegin(), _children.rend(), object);
    if (it != _children.rend()) {
        _children.erase(std::next(it).base());
        _childrenRevision++;
    }
    delete object;
    return true;
}

void GLES2Node::removeAllChildren() {
    std::vector<GLES2Node *> copy = _children;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        removeChild(*it);
    }
}

void GLES2Node::setParent(GLES2Node *node) { _parent = isLiveObject(node) ? node : nullptr; }

GLES2Node *GLES2Node::getParent() const {
    GLES2Node *parent = _parent.load();
    return isLiveObject(parent) ? parent : nullptr;
}

int GLES2Node::getChildCount(bool recursive) const {
    int count = (int)_children.size();
    if (recursive) {
        for (GLES2Node *child : _children) {
            if (child != nullptr) {
                count += child->getChildCount(true);
            }
        }
    }
    return count;
}

GLES2Node *GLES2Node::getTopParent() const {
    // The tree is not changed here; the top node is handed out as the caller's own.
    GLES2Node *node = const_cast<GLES2Node *>(this);
    for (int steps = 0; steps < kMaxTreeDepth; steps++) {
        GLES2Node *parent = node->getParent();
        if (parent == nullptr || parent == this) {
            break;
        }
        node = parent;
    }
    return node;
}

int GLES2Node::getDepth() const {
    int depth = 0;
    for (GLES2Node *parent = getParent(); parent != nullptr && parent != this && depth < kMaxTreeDepth;
         parent = parent->getParent()) {
        depth++;
    }
    return depth;
}

void GLES2Node::setWorld(GLES2World *world) {
    if (GLES2World::isLiveWorld(world)) {
        _world = world;
    }
}

GLES2World *GLES2Node::getWorld() const {
    GLES2World *world = _world.load();
    if (GLES2World::isLiveWorld(world)) {
        return world;
    }
    GLES2Node *top = getTopParent();
    world = top != this ? top->_world.load() : nullptr;
    return GLES2World::isLiveWorld(world) ? world : nullptr;
}

void GLES2Node::update(GLES2Renderer *renderer, float timeStep) {
    // A child's update may add or delete nodes of this list, so the walk goes
    // over a copy. Every child in the list is live when the walk starts;
    // liveness is asked child by child only once an object has gone since.
    if (!_children.empty()) {
        std::vector<std::pair<GLES2Node *, int64_t>> nestedCopy;
        bool outer = !_updatingChildren;
        std::vector<std::pair<GLES2Node *, int64_t>> &children = outer ? _updateChildren : nestedCopy;
        children.clear();
        for (GLES2Node *child : _children) {
            children.emplace_back(child, child->getObjectId());
        }
        _updatingChildren = true;
        const uint64_t departed = getDepartedObjectCount();
        for (const auto &[child, id] : children) {
            // A node made during the walk at a freed child's address is not that child.
            bool live = getDepartedObjectCount() == departed || isLiveObject(child, id);
            if (live && child->_parent.load() == this) {
                child->update(renderer, timeStep);
            }
        }
        if (outer) {
            _updatingChildren = false;
        }
    }
    updateLightsAndAttachments(timeStep);
}

void GLES2Node::updateLightsAndAttachments(float timeStep) {
    updateLights();
    for (size_t i = 0; i < _attachments.size(); i++) {
        GLES2NodeAttachment *attachment = _attachments[i];
        if (attachment != nullptr) {
            attachment->update(this, timeStep);
        }
    }
    purgeRemovedAttachments();
}

// ---- transform ----

GLKMatrix4 GLES2Node::getModelMatrix(bool withTranslation) const {
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    float s = getScale();
    // The translation times the rotation: the rotation with the position in
    // its last column, made directly rather than by a product.
    GLKMatrix4 m = GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(q));
    for (int i = 0; i < 12; i++) {
        m.m[i] *= s;
    }
    if (withTranslation) {
        m.m[12] = p.x;
        m.m[13] = p.y;
        m.m[14] = p.z;
    }
    return m;
}

GLKVector3 GLES2Node::getPosition() const { return _position; }

GLKQuaternion GLES2Node::getRotation() const { return _rotation; }

float GLES2Node::getScale() const { return _scale; }

GLKVector3 GLES2Node::getXAxis() const { return nodeRotateVector(getRotation(), GLKVector3Make(1.0f, 0.0f, 0.0f)); }

GLKVector3 GLES2Node::getYAxis() const { return nodeRotateVector(getRotation(), GLKVector3Make(0.0f, 1.0f, 0.0f)); }

GLKVector3 GLES2Node::getZAxis() const { return nodeRotateVector(getRotation(), GLKVector3Make(0.0f, 0.0f, 1.0f)); }

float GLES2Node::getAngleX() const {
    return getAngleAroundAxis(GLKVector3Make(1.0f, 0.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

float GLES2Node::getAngleY() const {
    return getAngleAroundAxis(GLKVector3Make(0.0f, 1.0f, 0.0f), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

float GLES2Node::getAngleZ() const {
    return getAngleAroundAxis(GLKVector3Make(0.0f, 0.0f, 1.0f), GLKVector3Make(0.0f, 1.0f, 0.0f));
}

GLKVector3 GLES2Node::getRotatedReferenceInPlane(GLKVector3 axis, GLKVector3 reference) const {
    GLKQuaternion q = getRotation();
    GLKVector3 v = nodeRotateVector(q, reference);
    if (axis.x != 0.0f) {
        v.x = 0.0f;
    } else if (axis.y != 0.0f) {
        v.y = 0.0f;
    } else if (axis.z != 0.0f) {
        v.z = 0.0f;
    }
    float length = GLKVector3Length(v);
    return GLKVector3Make(v.x / length, v.y / length, v.z / length);
}

float GLES2Node::getAngleAroundAxis(GLKVector3 axis, GLKVector3 reference) const {
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) {
        return 0.0f;
    }
    GLKVector3 v = getRotatedReferenceInPlane(axis, reference);
    float angle = std::acos(GLKVector3DotProduct(reference, v));
    float sign = axis.x != 0.0f ? v.y : v.x;
    return sign >= 0.0f ? angle : -angle;
}

float GLES2Node::getRotationAngle(GLKVector3 axis, GLKVector3 reference) const {
    float length = GLKVector3Length(axis);
    if (!(length > 0.0f)) {
        return 0.0f;
    }
    GLKVector3 a = GLKVector3MultiplyScalar(axis, 1.0f / length);
    GLKVector3 turned = nodeRotateVector(getRotation(), reference);
    GLKVector3 from = GLKVector3Subtract(reference, GLKVector3MultiplyScalar(a, GLKVector3DotProduct(reference, a)));
    GLKVector3 to = GLKVector3Subtract(turned, GLKVector3MultiplyScalar(a, GLKVector3DotProduct(turned, a)));
    float sine = GLKVector3DotProduct(a, GLKVector3CrossProduct(from, to));
    float cosine = GLKVector3DotProduct(from, to);
    if (sine == 0.0f && cosine == 0.0f) {
        return 0.0f;
    }
    return std::atan2(sine, cosine);
}

GLKVector3 GLES2Node::getPlaneDirection(GLKVector3 axis, GLKVector3 vector) const {
    GLKVector3 v = nodeRotateVector(getRotation(), vector);
    float axisLength = GLKVector3Length(axis);
    if (axisLength > 0.0f) {
        GLKVector3 a = GLKVector3MultiplyScalar(axis, 1.0f / axisLength);
        v = GLKVector3Subtract(v, GLKVector3MultiplyScalar(a, GLKVector3DotProduct(v, a)));
    }
    float length = GLKVector3Length(v);
    if (!(length > 1e-6f) || !std::isfinite(length)) {
        return GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    return GLKVector3MultiplyScalar(v, 1.0f / length);
}

void GLES2Node::setDirection(GLKVector3 direction) {
    float length = GLKVector3Length(direction);
    _direction = GLKVector3Make(direction.x / length, direction.y / length, direction.z / length);
}

void GLES2Node::setPosition(float x, float y, float z) {
    GLKVector3 old = _position;
    _position = GLKVector3Make(x, y, z);
    GLKVector3 delta = GLKVector3Subtract(_position, old);
    for (size_t i = 0; i < _children.size(); i++) {
        GLES2Node *child = _children[i];
        if (isLiveObject(child)) {
            child->translate(delta);
        }
    }
    GLES2World *world = getWorld();
    if (world != nullptr) {
        world->markNodeMoved(this);
    }
}

void GLES2Node::translate(GLKVector3 delta) {
    GLKVector3 p = GLKVector3Add(getPosition(), delta);
    setPosition(p.x, p.y, p.z);
}

void GLES2Node::setRotation(GLKQuaternion rotation) { _rotation = rotation; }

void GLES2Node::rotate(GLKQuaternion rotation) { setRotation(GLKQuaternionMultiply(rotation, getRotation())); }

void GLES2Node::setScale(float scale) { _scale = scale; }

void GLES2Node::scaleBy(float factor) {
    GLKVector3 centre, size;
    getWorldBounds(&centre, &size, nullptr);
    float s = getScale();
    setScale(s + factor * s);
    getWorldBounds(&centre, &size, nullptr);
}

void GLES2Node::setDrawLayer(int32_t layer) {
    if (layer == _drawLayer) {
        return;
    }
    GLES2World *world = getWorld();
    if (world != nullptr) {
        world->removeDrawLayerNode(this);
        _drawLayer = layer;
        world->registerDrawLayerNode(this);
    } else {
        _drawLayer = layer;
    }
}

// ---- lights ----

GLES2LightNode *GLES2Node::getLight(int index) const {
    if (index < 0 || (size_t)index >= _lights.size()) {
        return nullptr;
    }
    return _lights[(size_t)index];
}

void GLES2Node::addLight(GLES2LightNode *light) {
    if (light == nullptr || std::find(_lights.begin(), _lights.end(), light) != _lights.end()) {
        return;
    }
    _lights.push_back(light);
    light->setNode(this);
}

void GLES2Node::removeLight(GLES2LightNode *light) {
    auto it = std::find(_lights.begin(), _lights.end(), light);
    if (it == _lights.end() || light == nullptr) {
        return;
    }
    _lights.erase(it);
    delete light;
}

void GLES2Node::removeAllLights() {
    std::vector<GLES2LightNode *> lights;
    lights.swap(_lights);
    for (GLES2LightNode *light : lights) {
        delete light;
    }
}

void GLES2Node::updateLights() {
    for (size_t i = 0; i < _lights.size(); i++) {
        if (_lights[i] != nullptr) {
            _lights[i]->update();
        }
    }
}

// ---- attachments ----

void GLES2Node::addAttachment(GLES2NodeAttachment *attachment) {
    if (attachment == nullptr ||
        std::find(_attachments.begin(), _attachments.end(), attachment) != _attachments.end()) {
        return;
    }
    _attachments.push_back(attachment);
    attachment->setNode(this);
}

void GLES2Node::removeAttachment(GLES2NodeAttachment *attachment) {
    if (std::find(_attachmentsToRemove.begin(), _attachmentsToRemove.end(), attachment) == _attachmentsToRemove.end()) {
        _attachmentsToRemove.push_back(attachment);
    }
}

void GLES2Node::removeAllAttachments() { _attachmentsToRemove = _attachments; }

void GLES2Node::setAttachment(GLES2NodeAttachment *attachment) {
    removeAllAttachments();
    purgeRemovedAttachments();
    addAttachment(attachment);
}

void GLES2Node::purgeRemovedAttachments() {
    std::vector<GLES2NodeAttachment *> toRemove;
    toRemove.swap(_attachmentsToRemove);
    for (GLES2NodeAttachment *attachment : toRemove) {
        if (attachment == nullptr) {
            continue;
        }
        auto it = std::find(_attachments.begin(), _attachments.end(), attachment);
        if (it != _attachments.end()) {
            _attachments.erase(it);
            delete attachment;
        }
    }
}

// ---- GL-thread set-up ----

void GLES2Node::addToPendingSetupList(GLES2Node *node) {
    if (!isLiveObject(node)) {
        return;
    }
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.pending.contains(node)) {
        return;
    }
    registry.pending.add(node, node->getObjectId());
    node->setSetUpFlag(false);
}

void GLES2Node::removeFromPendingSetupList(GLES2Node *node) {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.pending.remove(node);
}

bool GLES2Node::isInPendingSetupList(GLES2Node *node) {
    if (!isLiveObject(node)) {
        return false;
    }
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pending.contains(node);
}

bool GLES2Node::isPendingSetupListEmpty() {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pending.empty();
}

bool GLES2Node::hasPendingSetupIn(const GLES2World *world) {
    if (world == nullptr) {
        return false;
    }
    NodeRegistry &registry = nodeRegistry();
    // As in the set-up pass, a listed node and its parents stay allocated
    // while the lock is held, so its world can be looked up under it. The
    // world's own nodes usually stand first, so the walk mostly ends at once.
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const NodeEntry &entry : registry.pending.entries) {
        if (entry.first != nullptr && isLiveObject(entry.first, entry.second) && entry.first->getWorld() == world) {
            return true;
        }
    }
    return false;
}

size_t GLES2Node::getPendingSetupCount() {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.pending.size();
}

void GLES2Node::setupPendingNodes() {
    if (GLES2::GetGLThreadInstance(false) == nullptr) {
        return;
    }
    // Textures given up off the GL thread let go of their GL names here too.
    CGLESTexture::ReleasePendingGLWork();
    deliverQueuedDeselections();
    NodeRegistry &registry = nodeRegistry();
    // Walk the list in order. Set-up code may create nodes (appended to the
    // list) or delete some, so the list is re-read after every node, and the
    // lock is never held while node code runs. Entries are (node, id): a node
    // is taken only while the object at its address is still the one listed.
    auto fresh = [](const std::set<int64_t> &seen, const NodeEntry &entry) {
        return seen.find(entry.second) == seen.end() && isLiveObject(entry.first, entry.second);
    };
    std::set<int64_t> visited;
    std::vector<NodeEntry> done;
    size_t index = 0;
    while (true) {
        NodeEntry entry{nullptr, 0};
        GLES2World *world = nullptr;
        {
            std::lock_guard<std::mutex> guard(registry.lock);
            // Step past entries already looked at (the list may have shrunk).
            const std::vector<NodeEntry> &pending = registry.pending.entries;
            while (index < pending.size()) {
                if (fresh(visited, pending[index])) {
                    entry = pending[index];
                    break;
                }
                index++;
            }
            if (entry.first == nullptr) {
                // Entries before the index may have been skipped after a
                // removal shifted the list: one more pass from the start.
                bool more = std::any_of(pending.begin(), pending.end(),
                                        [&](const NodeEntry &candidate) { return fresh(visited, candidate); });
                if (!more) {
                    break;
                }
                index = 0;
                continue;
            }
            // The world is looked up under the lock: another thread may be
            // deleting a subtree it is building, but every node leaves this
            // list, under this lock, before it goes, and a parent goes only
            // after its children; so the listed node and the parents above
            // it stay allocated while the lock is held.
            visited.insert(entry.second);
            world = entry.first->getWorld();
        }
        GLES2Node *node = entry.first;
        if (world == nullptr) {
            continue;
        }
        node->setupOnGLThread();
        if (!isLiveObject(node, entry.second)) {
            continue;
        }
        done.push_back(entry);
        world = node->getWorld();
        if (world != nullptr) {
            world->registerNodeSection(node);
            // A node set up again (rebuilt geometry) keeps its layer entry.
            if (!world->isDrawLayerNode(node)) world->registerDrawLayerNode(node);
        }
    }
    for (const NodeEntry &entry : done) {
        GLES2Node *node = entry.first;
        if (!isLiveObject(node, entry.second)) {
            continue;
        }
        bool listed = false;
        {
            std::lock_guard<std::mutex> guard(registry.lock);
            listed = registry.pending.remove(node);
        }
        if (listed) {
            GLES2Node *parent = node->getParent();
            if (parent != nullptr) {
                parent->notifyChildSetUp(node);
            }
        }
    }
}

void GLES2Node::setupAtOnce() {
    setupOnGLThread();
    removeFromPendingSetupList(this);
    GLES2World *world = getWorld();
    GLES2Node *parent = getParent();
    if (world == nullptr || parent == nullptr) {
        return;
    }
    world->registerNodeSection(this);
    if (!world->isDrawLayerNode(this)) world->registerDrawLayerNode(this);
    parent->notifyChildSetUp(this);
}

void GLES2Node::notifyChildSetUp(GLES2Node *child) {
    if (child != nullptr) {
        child->setSetUpFlag(true);
    }
}

// ---- selection and camera target ----

void GLES2Node::setSelected(bool flag) {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (flag) {
        registry.selected[this] = getObjectId();
    } else {
        registry.selected.erase(this);
    }
}

void GLES2Node::select() {
    if (isSelectable()) {
        setSelected(true);
    }
}

void GLES2Node::deselect() { setSelected(false); }

bool GLES2Node::isSelected() const {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.selected.count(const_cast<GLES2Node *>(this)) != 0;
}

void GLES2Node::setSelectable(bool flag) {
    if (flag == _selectable) {
        return;
    }
    if (!flag) {
        deselect();
    }
    _selectable = flag;
}

void GLES2Node::deselectAll() {
    NodeRegistry &registry = nodeRegistry();
    std::vector<NodeEntry> copy;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        copy.assign(registry.selected.begin(), registry.selected.end());
        registry.selected.clear();
        // Off the drawing thread, which deletes nodes, the nodes are told on
        // it at its next set-up pass; the selection itself is empty at once.
        GLES2 *gl = GLES2::getInstance();
        if (gl->getGLThread() != 0 && !gl->checkGLThread(__FILE__, __LINE__, false)) {
            registry.deselections.insert(registry.deselections.end(), copy.begin(), copy.end());
            return;
        }
    }
    for (const NodeEntry &entry : copy) {
        if (isLiveObject(entry.first, entry.second)) {
            entry.first->deselect();
        }
    }
}

void GLES2Node::deliverQueuedDeselections() {
    NodeRegistry &registry = nodeRegistry();
    std::vector<NodeEntry> queued;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        queued.swap(registry.deselections);
    }
    for (const NodeEntry &entry : queued) {
        // A node selected again since then keeps its selection.
        if (isLiveObject(entry.first, entry.second) && !entry.first->isSelected()) {
            entry.first->deselect();
        }
    }
}

GLES2Node *GLES2Node::getFirstSelectedNode() {
    NodeEntry first{nullptr, 0};
    {
        NodeRegistry &registry = nodeRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.selected.empty()) {
            return nullptr;
        }
        first = *registry.selected.begin();
    }
    return isLiveObject(first.first, first.second) ? first.first : nullptr;
}

std::vector<GLES2Node *> GLES2Node::getSelectedNodes() {
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::vector<GLES2Node *> nodes;
    nodes.reserve(registry.selected.size());
    for (const auto &entry : registry.selected) {
        nodes.push_back(entry.first);
    }
    return nodes;
}

void GLES2Node::setCameraTargetNode(GLES2Node *node) {
    GLES2Node *target = isLiveObject(node) ? node : nullptr;
    NodeRegistry &registry = nodeRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.cameraTarget = target;
    registry.cameraTargetId = target != nullptr ? target->getObjectId() : 0;
}

GLES2Node *GLES2Node::getCameraTargetNode() {
    NodeRegistry &registry = nodeRegistry();
    GLES2Node *target;
    int64_t targetId;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        target = registry.cameraTarget;
        targetId = registry.cameraTargetId;
    }
    if (target != nullptr && !isLiveObject(target, targetId)) {
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.cameraTarget == target && registry.cameraTargetId == targetId) {
            registry.cameraTarget = nullptr;
        }
        return nullptr;
    }
    return target;
}

// ---- pointer hooks ----

bool GLES2Node::clickBegin(GLES2Renderer * /*renderer*/, GLKVector3 /*point*/) {
    if (isSelected()) {
        return true;
    }
    select();
    return isSelected();
}

void GLES2Node::dragMove(GLES2Renderer * /*renderer*/, GLKVector3 previous, GLKVector3 current) {
    if (isDraggable()) {
        translate(GLKVector3Subtract(current, previous));
    }
}

void GLES2Node::touchMove(GLES2Renderer * /*renderer*/, GLKVector3 previous, GLKVector3 current) {
    if (isDraggable()) {
        translate(GLKVector3Subtract(current, previous));
    }
}

int GLES2Node::getDragMode(const GLES2Renderer *renderer) const {
    if (_dragMode != 0) {
        return _dragMode;
    }
    return renderer != nullptr ? 1 : 0;
}

// ---- colour ----

GLKVector4 GLES2Node::getColor() const {
    GLES2NodeMaterial *material = getMaterial();
    if (material == nullptr) {
        return GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    }
    const GLES2MaterialParameters &record = material->getMaterialRecord();
    return GLKVector4Make(record._diffuse[0], record._diffuse[1], record._diffuse[2], record._diffuse[3]);
}

void GLES2Node::setColor(float r, float g, float b, float a) { setMaterial(new GLES2NodeMaterial(r, g, b, a)); }

void GLES2Node::setColorRGB(float r, float g, float b) { setColor(r, g, b, 1.0f); }
