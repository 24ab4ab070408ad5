/*
 * Builds a group of model bodies from a model's geometry items and answers later lookups of a
 * geometry's bounds. The constructor keeps just the path and the mode, so a lookup fetches the
 * model from the cache again, and the box it returns belongs to that cached model rather than to
 * the group.
 */
#include "physics/BPModelGeometryBody.h"

#include "physics/BPModelBody.h"

#include <vector>

BPModelGeometryBody::BPModelGeometryBody(const char *modelPath, int32_t shapeType, int32_t mode, GLKVector3 position,
                                         GLKVector3 size, float mass)
    : BPNodeGroup(position, GLKQuaternionIdentity, 1.0f), _modelPath(modelPath != nullptr ? modelPath : ""),
      _mode(mode) {
    // This runs before the model is looked up, so the whole-model child exists even if the lookup
    // then fails. With mode 2, mass 5 and three bounded geometries the group gets four bodies, all
    // of mass 0.
    if (mode == 2) {
        addChild(new BPModelBody(modelPath, shapeType, position, size, 0.0f));
        mass = 0.0f;
    }
    GLModel *model = modelPath != nullptr ? BPModelBody::getModelWithPath(modelPath) : nullptr;
    if (model == nullptr) {
        return;
    }
    std::vector<GLModel::Item *> geometries;
    model->findGeometryItems(geometries);
    for (GLModel::Item *item : geometries) {
        auto *geometry = dynamic_cast<GLModel::Geometry *>(item);
        if (geometry != nullptr && geometry->getBoundingBox().isValid()) {
            addChild(new BPModelBody(modelPath, shapeType, position, size, mass));
        }
    }
}

BPModelGeometryBody::~BPModelGeometryBody() = default;

const GLModel::Box *BPModelGeometryBody::findGeometryBounds(const char *id) const {
    GLModel *model = _modelPath.empty() ? nullptr : BPModelBody::getModelWithPath(_modelPath.c_str());
    if (model == nullptr) {
        return nullptr;
    }
    std::vector<GLModel::Item *> geometries;
    model->findGeometryItems(geometries);
    for (GLModel::Item *item : geometries) {
        if (item == nullptr) {
            continue;
        }
        item->dumpAttributes();
        auto *geometry = dynamic_cast<GLModel::Geometry *>(item);
        // A null id matches nothing, yet the walk still dumps the attributes of the items.
        if (geometry != nullptr && id != nullptr && item->getAttribute("id") == id) {
            return &geometry->getBoundingBox();
        }
    }
    return nullptr;
}
