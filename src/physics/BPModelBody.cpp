/*
 * Gives a rigid body the shape, size and look of a cached model. Set-up looks the model up,
 * centres and uprights the node, builds the physics object at scale 1, then fits the scale and
 * rests the body on its given position. Drawing, bounds and lights all measure from the centre of
 * the model's box, so the node's position is that centre and not the model file's origin. The
 * model is shared with other users of the cache, so drawing changes its texture and tint state
 * only for the duration of a draw.
 */
#include "physics/BPModelBody.h"

#include "physics/BPObject.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "formats/GLModelCache.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"

#include <algorithm>
#include <cmath>

namespace {

// The quarter turn about +X that undoes the upright correction.
constexpr GLKQuaternion kZUpUndo = {{0.70710677f, 0.0f, 0.0f, 0.70710677f}};

GLKVector3 toGLK(const GLModel::Vertexf3 &v) { return GLKVector3Make(v.x, v.y, v.z); }

// Takes half of the wanted angle, as quaternions store it, and expects a unit axis; a longer axis
// would give a quaternion that also scales.
GLKQuaternion axisAngle(float halfAngle, GLKVector3 axis) {
    float s = std::sin(halfAngle);
    return GLKQuaternionMake(axis.x * s, axis.y * s, axis.z * s, std::cos(halfAngle));
}

} // namespace

// No model is looked up here, so a body can be constructed before the GL thread is ready. A null
// path becomes an empty one, which makes set-up skip the model part.
BPModelBody::BPModelBody(const char *modelPath, int32_t shapeType, GLKVector3 position, GLKVector3 fitSize, float mass)
    : BPRigidBody(shapeType, position, GLKQuaternionIdentity, 1.0f, mass), _modelPath(modelPath ? modelPath : ""),
      _fitSize(fitSize) {
    setVisible(true);
}

BPModelBody::~BPModelBody() = default;

GLModel *BPModelBody::getModelWithPath(const char *path) { return GLModelCache::getModel(path); }

GLModel *BPModelBody::findCachedModel(const std::string &path, GLModel *&model, uint64_t &checkedAt) {
    return BPModelLink::findCachedModel(path, model, checkedAt);
}

GLModel *BPModelBody::getModel() const { return _modelLink.getModel(_modelPath); }

bool BPModelBody::isModelZUp() const {
    GLModel *model = getModel();
    return model != nullptr && model->isUpAxisZ();
}

// The colour is kept twice: drawModel tints from _modelColor, while the node keeps its own copy.
// Alpha 0 turns the tint off, so setColorRGB, which passes alpha 1, turns it on.
void BPModelBody::setModelColor(float r, float g, float b, float a) {
    _modelColor = GLKVector4Make(r, g, b, a);
    setColor(r, g, b, a);
}

void BPModelBody::setColorRGB(float r, float g, float b) { setModelColor(r, g, b, 1.0f); }

// ---- bounds ----

bool BPModelBody::getModelBoundingBox(GLKVector3 *centre, GLKVector3 *size) const {
    GLModel *model = getModel();
    const GLModel::Box *box = model != nullptr ? model->getBoundingBox() : nullptr;
    if (box == nullptr || !box->isValid()) {
        // Zero, as a node without bounds answers.
        if (centre != nullptr) {
            *centre = GLKVector3Make(0.0f, 0.0f, 0.0f);
        }
        if (size != nullptr) {
            *size = GLKVector3Make(0.0f, 0.0f, 0.0f);
        }
        return false;
    }
    if (centre != nullptr) {
        *centre = toGLK(box->getCenter());
    }
    if (size != nullptr) {
        *size = toGLK(box->getSize());
    }
    return true;
}

bool BPModelBody::getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const {
    return getModelBoundingBox(centre, size);
}

// The radius is half the box diagonal, so the sphere encloses the box corners: a size of 2, 3, 6
// has diagonal 7 and radius 3.5. It is in model units, before the node's scale. On failure the
// outputs are left untouched, unlike those of the box.
bool BPModelBody::getBoundingSphere(GLKVector3 *centre, float *radius) const {
    GLKVector3 c, s;
    if (!getModelBoundingBox(&c, &s)) {
        return false;
    }
    if (centre != nullptr) {
        *centre = c;
    }
    if (radius != nullptr) {
        *radius = GLKVector3Length(s) * 0.5f;
    }
    return true;
}

bool BPModelBody::getScaledBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    GLKVector3 c = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 extent = c;
    getBoundingBox(&c, &extent);
    const GLKVector3 p = getPosition();
    const float s = getScale();
    // Maps a model point v to p + s * (v - c). With p = 5, s = 2 and c = 3 the shift is -1, and
    // the centre lands at 2 * 3 - 1 = 5, the node's position.
    const GLKMatrix4 m = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(p.x - s * c.x, p.y - s * c.y, p.z - s * c.z),
                                            GLKMatrix4MakeScale(s, s, s));
    return transformBoundingBox(centre, size, m, parent);
}

GLModel::Item *BPModelBody::getModelItem() const {
    // An index past the end gives null rather than a stale item, which can happen when the path
    // changes to a model with fewer geometries.
    if (_itemIndex < 0 || getModel() == nullptr || (size_t)_itemIndex >= _modelLink.getGeometries().size()) {
        return nullptr;
    }
    return _modelLink.getGeometries()[(size_t)_itemIndex];
}

bool BPModelBody::getItemBounds(const GLModel::Item *item, ItemBounds *out) const {
    if (out == nullptr) {
        return false;
    }
    *out = ItemBounds();
    // The cast gives null for a null item and for an item that is not a geometry. The output then
    // stays at its defaults, zero bounds and an identity matrix.
    const auto *geometry = dynamic_cast<const GLModel::Geometry *>(item);
    if (geometry == nullptr) {
        return false;
    }
    const GLModel::Box &box = geometry->getBoundingBox();
    out->size = toGLK(box.getSize());
    out->center = toGLK(box.getCenter());
    out->min = toGLK(box.min);
    out->max = toGLK(box.max);
    for (int i = 0; i < 16; i++) {
        out->matrix[i] = geometry->getMatrix().m[i];
    }
    return true;
}

// The model argument is not used: the item always comes from this body's own model and item index.
bool BPModelBody::getModelItemBounds(GLModel *, ItemBounds *out) const {
    if (out != nullptr) {
        *out = ItemBounds();
    }
    return getItemBounds(getModelItem(), out);
}

bool BPModelBody::getSelectedItemBounds(ItemBounds *out) const {
    // Returns before touching the output, so a caller must check the result and not rely on zeroed
    // bounds here.
    if (_itemIndex == -1) {
        return false;
    }
    return getModelItemBounds(getModel(), out);
}

void BPModelBody::collectItemBounds(GLModel *model, std::vector<ItemBounds> &out) const {
    out.clear();
    if (model == nullptr) {
        return;
    }
    std::vector<GLModel::Item *> items;
    model->findGeometryItems(items);
    for (const GLModel::Item *item : items) {
        ItemBounds bounds;
        // The result is ignored on purpose of alignment: an entry is added for each item found, so
        // positions in the output match positions in the item list.
        getItemBounds(item, &bounds);
        out.push_back(bounds);
    }
}

void BPModelBody::getDebugColor(int index, float *rgba) const {
    static const float kColors[12][4] = {{1, 0, 0, 1},    {0, 1, 0, 1},    {0, 0, 1, 1},    {1, 1, 0, 1},
                                         {0, 1, 1, 1},    {1, 0, 1, 1},    {1, 0.5f, 0, 1}, {0, 1, 0.5f, 1},
                                         {0.5f, 0, 1, 1}, {0.5f, 1, 0, 1}, {0, 0.5f, 1, 1}, {1, 0, 0.5f, 1}};
    if (rgba == nullptr) {
        return;
    }
    // The remainder keeps the sign of the index in C++: -1 gives -1, which the step below turns
    // into 11.
    int i = index % 12;
    if (i < 0) {
        i += 12;
    }
    for (int k = 0; k < 4; k++) {
        rgba[k] = kColors[i][k];
    }
}

// ---- transform ----

float BPModelBody::getRestingHeight() const {
    GLKVector3 centre, size;
    getWorldBounds(&centre, &size, nullptr);
    return isModelZUp() ? size.z : size.y;
}

// The factors apply from right to left: centre, scale, rotate, then move. With centre y = 1 and
// scale 2, a vertex at y = 3 goes to 2, then to 4, and is rotated and moved from there. Scaling
// before centring would push the model away from the node's position. Without translation the
// model still turns about its centre.
GLKMatrix4 BPModelBody::getModelMatrix(bool withTranslation) const {
    GLKVector3 c = GLKVector3Make(0.0f, 0.0f, 0.0f);
    GLKVector3 size;
    if (!getBoundingBox(&c, &size)) {
        c = GLKVector3Make(0.0f, 0.0f, 0.0f);
    }
    GLKVector3 p = getPosition();
    GLKQuaternion q = GLKQuaternionNormalize(getRotation());
    float s = getScale();
    GLKMatrix4 m = GLKMatrix4MakeWithQuaternion(q);
    if (withTranslation) {
        m = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(p.x, p.y, p.z), m);
    }
    m = GLKMatrix4Multiply(m, GLKMatrix4MakeScale(s, s, s));
    return GLKMatrix4Multiply(m, GLKMatrix4MakeTranslation(-c.x, -c.y, -c.z));
}

// For a Z-up model that has only been stood upright, the two quarter turns cancel to the identity,
// so the axis getters answer the plain X, Y and Z directions. Any further rotation of the node
// shows in them.
GLKQuaternion BPModelBody::getAxisRotation() const {
    GLKQuaternion q = getRotation();
    return isModelZUp() ? GLKQuaternionMultiply(q, kZUpUndo) : q;
}

GLKVector3 BPModelBody::getXAxis() const {
    return GLKQuaternionRotateVector3(getAxisRotation(), GLKVector3Make(1.0f, 0.0f, 0.0f));
}

GLKVector3 BPModelBody::getYAxis() const {
    return GLKQuaternionRotateVector3(getAxisRotation(), GLKVector3Make(0.0f, 1.0f, 0.0f));
}

GLKVector3 BPModelBody::getZAxis() const {
    return GLKQuaternionRotateVector3(getAxisRotation(), GLKVector3Make(0.0f, 0.0f, 1.0f));
}

GLES2RendererCameraPosition BPModelBody::getCameraLookAt(const GLES2Renderer *renderer) const {
    GLES2RendererCameraPosition pose = BPRigidBody::getCameraLookAt(renderer);
    if (renderer == nullptr || !isModelZUp()) {
        return pose;
    }
    constexpr float kEighthTurn = 0.7853982f; // half of the quarter turn
    GLES2ViewType viewType = renderer->getViewType();
    // The range test relies on the cab views being consecutive in the enum, with kCabFront first
    // and kCabLeft last.
    if (viewType >= GLES2ViewType::kCabFront && viewType <= GLES2ViewType::kCabLeft) {
        GLKVector3 a = GLKQuaternionRotateVector3(getRotation(), GLKVector3Make(1.0f, 0.0f, 0.0f));
        // The helper doubles the angle, so this is a full quarter turn about the body's own X
        // axis. Direction and up turn together and stay at the same angle to each other.
        GLKQuaternion turn = axisAngle(kEighthTurn, a);
        pose.direction = GLKQuaternionRotateVector3(turn, pose.direction);
        pose.up = GLKQuaternionRotateVector3(turn, pose.up);
    } else if (viewType == GLES2ViewType::kFrontChase || viewType == GLES2ViewType::kChase) {
        // Only the up vector rolls, about the line of sight, so the camera keeps looking the same
        // way. The axis is normalised because the helper needs unit length.
        GLKQuaternion turn = axisAngle(viewType == GLES2ViewType::kFrontChase ? -kEighthTurn : kEighthTurn,
                                       GLKVector3Normalize(pose.direction));
        pose.up = GLKQuaternionRotateVector3(turn, pose.up);
    }
    return pose;
}

void BPModelBody::scaleBy(float factor) {
    float h = getRestingHeight();
    GLKVector3 p = getPosition();
    // The bottom is taken before the scale changes. With y = 1.5, height 2 and factor 0.5, the
    // bottom is 0.5, the new height 3 and the new y 2.0. A bottom below 0 counts as 0, which lifts
    // the body onto the ground.
    float bottom = std::max(p.y - h * 0.5f, 0.0f);
    BPRigidBody::setScale(getScale() * (1.0f + factor));
    float scaled = getRestingHeight();
    setPosition(p.x, bottom + scaled * 0.5f, p.z);
}

// ---- set-up ----

void BPModelBody::setupOnGLThread() {
    if (!_modelPath.empty()) {
        // Saved first because prepareModel moves the node to the model's centre; the caller's
        // position would otherwise be lost.
        GLKVector3 p = getPosition();
        // Looked up afresh: a lookup made off the GL thread may have failed.
        _modelLink.forgetModel();
        GLModel *model = getModel();
        if (model != nullptr) {
            _zUp = model->isUpAxisZ();
            prepareModel();
            // Comes after prepareModel, which resets the scale to 1, and before the fit, so a mass
            // of -1 is computed from the unfitted size.
            setupPhysics();
            if (_fitSize.x > 0.0f && _fitSize.y > 0.0f && _fitSize.z != 0.0f) {
                BPRigidBody::setScale(model->getFitScale(false, _fitSize.x, _fitSize.y, _fitSize.z));
            }
            // The given position is the point the body stands on. The height is read after the
            // fit: y = 0 with a fitted height of 3 puts the centre at 1.5.
            setPosition(p.x, p.y + getRestingHeight() * 0.5f, p.z);
            activate(true);
        }
    }
    // Runs even without a path or a model, so the base set-up is not skipped.
    BPRigidBody::setupOnGLThread();
}

void BPModelBody::prepareModel() {
    GLModel *model = getModel();
    if (model == nullptr) {
        return;
    }
    bool onGLThread = GLES2::GetGLThreadInstance(false) != nullptr;
    CMISC_REPORT_IF(!onGLThread, "the model's body is built off the GL thread; its buffer is not uploaded");
    CGLESVertexBuffer *buffer = model->getVertexBuffer();
    // The buffer belongs to the shared model, so it is uploaded only when no earlier user has done
    // so.
    if (onGLThread && buffer != nullptr && !buffer->isValidVBO()) {
        CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(buffer);
    }
    // Read before the node is moved or turned below, since world bounds depend on its placement.
    GLKVector3 c = getWorldBoundsCenter();
    ItemBounds item;
    bool hasItem = getModelItemBounds(model, &item);
    if (model->isUpAxisZ()) {
        if (hasItem) {
            GLKVector3 d = GLKVector3Subtract(item.center, c);
            // The item's offset gets the same quarter turn about -X as the model, which sends (x,
            // y, z) to (x, z, -y): an offset of (1, 2, 3) becomes (1, 3, -2).
            setPosition(c.x + d.x, c.y + d.z, c.z - d.y);
        } else {
            setPosition(c);
        }
        setScale(1.0f);
        setRotation(kZUpRotation);
    } else {
        setPosition(hasItem ? item.center : c);
        setScale(1.0f);
    }
}

void BPModelBody::setupPhysics() {
    GLModel *model = getModel();
    if (model == nullptr) {
        return;
    }
    int32_t type = getShapeType();
    float mass = getMass();
    GLKVector3 size = getWorldBoundsSize(nullptr);
    float s = getScale();
    BPObject *object = nullptr;
    // Types 0 and 1 take their shape from the model's vertices, types 2 to 6 from the size of its
    // bounds. Other types are reported and build nothing.
    if (type == 0 || type == 1) {
        assignVertexBufferName(_modelPath);
        CGLESVertexBuffer *buffer = model->getVertexBuffer();
        if (buffer == nullptr) {
            return;
        }
        // Exactly -1 asks for a mass equal to the box volume, a density of 1: extents 2, 3 and 1
        // give 6. Mass 0 passes through unchanged.
        if (mass == -1.0f) {
            GLKVector3 lo, hi;
            buffer->getBounds(&lo, &hi);
            GLKVector3 extent = GLKVector3MultiplyScalar(GLKVector3Subtract(hi, lo), s);
            mass = extent.x * extent.y * extent.z;
        }
        object = createBPObjectWithVertexBuffer(buffer, type, mass, s);
    } else if (type >= 2 && type <= 6) {
        BPBoundingBox box;
        // The box is centred on the origin, matching the centred drawing in getModelMatrix: a size
        // of 4, 2, 6 runs from (-2, -1, -3) to (2, 1, 3).
        box.max = GLKVector3MultiplyScalar(size, 0.5f);
        box.min = GLKVector3Negate(box.max);
        if (mass == -1.0f) {
            mass = size.x * size.y * size.z;
        }
        object = createBPObjectWithBounds(box, type, mass, s);
    } else {
        CMISC_REPORT("no body shape of this type");
    }
    if (object != nullptr) {
        setBPObject(object);
    }
}

// ---- drawing ----

void BPModelBody::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    beginDraw();
    // A non-zero mode draws without the view test, the bounds or the selection box, and lighting
    // is switched on afterwards.
    if (_drawMode != 0) {
        drawModel(renderer, _drawMode, _drawOption, parentMatrix);
        if (GLES2 *gl = GLES2::GetGLThreadInstance()) {
            gl->glEnable(GL_LIGHTING);
        }
    } else {
        if (isBoundsDrawingEnabled()) {
            drawBounds(parentMatrix);
        }
        // Children are drawn inside drawModel, so a body out of view takes its children with it in
        // this mode.
        if (isInView(renderer)) {
            drawSelectionBox(renderer, parentMatrix);
            drawModel(renderer, 0, _drawOption, parentMatrix);
        }
    }
    endDraw();
}

void BPModelBody::drawWireframe(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    drawModel(renderer, 1, 0, parentMatrix);
}

void BPModelBody::drawModel(GLES2Renderer *renderer, int drawMode, int drawOption, GLKMatrix4 parentMatrix) {
    GLKMatrix4 m = getModelMatrix(true);
    // Children come before the visibility test, so hiding this body does not hide them. They
    // inherit its scale and centring through m.
    if (!getChildren().empty()) {
        BPModelLink::drawPhysicsChildren(this, renderer, GLKMatrix4Multiply(parentMatrix, m));
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!isVisible() || gl == nullptr) {
        return;
    }
    gl->pushMatrix();
    GLModel *model = getModel();
    if (model != nullptr) {
        // Saved and put back below because the flag lives on the shared model. A node texture
        // switches the model's own textures off for this draw.
        bool texturesEnabled = model->isTextureEnabled();
        if (getNodeTexture() != nullptr) {
            model->setTextureEnabled(false);
        }
        gl->multMatrix(m);
        // Set on every draw, because the shared model still holds whatever the last body to draw
        // it chose.
        model->setWireframe(drawMode != 0);
        if (_itemIndex < 0) {
            bool tinted = _modelColor.a > 0.0f;
            if (tinted) {
                _modelLink.tintGeometries(_modelColor.v);
            }
            model->drawModel(nullptr, drawOption != 0);
            // Clearing the tint keeps this body's colour from showing on other bodies that use the
            // same model.
            if (tinted) {
                _modelLink.tintGeometries(nullptr);
            }
        } else if (auto *geometry = static_cast<GLModel::Geometry *>(getModelItem())) {
            // Reached only with a valid item; an index past the end draws nothing. The colour is
            // cleared on both sides of the draw so that none is carried in or left behind.
            geometry->clearColor();
            model->drawModel(geometry, drawOption != 0);
            geometry->clearColor();
        }
        model->setTextureEnabled(texturesEnabled);
    }
    gl->popMatrix();
}

// ---- lights ----

void BPModelBody::addDefaultModelLights() { addModelLights(nullptr, 0.0f); }

void BPModelBody::addModelLights(const GLKVector3 *colour, float distance) {
    GLModel *model = getModel();
    if (model == nullptr) {
        return;
    }
    // Existing lights go first, so repeated calls replace the set and do not add to it. Without a
    // model they are kept.
    removeAllLights();
    GLKVector3 centre = GLKVector3Make(0.0f, 0.0f, 0.0f);
    getModelBoundingBox(&centre, nullptr);
    const GLKVector3 black = GLKVector3Make(0.0f, 0.0f, 0.0f);
    for (const auto &light : model->getLights()) {
        GLKVector3 c = colour != nullptr ? *colour : toGLK(light->diffuse);
        float d = distance;
        // The range is where the attenuation term reaches 1: linear 0.05 gives 20, quadratic 0.01
        // gives 10. The linear term wins when both are set. With neither, the range is the
        // distance argument.
        if (light->linearAttenuation > 0.0f) {
            d = 1.0f / light->linearAttenuation;
        } else if (light->quadraticAttenuation > 0.0f) {
            d = std::sqrt(1.0f / light->quadraticAttenuation);
        }
        // A positive distance only shortens the range: 15 cuts 20 down to 15 but leaves 10 alone.
        // Zero means no cap.
        if (distance > 0.0f && distance < d) {
            d = distance;
        }
        // Shifted by the centre because the model is drawn with its centre at the node's position.
        GLKVector3 position = GLKVector3Subtract(toGLK(light->position), centre);
        GLKVector3 direction = toGLK(light->spotDirection);
        bool zeroDirection = direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f;
        GLES2LightNode *node = nullptr;
        // A spot light without a direction has no cone to aim and becomes a point light. A light
        // that is neither kind gets no node.
        if (light->point || (light->spot && zeroDirection)) {
            node = GLES2LightNode::createPointLight(this, 0, position, c, c, black, d);
        } else if (light->spot) {
            node = GLES2LightNode::createSpotLight(this, 0, position, c, c, black, direction, d, light->spotCutoff,
                                                   light->spotExponent);
        }
        if (node != nullptr) {
            node->setFlag(1);
            addLight(node);
        }
    }
}
