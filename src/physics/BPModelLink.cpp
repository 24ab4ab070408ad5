/*
 * Spares nodes a path search at each draw by comparing the cache's removal count with the count at
 * the last lookup. Geometry items belong to the model, so getModel refreshes their list together
 * with the model pointer.
 */
#include "physics/BPModelLink.h"

#include "physics/BPNode.h"

#include "formats/GLModelCache.h"

GLModel *BPModelLink::findCachedModel(const std::string &path, GLModel *&model, uint64_t &checkedAt) {
    if (path.empty()) {
        return nullptr;
    }
    uint64_t removals = GLModelCache::getRemovalCount();
    // The path is not compared: after a path change, forgetModel has to run before the new path is
    // looked up.
    if (removals != checkedAt) {
        model = GLModelCache::getModel(path.c_str());
        checkedAt = removals;
    }
    return model;
}

GLModel *BPModelLink::getModel(const std::string &path) const {
    uint64_t checked = _checkedAt;
    GLModel *model = findCachedModel(path, _model, _checkedAt);
    // A changed count is the sign that a lookup took place, even one that found nothing.
    if (_checkedAt != checked) {
        _geometries.clear();
        if (model != nullptr) {
            model->findGeometryItems(_geometries);
        }
    }
    return model;
}

void BPModelLink::tintGeometries(const float *rgba) const {
    for (GLModel::Item *item : _geometries) {
        auto *geometry = static_cast<GLModel::Geometry *>(item);
        if (rgba != nullptr) {
            geometry->setColor(rgba);
        } else {
            geometry->clearColor();
        }
    }
}

void BPModelLink::drawPhysicsChildren(GLES2Node *node, GLES2Renderer *renderer, GLKMatrix4 matrix) {
    for (GLES2Node *child : node->getChildren()) {
        if (dynamic_cast<BPNode *>(child) != nullptr) {
            child->drawGL(renderer, matrix);
        }
    }
}
