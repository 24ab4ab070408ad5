// The rag doll dressed with model files: any body part may be drawn by a
// model (one path per part index, optionally with a texture of its own), and
// any part's size may be overridden, which reshapes the whole figure. The
// physics stays that of the box doll.
#pragma once

#include "toys/BPBlockRagDoll.h"

#include <cstdint>
#include <map>
#include <string>

class GLModel;

class BPBlockModelRagDoll : public BPBlockRagDoll {
public:
    // A body part that draws its model stretched to fill its box; without a
    // model it draws as the box.
    class ModelBodyPartBlock : public BPBlockRagDoll::BodyPartBlock {
    public:
        ModelBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                           GLKVector2 extraParameters);
        ~ModelBodyPartBlock() override = default;

        const char *getClassName() const override { return "ModelBodyPartBlock"; }
        void setColorRGB(float r, float g, float b) override { setColor(r, g, b, 1.0f); }
        void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

        // Null while the part draws as a box.
        virtual const char *getModelPath() const { return _modelPath.empty() ? nullptr : _modelPath.c_str(); }
        // A path naming no file empties the path.
        virtual void setModelPath(const char *path);

        GLKVector3 getModelBoxCentre() const { return _boxCentre; }
        GLKVector3 getModelBoxSize() const { return _boxSize; }
        // The scale that stretches the model box over the part's box (after
        // the turn of a Z-up model); an axis without extent keeps scale 1.
        GLKVector3 getModelScale(bool upAxisZ) const;

    private:
        std::string _modelPath;
        // The model of the path, found once (see BPModelLink::findCachedModel).
        GLModel *_model = nullptr;
        uint64_t _modelCheckedAt = UINT64_MAX;
        GLKVector3 _boxCentre = {{0.0f, 0.0f, 0.0f}};
        GLKVector3 _boxSize = {{0.0f, 0.0f, 0.0f}};
    };

    explicit BPBlockModelRagDoll(GLKVector3 position);
    BPBlockModelRagDoll(bool withStand, int16_t collisionGroup, int16_t collisionMask,
                        const std::map<int32_t, std::string> &modelPaths, RagDollStand *stand, GLKVector3 position,
                        GLKVector3 size, GLKVector3 clothColour, float jointParameter);
    ~BPBlockModelRagDoll() override = default;

    const char *getClassName() const override { return "BPBlockModelRagDoll"; }

    GLKVector3 getPartSize(int32_t index) const override;
    BPNode *createBodyPart(int32_t index, GLKVector3 position) override;
    BPNode *newBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour,
                             float mass) override;

    virtual void setPartSizeOverride(int32_t index, GLKVector3 size);
    virtual void setPartModelPath(int32_t index, const char *path);
    virtual void setPartTextureName(int32_t index, const char *name);

    // The entry, or null.
    const char *getPartModelPath(int32_t index) const;

private:
    std::map<int32_t, std::string> _modelPaths;
    std::map<int32_t, std::string> _textureNames;
    std::map<int32_t, GLKVector3> _sizeOverrides;
};
