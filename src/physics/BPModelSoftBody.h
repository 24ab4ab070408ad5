// A soft body whose mesh is a scaled, modifiable copy of a model's vertex
// buffer; it draws the model from the deforming copy.
#pragma once

#include "physics/BPModelLink.h"
#include "physics/BPSoftBody.h"

#include "formats/GLModel.h"

#include <cstdint>
#include <string>
#include <vector>

class BPModelSoftBody : public BPSoftBody {
public:
    // The model is fitted into fitSize when x > 0, y > 0 and z is not 0
    // (otherwise the fit size becomes (1, 1, 1)); the soft body is built at
    // the node's set-up in its world.
    BPModelSoftBody(const char *modelPath, GLKVector3 position, GLKVector3 fitSize, float mass, GLKQuaternion rotation);
    ~BPModelSoftBody() override;

    const char *getClassName() const override { return "BPModelSoftBody"; }

    static GLModel *getModelWithPath(const char *path);
    GLModel *getModel() const;
    // Stored only.
    void setDrawMode(uint8_t mode) { _drawMode = mode; }
    // Non-zero keeps the current material.
    void setDrawOption(uint8_t option) { _drawOption = option; }
    // Tints every geometry while drawing when a > 0.
    void setModelColor(float r, float g, float b, float a) { _modelColor = GLKVector4Make(r, g, b, a); }

    void drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 parentMatrix) override;
    void initWithCGLESVertexBuffer(CGLESVertexBuffer *buffer, int32_t mode, float mass, float scale) override;
    // Answers true without asking which thread this is.
    bool isOnGLThread() const override;
    virtual void drawModel(GLES2Renderer *renderer, bool wireframe, int drawOption, GLKMatrix4 parentMatrix);

    const std::string &getModelPath() const { return _modelPath; }
    GLKVector3 getFitSize() const { return _fitSize; }
    GLKVector4 getModelColor() const { return _modelColor; }
    uint8_t getDrawMode() const { return _drawMode; }
    uint8_t getDrawOption() const { return _drawOption; }

private:
    std::string _modelPath;
    GLKVector3 _fitSize = {{1.0f, 1.0f, 1.0f}};
    GLKVector4 _modelColor = {{0.0f, 0.0f, 0.0f, 0.0f}};
    uint8_t _drawMode = 0;
    uint8_t _drawOption = 0;
    BPModelLink _modelLink;
};
