// A node's link to its model in the model cache: the model of a path, found
// once and trusted while no model has left the cache since, with its
// geometry items, which a tint colours while the model draws.
#pragma once

#include "formats/GLModel.h"

#include "platform/GLKMath.h"

#include <cstdint>
#include <string>
#include <vector>

class GLES2Node;
class GLES2Renderer;

class BPModelLink {
public:
    // The cached model of the path (loaded on first use, GL thread); null for
    // an empty path or a model that cannot be loaded.
    GLModel *getModel(const std::string &path) const;
    // The cached model of the path, looked up again only after a model has
    // left the cache since the last lookup (a failed lookup is kept as well).
    static GLModel *findCachedModel(const std::string &path, GLModel *&model, uint64_t &checkedAt);
    // The next getModel looks the model up again.
    void forgetModel() { _checkedAt = UINT64_MAX; }
    // The geometry items of the model found last.
    const std::vector<GLModel::Item *> &getGeometries() const { return _geometries; }
    // Colours every geometry of the model found last; null clears them.
    void tintGeometries(const float *rgba) const;

    // Draws the node's physics children under the matrix.
    static void drawPhysicsChildren(GLES2Node *node, GLES2Renderer *renderer, GLKMatrix4 matrix);

private:
    mutable GLModel *_model = nullptr;
    mutable uint64_t _checkedAt = UINT64_MAX;
    mutable std::vector<GLModel::Item *> _geometries;
};
