// Program-wide registry of vertex buffers: shares buffers by name, knows which
// buffers are alive and defers their deletion to the world update on the
// drawing thread (ReleaseVertexBuffer queues, PurgeReleasedVertexBuffers
// deletes). The registries are guarded by one lock; it is never held while a
// buffer is filled, uploaded or deleted.
#pragma once

#include <cstdint>
#include <string>

class CGLESVertexBuffer;

class CGLESVertexBufferManager {
public:
    CGLESVertexBufferManager();
    virtual ~CGLESVertexBufferManager();

    static void CreateInstance();
    static CGLESVertexBuffer *CreateVertexBuffer(const std::string &name, int formatCode, bool keepVertexBufferMem,
                                                 int modifiable);
    static CGLESVertexBuffer *FindVertexBuffer(const std::string &name);
    static void RegisterNameVertexBuffer(const std::string &name, CGLESVertexBuffer *buffer);
    static bool SetupVertexBuffer(const std::string &name);
    static bool IsValidVertexBuffer(CGLESVertexBuffer *buffer);
    static void GenerateVBO(CGLESVertexBuffer *buffer);
    static void GenerateVBOFromVertexBufferMem(CGLESVertexBuffer *buffer);
    // Queues the named buffer for deletion. It stays registered, live and
    // findable until the next purge.
    static void ReleaseVertexBuffer(const std::string &name);
    static bool PurgeReleasedVertexBuffers();
    static void ReleaseAllVertexBuffers(bool deferred);

    // True while the pointer is a constructed, not yet destroyed buffer.
    static bool IsLiveVertexBuffer(const CGLESVertexBuffer *buffer);
    // The same for a buffer remembered with its liveness number: false for a
    // new buffer made at the address of a destroyed one.
    static bool IsLiveVertexBuffer(const CGLESVertexBuffer *buffer, int64_t liveId);
    // The liveness number of a live buffer (never reused in a run), or -1.
    static int64_t GetLiveVertexBufferId(const CGLESVertexBuffer *buffer);
    // Counts destroyed buffers: a buffer found while it had some value is still
    // live, and still the one registered under its names, while it keeps it.
    static uint64_t GetDestroyedGeneration();
    // Kept by every buffer's constructor and destructor.
    static void EnterLiveVertexBuffer(CGLESVertexBuffer *buffer);
    static void RemoveDestroyedVertexBuffer(CGLESVertexBuffer *buffer);

    virtual void registerNameVertexBuffer(const std::string &name, CGLESVertexBuffer *buffer);
    virtual CGLESVertexBuffer *createVertexBuffer(const std::string &name, int formatCode, bool keepVertexBufferMem,
                                                  int modifiable);
    virtual CGLESVertexBuffer *findVertexBuffer(const std::string &name);

private:
    static CGLESVertexBufferManager *GetInstance();
};
