#include "physics/BPModelLink.h"

#include "physics/BPNode.h"

#include "formats/GLModelCache.h"

GLModel *BPModelLink::getModel(const std::string &path) const {
    if (path.empty()) {
        return nullptr;
    }
    uint64_t removals = GLModelCache::getRemovalCount();
    if (removals == _checkedAt && _model != nullptr) {
        return _model;
    }
    _model = GLModelCache::getModel(path.c_str());
    _geometries.clear();
    if (_model != nullptr) {
        _model->findGeometryItems(_geometries);
        _checkedAt = removals;
    }
    return _model;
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
