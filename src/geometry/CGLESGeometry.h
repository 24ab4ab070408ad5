// Base of every shared mesh primitive. A geometry is little more than a name:
// its vertices live in the CGLESVertexBuffer registered under the same name,
// and the geometry registry maps that name to the geometry. Callers build the
// shape's name from its parameters, look it up with findNameGeometry and
// construct the shape only when it is missing.
//
// Every concrete constructor stores its parameters, takes its name (given,
// built from its parameter key, or createUniqueName when unique), calls
// createVertexBuffer(name) and then registerNameGeometry(name, this).
//
// Deleting a geometry queues the vertex buffer of its name for deletion at the
// next purge, even when another geometry or node draws the same buffer by
// name. Shared shapes are therefore not deleted while the program runs.
#pragma once

#include "platform/GLKMath.h"

#include "core/CGLESKeptVertexBuffer.h"
#include "core/CGLESVertexBuffer.h"

#include <string>

class CGLESGeometry {
public:
    virtual void draw();
    virtual void drawWireframe();
    virtual void restoreVertexBuffer();
    virtual ~CGLESGeometry();
    virtual void createUniqueName(std::string *out);
    virtual bool createVertexBuffer(const char *name);
    virtual void setupVertexBuffer(CGLESVertexBuffer *buffer) = 0;
    virtual void releaseVertexBuffer();
    virtual CGLESVertexBuffer *getVertexBuffer() const;

    CGLESGeometry(const CGLESGeometry &) = delete;
    CGLESGeometry &operator=(const CGLESGeometry &) = delete;

    static CGLESGeometry *findNameGeometry(const std::string &name);
    static bool registerNameGeometry(const std::string &name, CGLESGeometry *geometry);
    static bool unregisterNameGeometry(CGLESGeometry *geometry);
    static bool isLiveGeometry(const void *pointer);
    // The same for a geometry remembered with its liveness number: false for
    // a new geometry made at the address of a destroyed one.
    static bool isLiveGeometry(const void *pointer, int64_t liveId);
    // The liveness number of a live geometry (never reused in a run), or -1.
    static int64_t getLiveGeometryId(const void *pointer);
    // How many geometries have been destroyed so far: a caller that keeps a
    // geometry pointer may trust it while this count has not changed.
    static uint64_t getDestroyedCount();
    static void destroyAllGeometry();
    // v = q * (v, 0) * q^-1; q need not be of unit length.
    static void rotateVectorByQuaternion(GLKVector3 *v, GLKQuaternion q);
    static void rotateVectorByQuaternion(float v[3], const float q[4]);
    static std::string makePositionKey(const float position[3]);
    static std::string makePositionKey(GLKVector3 position);
    template <class Record> static bool lessByFirstFloat(const Record &a, const Record &b) { return a[0] < b[0]; }

    const char *getName() const { return _name.c_str(); }
    CGLESVertexBuffer *findVertexBuffer() const;
    bool isUnique() const { return _unique; }
    GLKVector2 getTextureScale() const { return _textureScale; }

protected:
    CGLESGeometry(bool unique, GLKVector2 textureScale);

    // printf into a name.
    static std::string makeName(const char *format, ...) __attribute__((format(printf, 1, 2)));
    // The name of a shape built by a standard constructor: its parameter key,
    // or a unique name when unique is set.
    std::string standardName(const std::string &key);
    // The last steps of every concrete constructor: createVertexBuffer(name),
    // then registerNameGeometry(name, this), whose refusal is ignored. A null
    // name gets neither buffer nor registration.
    void finishConstruction(const char *name);
    void finishConstruction(const std::string &name) { finishConstruction(name.c_str()); }

    // Opens the range, runs the generator and closes the range. Nothing for a
    // null buffer; when the range is refused (one is open, or the name is
    // taken) nothing is added and the range is left alone.
    template <class Generator>
    static void fillRange(CGLESVertexBuffer *buffer, const char *rangeName, int mode, Generator generate) {
        if (buffer == nullptr) return;
        if (!buffer->beginRange(rangeName, mode)) return;
        generate();
        buffer->endRange();
    }

    // The class-wide default instance of a shape: kept while it is alive and
    // its buffer exists, otherwise (re)built by make().
    template <class Shape, class Make> static Shape *standardInstance(Shape *&slot, Make make) {
        if (slot != nullptr && !isLiveGeometry(slot)) slot = nullptr;
        if (slot != nullptr) {
            if (slot->getVertexBuffer() != nullptr) return slot;
            Shape *stale = slot;
            slot = nullptr;
            delete stale;
        }
        slot = make();
        return slot;
    }

    std::string _name;
    bool _unique = false;
    GLKVector2 _textureScale;

private:
    // The buffer of the name, kept with its liveness id so that drawing does
    // not look it up by name; forgotten whenever the name is given up.
    mutable CGLESKeptVertexBuffer _keptBuffer;
};
