/*
 * Simulates a model as a soft body by giving the node its own scaled copy of the model's vertices
 * and lending that copy to the shared model while it draws. The constructor registers the copy and
 * requests the build, which happens later. Each draw first updates the copy, then swaps it into
 * the model, draws, and puts the model's state back, because other nodes may draw the same cached
 * model.
 */
#include "physics/BPModelSoftBody.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "formats/GLModelCache.h"

BPModelSoftBody::BPModelSoftBody(const char *modelPath, GLKVector3 position, GLKVector3 fitSize, float mass,
                                 GLKQuaternion rotation)
    : BPSoftBody(position, rotation, 1.0f) {
    if (modelPath == nullptr) {
        return;
    }
    _modelPath = modelPath;
    _fitSize = fitSize;
    GLModel *model = getModelWithPath(modelPath);
    if (model == nullptr) {
        return;
    }
    // The mismatch is just printed; construction goes on with the model's vertex buffer.
    if (model->getPrimitiveCount() != 1) {
        CMisc::Print("==Error BPModelSoftBody geometryCount=%d\n", model->getPrimitiveCount());
    }
    float scale = 1.0f;
    if (fitSize.z != 0.0f && fitSize.x > 0.0f && fitSize.y > 0.0f) {
        scale = model->getFitScale(false, fitSize.x, fitSize.y, fitSize.z);
    } else {
        // Replaces the stored size alone; the scale stays 1, so the mesh keeps the model's own
        // size.
        _fitSize = GLKVector3Make(1.0f, 1.0f, 1.0f);
    }
    CGLESVertexBuffer *source = model->getVertexBuffer();
    if (source == nullptr) {
        return;
    }
    // Registered before the node names it: the node takes registered names only.
    auto *copy = new CGLESVertexBuffer(source, 1, scale);
    const std::string name = copy->getName();
    CGLESVertexBufferManager::RegisterNameVertexBuffer(name, copy);
    if (setVertexBufferName(name.c_str())) {
        requestBuild(1, mass, scale);
    }
}

BPModelSoftBody::~BPModelSoftBody() = default;

GLModel *BPModelSoftBody::getModelWithPath(const char *path) { return GLModelCache::getModel(path); }

GLModel *BPModelSoftBody::getModel() const { return _modelLink.getModel(_modelPath); }

void BPModelSoftBody::initWithCGLESVertexBuffer(CGLESVertexBuffer *buffer, int32_t mode, float mass, float scale) {
    BPSoftBody::initWithCGLESVertexBuffer(buffer, mode, mass, scale);
}

bool BPModelSoftBody::isOnGLThread() const { return true; }

void BPModelSoftBody::drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 parentMatrix) {
    // Must come before drawModel, which draws whatever the buffer holds.
    updateVertexBuffer();
    drawModel(renderer, wireframe, _drawOption, parentMatrix);
}

void BPModelSoftBody::drawModel(GLES2Renderer *renderer, bool wireframe, int drawOption, GLKMatrix4 parentMatrix) {
    CGLESVertexBuffer *buffer = getVertexBufferName() != nullptr ? resolveVertexBuffer() : nullptr;
    if (buffer == nullptr || !buffer->isModifiable()) {
        return;
    }
    // The first draw with vertices in memory creates the GL buffers and shows nothing; the model
    // appears from the next draw on.
    if (!buffer->hasVBONames()) {
        if (buffer->getVertexBufferMem(nullptr, nullptr) != nullptr) {
            CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(buffer);
        }
        return;
    }
    GLModel *model = getModel();
    if (model == nullptr) {
        return;
    }
    const bool texturesEnabled = model->isTextureEnabled();
    // A texture set on the node takes the place of the model's own, so the model's texturing is
    // off for this draw.
    if (getNodeTexture() != nullptr) {
        model->setTextureEnabled(false);
    }
    model->setVertexBuffer(buffer);
    GLKMatrix4 m = getModelMatrix(true);
    if (!getChildren().empty()) {
        // The children get the combined matrix because m is not yet on the GL stack. They are
        // drawn outside the visibility test, so hiding this node does not hide them.
        BPModelLink::drawPhysicsChildren(this, renderer, GLKMatrix4Multiply(parentMatrix, m));
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (isVisible() && gl != nullptr) {
        gl->pushMatrix();
        gl->multMatrix(m);
        model->setWireframe(wireframe);
        const bool tinted = _modelColor.a > 0.0f;
        if (tinted) {
            _modelLink.tintGeometries(_modelColor.v);
        }
        model->drawModel(nullptr, drawOption != 0);
        // The colours sit on geometries shared through the cache, so they are cleared before
        // another node draws them.
        if (tinted) {
            _modelLink.tintGeometries(nullptr);
        }
        drawSelectionBox(renderer, parentMatrix);
        gl->popMatrix();
    }
    // From here to the end the shared model is restored; an early return added after the swap
    // would leave it drawing this body's vertices.
    model->setVertexBuffer(nullptr);
    model->setTextureEnabled(texturesEnabled);
}
