/*
 * Sets up a rigid body whose drawing and collision share one vertex buffer of the model's
 * triangles. The constructor works in order: fit scale, bounds, rotation and position, then the
 * buffer, the physics object and finally the texture. A missing path or model ends it early and
 * leaves a body without buffer or physics object.
 */
#include "physics/BPModelRawVertex.h"

#include "physics/BPModelBody.h"
#include "physics/BPObject.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "formats/GLModelCache.h"
#include "scene/GLES2NodeTexture.h"

#include <string>
#include <vector>

BPModelRawVertex::BPModelRawVertex(const char *modelPath, int32_t shapeType, bool textured, GLKVector3 position,
                                   GLKVector3 fitSize, float mass)
    : BPRigidBody(shapeType, position, GLKQuaternionIdentity, 1.0f, mass) {
    if (modelPath == nullptr) {
        return;
    }
    const std::string name = std::string(modelPath) + "_vertex_raw";
    GLModel *model = GLModelCache::getModel(modelPath);
    if (model == nullptr) {
        return;
    }
    float s = 1.0f;
    if (fitSize.z != 0.0f && fitSize.x > 0.0f && fitSize.y > 0.0f) {
        s = model->getFitScale(false, fitSize.x, fitSize.y, fitSize.z);
    }
    GLModel::Box bounds;
    if (model->getBoundingBox() != nullptr && model->getBoundingBox()->isValid()) {
        bounds = *model->getBoundingBox();
    } else {
        // Without valid bounds the box shrinks to the origin, which makes the half heights below
        // 0.
        bounds.extend(0.0f, 0.0f, 0.0f);
    }
    const float halfHeightY = s * (bounds.max.y - bounds.min.y) * 0.5f;
    GLKQuaternion rotation = GLKQuaternionIdentity;
    // For a Y-up model the half height added here is taken off again in setPosition, so y stays
    // position.y. For a Z-up model with scale 1, a Y extent of 2 and a Z extent of 6, the node
    // ends up 3 - 1 = 2 above it.
    float y = position.y + halfHeightY;
    if (model->isUpAxisZ()) {
        rotation = BPModelBody::kZUpRotation;
        y = position.y + s * (bounds.max.z - bounds.min.z) * 0.5f;
    }
    setScale(s);
    setRotation(rotation);
    setColor(1.0f, 1.0f, 1.0f, 1.0f);
    setPosition(position.x, y - halfHeightY, position.z);

    // Bodies of the same model share the buffer registered under this name; the triangles are
    // collected just for the first.
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(name);
    if (buffer == nullptr) {
        buffer = model->collectGeometryVertices(name.c_str());
    }
    if (buffer != nullptr) {
        // Named once the buffer is registered: the node takes registered names only.
        setVertexBufferName(name.c_str());
        BPObject *object = createBPObjectWithVertexBuffer(buffer, shapeType, mass, s);
        if (object != nullptr) {
            setBPObject(object);
        }
    }
    if (textured) {
        std::vector<std::string> paths;
        model->collectBitmapPaths(paths);
        for (const std::string &path : paths) {
            if (!path.empty()) {
                setNodeTexture(new GLES2NodeTexture(path.c_str(), nullptr));
                break;
            }
        }
    }
}

BPModelRawVertex::~BPModelRawVertex() = default;
