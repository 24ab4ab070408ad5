// The engine's shader program: knows the engine's uniform names and writes the
// emulated GL state into them. Registers itself with the shader manager.
#pragma once

#include "core/CGLESShader.h"
#include "core/GLES2.h"

// Writes engine state into the uniforms of one shader program, through a table of locations
// indexed by the Uniform enumeration. The public setters take matrices, lights, materials and
// other values, while the private senders take an enumerator in place of a name, so the table
// spares a string lookup at each call. OpenGL ES locations hold for one link of one program, so
// the table has to follow every new link. The uniform values themselves live in the program object
// and do not carry over to another shader.
class GLES2Shader : public CGLESShader {
public:
    // The manager's buildShader stores the new pointer nowhere itself, so it relies on the
    // registration made during construction, with shaderId as the key.
    GLES2Shader(GLES2ShaderId shaderId, const char *name);
    // The manager drops a shader by deleting it and counts on this destructor to unregister it;
    // otherwise its tables would keep a dangling pointer.
    ~GLES2Shader() override;

    // The 43 uniform names of the engine, in their fixed order.
    static const char *const UniformNames[43];

    bool loadProgramWithVertexLayout(const char *vertexPath, const char *fragmentPath);

    virtual void setFrameBufferSize(float width, float height);
    virtual void setModelviewProjectionMatrix(const GLKMatrix4 &matrix);
    virtual void setProjectionMatrix(const GLKMatrix4 &matrix);
    virtual void setViewMatrix(const GLKMatrix4 &matrix);
    virtual void setModelMatrix(const GLKMatrix4 &matrix);
    virtual void setModelviewMatrix(const GLKMatrix4 &matrix);
    virtual void setTransposeInvertModelMatrix(const GLKMatrix4 &matrix);
    virtual void setTransposeInvertModelViewMatrix(const GLKMatrix4 &matrix);
    virtual void setTransposeInvertViewMatrix(const GLKMatrix4 &matrix);
    virtual void setTextureMatrix(const GLKMatrix4 &matrix);
    virtual void setTextureNormalMatrix(const GLKMatrix4 &matrix);
    virtual void setTextureRGBPositionMatrix(const GLKMatrix4 &matrix);
    virtual void setCameraEyePos(float x, float y, float z);
    virtual void setZFar(float zFar);
    virtual void setColor(float r, float g, float b, float a);
    virtual void setDepthColorZFar(float zFar);
    virtual void setClipDistanceEnableCount(int count);
    // The location table has room for six planes, so index runs from 0 to 5.
    virtual void setClipDistancePlane(int index, float a, float b, float c, float d);
    virtual void setTextureUnit(int unit);
    // The location table has room for four lights, so index runs from 0 to 3.
    virtual void setLightParams(int index, const GLES2LightParameters &light);
    virtual void setLightParamsByName(const char *prefix, const GLES2LightParameters &light);
    virtual void setLightCount(int count);
    virtual void setMaterialParam(const GLES2MaterialParameters &material);
    virtual void setMaterialEmission(float r, float g, float b, float a);
    virtual void setMaterialAmbient(float r, float g, float b, float a);
    virtual void setMaterialDiffuse(float r, float g, float b, float a);
    virtual void setMaterialSpecular(float r, float g, float b, float a);
    virtual void setMaterialShininess(float shininess);
    virtual void setShadowTexture(int unit);
    virtual void setShadowTextureExt(int unit);
    virtual void setShadowMatrix(const GLKMatrix4 &matrix);
    // The 4 is not enforced by the compiler, because an array parameter is really a pointer; the
    // caller must supply four ints.
    virtual void setGBufferTextureArray(const int units[4]);
    virtual void setGBufferViewMatrix(const GLKMatrix4 &matrix);
    virtual void setGBufferProjectionMatrix(const GLKMatrix4 &matrix);
    virtual void setGBufferProjectionViewMatrix(const GLKMatrix4 &matrix);
    virtual void setGBufferTransposeInvertViewMatrix(const GLKMatrix4 &matrix);
    virtual void setGBufferZNearZFar(float zNear, float zFar);
    virtual void setEnableCapArray(int count, const int *values);
    virtual void setIntnumArray(int count, const int *values);
    virtual void setEnableMaterialEmission(bool enable);
    virtual void setDistantViewTransparent(float v0, float v1, float v2, float v3);
    virtual void setMultiTextureHeightBoundary(float v0, float v1, float v2, float v3);
    virtual void setEditMarker(float x, float y, float z, float r, float g, float b, float a, float radius,
                               float lineWidth);
    virtual void setFillColor(float r, float g, float b, float a);

    // The engine uniforms whose locations are found once, when the program is linked.
    enum Uniform {
        // The names of UniformNames, in their order.
        UniformFrameBufferSize,
        // Each value is also an index into UniformNames: this one is 1, so UniformNames[1] must be
        // its name. A new name has to go into both lists at the same place.
        UniformModelviewProjectionMatrix,
        UniformProjectionMatrix,
        UniformModelviewMatrix,
        UniformViewMatrix,
        UniformModelMatrix,
        UniformTransposeInvertModelViewMatrix,
        UniformTransposeInvertModelMatrix,
        UniformTransposeInvertViewMatrix,
        UniformTextureMatrix,
        UniformTextureNormalMatrix,
        UniformTextureRGBPositionMatrix,
        UniformTextureUnitArray,
        UniformShadowMatrix,
        UniformShadowTexture,
        UniformShadowTextureExt,
        UniformCameraEyePos,
        UniformZFar,
        UniformColor,
        UniformFillColor,
        UniformDepthColorZFar,
        UniformClipDistanceEnableCount,
        UniformClipDistancePlaneArray,
        UniformLightParamsArray,
        UniformLightCount,
        UniformMaterialParam,
        UniformGBufferTextureArray,
        UniformGBufferViewMatrix,
        UniformGBufferProjectionMatrix,
        UniformGBufferProjectionViewMatrix,
        UniformGBufferTransposeInvertViewMatrix,
        UniformGBufferZNear,
        UniformGBufferZFar,
        UniformGBufferWorldCoordinate,
        UniformEnableCapArray,
        UniformIntnumArray,
        UniformEnableMaterialEmission,
        UniformDistantViewTransparent,
        UniformMultiTextureHeightBoundary,
        UniformEditMarkerPos,
        UniformEditMarkerColor,
        UniformEditMarkerRadius,
        // Index 42, the last with an entry in UniformNames; the enumerators below index only
        // _locations.
        UniformEditMarkerLineWidth,
        // The members and elements that are sent one by one.
        UniformMaterialEmission,
        UniformMaterialAmbient,
        UniformMaterialDiffuse,
        UniformMaterialSpecular,
        UniformMaterialShininess,
        UniformTextureUnit0,                                 // 8 samplers
        // The jump leaves unnamed slots for the array elements: UniformTextureUnit0 is 48, so the
        // planes take 56 to 61.
        UniformClipDistancePlane0 = UniformTextureUnit0 + 8, // 6 planes
        UniformLight0 = UniformClipDistancePlane0 + 6,       // 4 lights of LightMemberCount members
        // A count, not a uniform. Its value 11 equals that of UniformTextureRGBPositionMatrix, so
        // it must not be used as an index.
        LightMemberCount = 11,
        // Needs its explicit value, since it would otherwise follow LightMemberCount as 12. The
        // lights start at 62, so the total is 62 + 4 * 11 = 106.
        UniformCount = UniformLight0 + 4 * LightMemberCount
    };

    // Whether the program has this uniform (an active one).
    bool hasUniform(Uniform uniform) const { return _locations[uniform] >= 0; }
    // A location of -1 means that the program has no such active uniform, while 0 is a valid
    // location. The index is not range checked.
    GLint getLocation(Uniform uniform) const { return _locations[uniform]; }

protected:
    void programChanged() override;

private:
    void sendMatrix(Uniform uniform, const GLKMatrix4 &matrix);
    void sendVector4(Uniform uniform, float x, float y, float z, float w);
    void sendInt(Uniform uniform, int value);
    void sendFloat(Uniform uniform, float value);

    GLint _locations[UniformCount];
};
