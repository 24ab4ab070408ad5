// A behaviour hung on a node and run with the node's update at a fixed
// interval. Subclasses do their work when the interval has been exceeded.
#pragma once

class GLES2Node;

class GLES2NodeAttachment {
public:
    GLES2NodeAttachment() = default;
    virtual ~GLES2NodeAttachment() = default;

    // Accumulates the time step; returns true (and restarts from zero) when
    // the accumulated time exceeded the interval.
    virtual bool update(GLES2Node *node, float timeStep);
    virtual void setEnabled(bool flag) { _enabled = flag; }
    virtual bool isEnabled() const { return _enabled; }
    virtual void setNode(GLES2Node *node) { _node = node; }

    GLES2Node *getNode() const { return _node; }
    void setInterval(float seconds) { _interval = seconds; }
    float getInterval() const { return _interval; }
    float getAccumulator() const { return _accumulator; }

protected:
    // Runs the tick of update. True when the tick fired; elapsed then holds
    // the time accumulated since the previous tick (this step included).
    bool tick(GLES2Node *node, float timeStep, float *elapsed);
    // A node that is given and live, with the attachment enabled.
    bool canAct(const GLES2Node *node) const;

    GLES2Node *_node = nullptr;
    bool _enabled = true;
    float _interval = 1.0f / 60.0f;
    float _accumulator = 0.0f;
};
