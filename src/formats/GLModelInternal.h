// What the model's own files share: small text helpers and the walk over
// the scene's primitives.
#pragma once

#include "formats/GLModel.h"

#include <cstring>
#include <string>
#include <vector>

namespace GLModelText {

inline const char *orEmpty(const char *s) { return s ? s : ""; }

// A reference text without one leading '#'.
inline std::string stripHash(const char *text) {
    if (text == nullptr) return std::string();
    return std::string(text[0] == '#' ? text + 1 : text);
}

} // namespace GLModelText

template <typename Visit>
void GLModel::walkPrimitives(const Item *item, std::vector<Matrixf43> &stack, ReferenceWalk &walk, Visit &visit,
                             const Item *place) {
    if (item->getText() != nullptr) {
        if (const Item *target = walk.enter(this, item)) {
            // Inside a reference, the reference is the place until a node.
            walkPrimitives(target, stack, walk, visit, item);
            walk.leave();
        }
        return;
    }
    if (dynamic_cast<const Transform *>(item) != nullptr) {
        Matrixf43 m;
        if (auto *matrix = dynamic_cast<const Matrix *>(item))
            std::memcpy(m.m, matrix->columnMajor, sizeof m.m);
        else if (auto *translate = dynamic_cast<const Translate *>(item))
            m.setTranslation(translate->x, translate->y, translate->z);
        else if (auto *scale = dynamic_cast<const Scale *>(item))
            m.setScale(scale->x, scale->y, scale->z);
        else
            return; // rotations do not enter the bounds
        stack.back().multiply(m);
        return;
    }
    if (auto *primitive = dynamic_cast<const Primitive *>(item)) {
        visit(const_cast<Primitive *>(primitive), stack.back(), place);
        return;
    }
    bool node = dynamic_cast<const Node *>(item) != nullptr;
    if (node) stack.push_back(stack.empty() ? Matrixf43() : stack.back());
    for (const auto &child : item->getChildren())
        if (child) walkPrimitives(child.get(), stack, walk, visit, node ? item : place);
    if (node) stack.pop_back();
}
