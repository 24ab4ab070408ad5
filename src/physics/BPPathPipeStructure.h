// A node that stands along or under a path pipe (piers, girders) and is drawn
// from geometry built over time intervals of that pipe. A subclass fills each
// interval with vertices; the structure takes itself out once its pipe is gone.
// It has no physics body of its own.
#pragma once

#include "physics/BPRigidBody.h"

#include <memory>
#include <vector>

class BPPathPipe;
class CGLESVertexBuffer;

class BPPathPipeStructure : public BPRigidBody {
public:
    explicit BPPathPipeStructure(BPPathPipe *pipe);
    ~BPPathPipeStructure() override;

    const char *getClassName() const override { return "BPPathPipeStructure"; }

    using BPRigidBody::update;
    // After the body's update: a structure whose pipe died leaves its world
    // (queued), or deletes itself outside one. Nothing of it is touched after.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    // Builds the geometry; no physics.
    void setupOnGLThread() override;

    virtual void buildStructureGeometry();
    // The triangles of one interval of the pipe, into the open range.
    virtual void addStructureVertices(CGLESVertexBuffer *buffer, float startTime, float endTime) = 0;
    // Pairs of (start, end) pipe times; (0, end time) unless a subclass says
    // otherwise. Kept after the first call.
    virtual void getStructureTimes(std::vector<float> &out);
    virtual float getStructureParameter() const { return 0.0f; }

    // The pipe while it is live; a dead one is forgotten.
    BPPathPipe *getPathPipe();
    float getPipeEndTime() const { return _pipe_end_time; }
    float getPipeLength() const { return _pipe_length; }

protected:
    // The intervals once known; a subclass may fill them in its own way.
    std::unique_ptr<std::vector<float>> _structure_times;

private:
    BPPathPipe *_path_pipe = nullptr;
    float _pipe_end_time = 0.0f;
    float _pipe_length = 0.0f;
};
