// A node group of model bodies made for the geometries of one model: one
// body for every geometry with bounds, each standing for the whole model,
// and in mode 2 one static body of the whole model before them.
#pragma once

#include "physics/BPNodeGroup.h"

#include "formats/GLModel.h"

#include <cstdint>
#include <string>

class BPModelGeometryBody : public BPNodeGroup {
public:
    // The model is read through the model cache (GL thread).
    BPModelGeometryBody(const char *modelPath, int32_t shapeType, int32_t mode, GLKVector3 position, GLKVector3 size,
                        float mass);
    ~BPModelGeometryBody() override;

    const char *getClassName() const override { return "BPModelGeometryBody"; }

    // The bounds of the geometry whose "id" attribute is the text, or null.
    // Every geometry's attributes are dumped on the way.
    const GLModel::Box *findGeometryBounds(const char *id) const;

    const std::string &getModelPath() const { return _modelPath; }
    int32_t getMode() const { return _mode; }

private:
    std::string _modelPath;
    int32_t _mode;
};
