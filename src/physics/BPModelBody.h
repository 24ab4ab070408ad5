// A rigid body whose look, size and collision shape come from a model file.
// The model is shared through the model cache; the body can fit it to a size,
// rest it on the ground at its position, draw it normally, tinted or as
// wireframe, draw one geometry item of it, turn the model's lights into light
// nodes and answer item bounds. Models whose up axis is Z are turned upright.
#pragma once

#include "physics/BPModelLink.h"
#include "physics/BPRigidBody.h"

#include "formats/GLModel.h"

#include <cstdint>
#include <string>
#include <vector>

class BPModelBody : public BPRigidBody {
public:
    // The bounds of one geometry item: size, centre, corners and the
    // geometry's matrix (column-major; identity when there is none).
    struct ItemBounds {
        GLKVector3 size = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 center = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 min = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 max = {{0.0f, 0.0f, 0.0f}};
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    };

    // The quarter turn about -X that stands a Z-up model upright.
    static constexpr GLKQuaternion kZUpRotation = {{-0.70710677f, 0.0f, 0.0f, 0.70710677f}};

    // modelPath may be null. Mass 0 makes a static body; -1 is replaced by a
    // mass computed from the size when the body is made. The model is fitted
    // into fitSize at set-up when x > 0, y > 0 and z is not 0.
    BPModelBody(const char *modelPath, int32_t shapeType, GLKVector3 position, GLKVector3 fitSize, float mass);
    ~BPModelBody() override;

    const char *getClassName() const override { return "BPModelBody"; }

    // The cached model of the path, loaded on first use (GL thread).
    static GLModel *getModelWithPath(const char *path);

    virtual void drawModel(GLES2Renderer *renderer, int drawMode, int drawOption, GLKMatrix4 parentMatrix);
    // Tints every geometry while drawing when a > 0; also the node colour.
    virtual void setModelColor(float r, float g, float b, float a);
    virtual GLModel *getModel() const;
    virtual bool isModelZUp() const;
    // 0 normal; any other value draws wireframe.
    virtual void setDrawMode(uint8_t mode) { _drawMode = mode; }
    // Non-zero keeps the node's own material and texture.
    virtual void setDrawOption(uint8_t option) { _drawOption = option; }
    virtual int32_t getModelItemIndex() const { return _itemIndex; }
    // False while the body stands for the whole model.
    virtual bool getSelectedItemBounds(ItemBounds *out) const;
    // The geometry item at the item index, or null.
    virtual GLModel::Item *getModelItem() const;
    // Zero (and false) without a model or bounds.
    virtual bool getModelBoundingBox(GLKVector3 *centre, GLKVector3 *size) const;
    virtual void addDefaultModelLights();
    virtual bool getItemBounds(const GLModel::Item *item, ItemBounds *out) const;
    virtual bool getModelItemBounds(GLModel *model, ItemBounds *out) const;
    virtual void collectItemBounds(GLModel *model, std::vector<ItemBounds> &out) const;
    // Twelve colours, index taken modulo 12; nothing for a null out.
    virtual void getDebugColor(int index, float *rgba) const;
    // Places the node at the model's (or item's) centre at scale 1 and turns
    // a Z-up model upright; builds the model's GL objects when missing.
    virtual void prepareModel();
    // Light nodes for the model's point and spot lights, placed relative to
    // the model's bounds centre; colour null takes each light's own colour.
    virtual void addModelLights(const GLKVector3 *colour, float distance);

    // T(position) x R x S x T(-bounds centre): the model's centre sits at the
    // node's position.
    GLKMatrix4 getModelMatrix(bool withTranslation = true) const override;
    GLKVector3 getXAxis() const override;
    GLKVector3 getYAxis() const override;
    GLKVector3 getZAxis() const override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWireframe(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    GLES2RendererCameraPosition getCameraLookAt(const GLES2Renderer *renderer) const override;
    void setColorRGB(float r, float g, float b) override;
    // Scales by (1 + factor) and keeps the bottom where it was (at 0 when it
    // was below the ground).
    void scaleBy(float factor) override;
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override;
    bool getBoundingSphere(GLKVector3 *centre, float *radius) const override;
    // The model's box scaled about its centre, that centre at the node's
    // position (where the model is drawn), not turned with the node.
    bool getScaledBoundingBox(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent = nullptr) const override;
    void setupOnGLThread() override;
    void setupPhysics() override;

    const std::string &getModelPath() const { return _modelPath; }
    GLKVector3 getFitSize() const { return _fitSize; }
    // Takes effect at set-up.
    void setFitSize(GLKVector3 size) { _fitSize = size; }
    GLKVector4 getModelColor() const { return _modelColor; }
    uint8_t getDrawMode() const { return _drawMode; }
    uint8_t getDrawOption() const { return _drawOption; }

protected:
    // A new model file for the next set-up; the model of the old path is let go.
    void setModelPath(const std::string &path) {
        _modelPath = path;
        _modelLink.forgetModel();
    }
    // The cached model of the path, looked up again only after a model has
    // left the cache since the last lookup (a failed lookup is kept as well).
    static GLModel *findCachedModel(const std::string &path, GLModel *&model, uint64_t &checkedAt);
    // The height used for resting and scaling: the y extent of the world
    // bounds, the z extent for a Z-up model.
    float getRestingHeight() const;
    // The node rotation followed by the quarter turn that takes a Z-up
    // model's upright correction away.
    GLKQuaternion getAxisRotation() const;

private:
    std::string _modelPath;
    GLKVector3 _fitSize;
    GLKVector4 _modelColor = {{0.0f, 0.0f, 0.0f, 0.0f}};
    bool _zUp = false;
    int32_t _itemIndex = -1;
    uint8_t _drawMode = 0;
    uint8_t _drawOption = 0;
    BPModelLink _modelLink;
};
