// A light attached to a scene node: a point, spot or directional light with
// the GL state's light record. Every light takes the lowest free id from a
// program-wide registry; lights 0 to 3 feed the four GL lights, lights above 0
// are drawn as light volumes by the deferred-lighting pass. Light 0 is the
// scene's main light, which the lighting panel reads and changes through the
// static main-light functions.
#pragma once

#include "core/GLES2.h"
#include "platform/GLKMath.h"

#include <cstdint>
#include <string>

class GLES2Node;
class GLES2World;
class GLES2Renderer;
class GLES2Shader;
class CGLESVertexBuffer;

class GLES2LightNode {
public:
    // A light with the default record on no node.
    GLES2LightNode();
    GLES2LightNode(GLES2Node *node, const GLES2LightParameters &parameters);
    virtual ~GLES2LightNode();

    GLES2LightNode(const GLES2LightNode &) = delete;
    GLES2LightNode &operator=(const GLES2LightNode &) = delete;

    virtual const char *getClassName() const { return "GLES2LightNode"; }
    // 0 point, 1 spot, 2 directional.
    virtual int getLightType() const;
    virtual int32_t getLightId() const { return _lightId; }
    virtual GLKVector3 getPosition() const { return getWorldPosition(); }
    virtual GLKVector3 getWorldOffset() const;
    virtual GLKVector3 getDiffuse() const;
    virtual GLKVector3 getAmbient() const;
    // The name the occlusion filter reads the ambient colour by.
    GLKVector3 getAmbientColor() const { return getAmbient(); }
    virtual float getAttenuationDistance() const;
    virtual void setPosition(float x, float y, float z);
    virtual void setDiffuse(float r, float g, float b);
    virtual void setAmbient(float r, float g, float b);
    virtual GLKVector3 getNodePosition() const;
    virtual GLKQuaternion getNodeRotation() const;
    virtual GLES2Node *getNode() const;
    virtual GLES2World *getWorld() const;
    virtual void drawMarkerAndDebug(GLES2Renderer *renderer);
    virtual void drawMarker(GLES2Renderer *renderer);
    virtual void drawDebug(GLES2Renderer *renderer);
    virtual void drawLightVolume(GLES2Renderer *renderer, GLES2Shader *shader);
    virtual void drawLight(GLES2Renderer *renderer, bool debug, bool volume, bool marker, GLES2Shader *shader);
    virtual void drawDebugGeometry();
    virtual void drawVolumeGeometry(GLES2Renderer *renderer, bool cameraInside);
    // Pushes the light into the GL light of its id. Off the GL thread the
    // values only wait in the light; the next update on the GL thread sends them.
    virtual void update();
    virtual void getLightParameters(GLES2LightParameters &out) const;
    virtual GLKVector3 getWorldPosition() const;
    virtual void setLightFlag(bool flag) { _lightFlag = flag; }
    void setFlag(uint8_t value) { setLightFlag(value != 0); }
    // Stores the node when it is a live object; returns whether it was stored.
    virtual bool setNode(GLES2Node *node);
    virtual float getDefaultFactor() const { return 1.0f; }
    virtual int getVolumeDivisions() const { return 12; }
    virtual float getVolumeRadius() const { return 4.0f * getAttenuationDistance(); }
    virtual int getSpotSegments() const { return 32; }
    virtual float getSpotRadius() const;
    virtual float getSpotLength() const { return getAttenuationDistance(); }
    virtual GLKMatrix4 getSpotMatrix() const;
    virtual void createLightVolumeName(std::string &out) const;
    virtual void createDebugVertexBufferName(std::string &out) const;
    virtual CGLESVertexBuffer *getVolumeVertexBuffer();
    virtual CGLESVertexBuffer *getDebugVertexBuffer();

    bool getLightFlag() const { return _lightFlag; }
    const std::string &getVolumeName() const { return _volumeName; }
    const std::string &getDebugName() const { return _debugName; }
    const GLES2LightParameters &getParameters() const { return _parameters; }

    static void getDefaultLightParameters(GLES2LightParameters &out);
    static float calcAttenuationDistance(float linear, float quadratic);

    static GLES2LightNode *createPointLight(GLES2Node *node, int unused, GLKVector3 position, GLKVector3 colour,
                                            GLKVector3 diffuse, GLKVector3 ambient, float distance);
    static GLES2LightNode *createSpotLight(GLES2Node *node, int unused, GLKVector3 position, GLKVector3 colour,
                                           GLKVector3 diffuse, GLKVector3 ambient, GLKVector3 direction, float distance,
                                           float cutoff, float exponent);
    static GLES2LightNode *createDirectionalLight(GLES2Node *node, int unused, GLKVector3 position, GLKVector3 colour,
                                                  GLKVector3 diffuse, GLKVector3 ambient, GLKVector3 direction);

    static GLES2LightNode *getLightById(int32_t lightId);
    static int getLightCount();

    // The main light (light 0); kinds 0-2 position across the world, 3 diffuse, 4 ambient.
    static float getMainLightParameter(int kind);
    static void setMainLightParameter(int kind, float value);
    static bool isMainLightDimmed();
    static void setMainLightDimmed(bool dimmed);

    static void drawAllLights(GLES2Renderer *renderer, bool debug, bool volume, bool marker, GLES2Shader *shader);
    static void applyLightsToShader(GLES2Renderer *renderer, GLES2Shader *shader);
    static void drawAllLightDebug(GLES2Renderer *renderer);
    static void drawLightMarkers(GLES2Renderer *renderer);

    // Sends to the GL state the lights switched off while off the GL thread.
    // Runs on the GL thread (the world update calls it); elsewhere it does nothing.
    static void uploadPendingLightResets();

    static float normalizeValue(float value, float min, float max) { return (value - min) / (max - min); }
    static float denormalizeValue(float value, float min, float max) { return value * (max - min) + min; }

protected:
    void registerLight();
    void unregisterLight();
    static int32_t findFreeLightId();

private:
    static GLES2LightParameters makeRecord(GLKVector3 position, float w, GLKVector3 diffuse, GLKVector3 ambient);

    // The node may go first: trusted only while its address carries this id.
    GLES2Node *_node = nullptr;
    int64_t _nodeId = 0;
    int32_t _lightId = -1;
    GLES2LightParameters _parameters;
    std::string _volumeName;
    std::string _debugName;
    bool _lightFlag = false;
};
