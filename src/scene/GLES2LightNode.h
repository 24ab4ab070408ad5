// A light attached to a scene node. The node owns its lights, tells each its
// node when it is added and updates them every frame.
#pragma once

#include "GLES2.h"

#include <cstdint>

class GLES2Node;
class GLES2World;

class GLES2LightNode {
public:
    GLES2LightNode();
    virtual ~GLES2LightNode() = default;

    GLES2LightNode(const GLES2LightNode &) = delete;
    GLES2LightNode &operator=(const GLES2LightNode &) = delete;

    virtual const char *getClassName() const { return "GLES2LightNode"; }
    virtual int32_t getLightId() const { return _lightId; }
    virtual GLES2Node *getNode() const;
    virtual GLES2World *getWorld() const;
    // Stores the node when it is a live object; returns whether it was stored.
    virtual bool setNode(GLES2Node *node);
    // Pushes the light into the GL state's light of its id (ids 0 and up).
    virtual void update();
    virtual void getLightParameters(GLES2LightParameters &out) const { out = _parameters; }

private:
    GLES2Node *_node = nullptr;
    int32_t _lightId = -1;
    GLES2LightParameters _parameters;
};
