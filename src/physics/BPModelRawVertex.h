// A rigid body whose collision mesh and drawing use the copy of a model's
// triangles placed in the model's space (registered under the model path
// followed by "_vertex_raw").
#pragma once

#include "physics/BPRigidBody.h"

class BPModelRawVertex : public BPRigidBody {
public:
    // Textured: the model's first image becomes the node texture. The body
    // is made at once, so construction belongs on the GL thread.
    BPModelRawVertex(const char *modelPath, int32_t shapeType, bool textured, GLKVector3 position, GLKVector3 fitSize,
                     float mass);
    ~BPModelRawVertex() override;

    const char *getClassName() const override { return "BPModelRawVertex"; }
};
