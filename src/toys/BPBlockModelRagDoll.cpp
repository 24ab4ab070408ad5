/*
 * Lets the parts of a rag doll be drawn by cached models while the base class goes on building and
 * simulating boxes. The doll keeps paths, textures and sizes by part index; the base class calls
 * back into getPartSize, newBodyPartBlock and createBodyPart, where these entries are applied.
 * Entries for paths and textures must therefore be set before the parts are created. Each part
 * then fits its model to its own box when drawn.
 */
#include "toys/BPBlockModelRagDoll.h"

#include "core/CFileUtil.h"
#include "core/GLES2.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "physics/BPModelLink.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2NodeTexture.h"

#include <cmath>

namespace {

// An extent too small to divide by keeps the axis unscaled.
float stretch(float target, float extent) { return std::fabs(extent) < 1e-6f ? 1.0f : target / extent; }

} // namespace

BPBlockModelRagDoll::ModelBodyPartBlock::ModelBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size,
                                                            GLKVector3 colour, float mass, GLKVector2 extraParameters)
    : BodyPartBlock(blockType, position, size, colour, mass, extraParameters) {}

void BPBlockModelRagDoll::ModelBodyPartBlock::setModelPath(const char *path) {
    // The lookup state goes back to its initial values, so a model found for an earlier path is
    // not drawn for the new one.
    _model = nullptr;
    _modelCheckedAt = UINT64_MAX;
    if (path == nullptr || !CFileUtil::IsExistFile(path)) {
        _modelPath.clear();
        return;
    }
    _modelPath = path;
    GLModel *model = GLModelCache::getModel(path);
    // The path is kept even when no model or box is available; the box fields then stay as they
    // were.
    if (model == nullptr || model->getBoundingBox() == nullptr) {
        return;
    }
    const GLModel::Vertexf3 size = model->getBoundingBox()->getSize();
    const GLModel::Vertexf3 centre = model->getBoundingBox()->getCenter();
    _boxSize = GLKVector3Make(size.x, size.y, size.z);
    _boxCentre = GLKVector3Make(centre.x, centre.y, centre.z);
}

GLKVector3 BPBlockModelRagDoll::ModelBodyPartBlock::getModelScale(bool upAxisZ) const {
    const GLKVector3 s = getBlockSize();
    const GLKVector3 m = _boxSize;
    // A Z-up model's height is its z extent, so y and z swap. A 2 by 4 by 1 block and a 1 by 1 by
    // 2 model box give the scale 2, 1, 2.
    if (upAxisZ) {
        return GLKVector3Make(stretch(s.x, m.x), stretch(s.z, m.z), stretch(s.y, m.y));
    }
    return GLKVector3Make(stretch(s.x, m.x), stretch(s.y, m.y), stretch(s.z, m.z));
}

void BPBlockModelRagDoll::ModelBodyPartBlock::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    // Part 2 is the head. When the camera is attached to it, the cab views skip it so that it does
    // not block the view from inside.
    if (renderer != nullptr && GLES2Node::getCameraTargetNode() == this && getPartIndex() == 2) {
        const GLES2ViewType view = renderer->getViewType();
        if (view >= GLES2ViewType::kCabFront && view <= GLES2ViewType::kCabLeft) {
            return;
        }
    }
    if (_modelPath.empty()) {
        BPBlock::drawGL(renderer, parentMatrix);
        return;
    }
    GLModel *model = BPModelLink::findCachedModel(_modelPath, _model, _modelCheckedAt);
    // A part with a path but no model draws nothing, not even its box.
    if (model == nullptr) {
        return;
    }
    beginDraw();
    const bool upAxisZ = model->isUpAxisZ();
    GLES2 *gl = GLES2::getInstance();
    if (gl != nullptr) {
        const bool ownTextures = model->isTextureEnabled();
        const bool nodeTexture = getNodeTexture() != nullptr;
        // The node's texture takes the place of the model's own. The flag lives on the cached
        // model, so it is put back after drawing for other users of that model.
        if (nodeTexture) {
            model->setTextureEnabled(false);
        }
        // The matrix calls act on the vertices in reverse order: centre the model box, scale it,
        // stand a Z-up model upright, then apply the part's rotation and position. Scaling before
        // centring would shift a model whose box is off its origin.
        gl->pushMatrix();
        const GLKVector3 p = getPosition();
        gl->translate(p.x, p.y, p.z);
        gl->multMatrix(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(getRotation())));
        const GLKVector3 scale = getModelScale(upAxisZ);
        if (upAxisZ) {
            gl->rotate(-90.0f, 1.0f, 0.0f, 0.0f);
        }
        gl->scale(scale.x, scale.y, scale.z);
        gl->translate(-_boxCentre.x, -_boxCentre.y, -_boxCentre.z);
        const GLKVector4 colour = getColor();
        const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
        model->setGeometryColor(rgba);
        model->drawModel(nullptr, nodeTexture);
        model->setTextureEnabled(ownTextures);
        gl->popMatrix();
    }
    endDraw();
}

BPBlockModelRagDoll::BPBlockModelRagDoll(GLKVector3 position) : BPBlockRagDoll(position) {}

BPBlockModelRagDoll::BPBlockModelRagDoll(bool withStand, int16_t collisionGroup, int16_t collisionMask,
                                         const std::map<int32_t, std::string> &modelPaths, RagDollStand *stand,
                                         GLKVector3 position, GLKVector3 size, GLKVector3 clothColour,
                                         float jointParameter)
    : BPBlockRagDoll(withStand, collisionGroup, collisionMask, stand, position, size, clothColour, jointParameter),
      _modelPaths(modelPaths) {}

// The base class reads sizes through this method when it places and creates parts, so an override
// moves the neighbouring parts too.
GLKVector3 BPBlockModelRagDoll::getPartSize(int32_t index) const {
    GLKVector3 size;
    if (findPartVec3(index, _sizeOverrides, &size)) {
        return size;
    }
    return BPBlockRagDoll::getPartSize(index);
}

void BPBlockModelRagDoll::setPartSizeOverride(int32_t index, GLKVector3 size) {
    setPartVec3(index, _sizeOverrides, size);
}

void BPBlockModelRagDoll::setPartModelPath(int32_t index, const char *path) { setPartText(index, _modelPaths, path); }

void BPBlockModelRagDoll::setPartTextureName(int32_t index, const char *name) {
    setPartText(index, _textureNames, name);
}

// The pointer belongs to the map's string and lasts only until that entry is changed or erased.
const char *BPBlockModelRagDoll::getPartModelPath(int32_t index) const {
    auto it = _modelPaths.find(index);
    return it != _modelPaths.end() ? it->second.c_str() : nullptr;
}

BPNode *BPBlockModelRagDoll::newBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size,
                                              GLKVector3 colour, float mass) {
    auto *part = new ModelBodyPartBlock(blockType, position, size, colour, mass, GLKVector2Make(1.0f, 1.0f));
    // No index yet; the base createBodyPart sets the real one after this returns.
    part->setPartIndex(-1);
    return part;
}

BPNode *BPBlockModelRagDoll::createBodyPart(int32_t index, GLKVector3 position) {
    // The base method reaches newBodyPartBlock above for the block itself. It returns null for a
    // part without a usable size, and the cast then fails and passes the null on.
    BPNode *node = BPBlockRagDoll::createBodyPart(index, position);
    auto *part = dynamic_cast<ModelBodyPartBlock *>(node);
    if (part == nullptr) {
        return node;
    }
    auto path = _modelPaths.find(index);
    if (path != _modelPaths.end()) {
        part->setModelPath(path->second.c_str());
    }
    auto texture = _textureNames.find(index);
    if (texture != _textureNames.end()) {
        part->setNodeTexture(new GLES2NodeTexture(texture->second.c_str(), nullptr));
    }
    return node;
}
