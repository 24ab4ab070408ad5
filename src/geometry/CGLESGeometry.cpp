/*
 * Ties geometries to vertex buffers by name and keeps two process-wide records: a locked map from
 * name to geometry, and the registry of live objects. Construction enters the live registry first,
 * then finishConstruction finds or builds the buffer and registers the name. Drawing goes from the
 * name through the kept buffer. Destruction undoes the records before it releases the buffer, so a
 * lookup cannot return a geometry that is already gone.
 */
#include "geometry/CGLESGeometry.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "core/CPthreadMutex.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Shared by all geometries and reached only through Locked. One name maps to one geometry, but one
// geometry may stand under several names.
struct Registry {
    std::map<std::string, CGLESGeometry *> names;
    int64_t uniqueCounter = 0;
};

// Holds the registry lock for a scope.
using Locked = CPthreadMutexGuarded<Registry>::Locked;
using LiveGeometries = CLiveRegistry<CGLESGeometry>;

std::atomic<uint64_t> destroyedGeometryCount{0};

} // namespace

CGLESGeometry::CGLESGeometry(bool unique, GLKVector2 textureScale) : _unique(unique), _textureScale(textureScale) {
    LiveGeometries::shared().enter(this);
}

CGLESGeometry::~CGLESGeometry() {
    // Leaves the live registry before the count goes up: a reader that sees the new count through
    // the acquire load also sees that this geometry is no longer live.
    LiveGeometries::shared().remove(this);
    destroyedGeometryCount.fetch_add(1, std::memory_order_release);
    // Every name it was registered under goes, so no entry is left pointing
    // at a deleted geometry.
    while (unregisterNameGeometry(this)) {}
    // Queues the buffer of the name for deletion at the next purge, even when
    // another geometry or node still draws it by the same name.
    CGLESGeometry::releaseVertexBuffer();
}

void CGLESGeometry::draw() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->draw(GL_TRIANGLES);
}

void CGLESGeometry::drawWireframe() {
    CGLESVertexBuffer *buffer = getVertexBuffer();
    if (buffer != nullptr) buffer->drawWireframe();
}

void CGLESGeometry::restoreVertexBuffer() {
    if (_name.empty()) return;
    // createVertexBuffer may replace _name with the name the buffer reports, so the copy keeps the
    // requested name for the registration below.
    const std::string name = _name;
    CGLESVertexBufferManager::ReleaseVertexBuffer(name);
    // A queued buffer stays live until the purge.
    if (CGLESVertexBufferManager::FindVertexBuffer(name) != nullptr) return;
    createVertexBuffer(name.c_str());
    registerNameGeometry(name, this);
}

void CGLESGeometry::createUniqueName(std::string *out) {
    if (out == nullptr) return;
    int64_t counter = 0;
    {
        Locked r;
        // The counter alone makes the name unique, which is why it is taken under the lock; the
        // random suffix may repeat.
        counter = r->uniqueCounter++;
    }
    char text[128];
    std::snprintf(text, sizeof text, "CGLESGeometry_Unique_%ld_%ld", static_cast<long>(counter),
                  static_cast<long>(std::rand() % 1000));
    *out = text;
}

// Returns false for a null name and also when a buffer of that name exists. In the second case the
// geometry has still taken the name and draws the shared buffer, so false is not a failure.
bool CGLESGeometry::createVertexBuffer(const char *name) {
    if (name == nullptr) return false;
    // The kept buffer belongs to the old name and must go before the name changes.
    _keptBuffer.forget();
    _name = name;
    if (CGLESVertexBufferManager::FindVertexBuffer(_name) != nullptr) return false;
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(_name, CGLESVertexBuffer::FORMAT_CODE, true, _unique ? 1 : 0);
    if (buffer == nullptr) return true;
    if (!CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        setupVertexBuffer(buffer);
        _name = buffer->getName();
    }
    if (!CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        CGLESVertexBufferManager::SetupVertexBuffer(_name);
    }
    return true;
}

void CGLESGeometry::releaseVertexBuffer() {
    if (_name.empty()) return;
    CGLESVertexBufferManager::ReleaseVertexBuffer(_name);
    // The release needs the name, so it is cleared afterwards; a second call then does nothing.
    // The entry in the name registry stays.
    _name.clear();
    _keptBuffer.forget();
}

CGLESVertexBuffer *CGLESGeometry::getVertexBuffer() const {
    if (_name.empty()) return nullptr;
    return _keptBuffer.find(_name);
}

CGLESVertexBuffer *CGLESGeometry::findVertexBuffer() const { return getVertexBuffer(); }

CGLESGeometry *CGLESGeometry::findNameGeometry(const std::string &name) {
    Locked r;
    auto it = r->names.find(name);
    return it == r->names.end() ? nullptr : it->second;
}

// The first geometry to take a name keeps it. Registering the same pair again returns false
// silently; another geometry under the name returns false with a message, printed after the lock
// is released.
bool CGLESGeometry::registerNameGeometry(const std::string &name, CGLESGeometry *geometry) {
    if (geometry == nullptr) return false;
    {
        Locked r;
        auto it = r->names.find(name);
        if (it == r->names.end()) {
            r->names.emplace(name, geometry);
            return true;
        }
        if (it->second == geometry) return false;
    }
    CMisc::Print("CGLESGeometry::registerNameGeometry Error[%s]\n", name.c_str());
    return false;
}

// Removes one entry per call, so the destructor repeats it until it returns false.
bool CGLESGeometry::unregisterNameGeometry(CGLESGeometry *geometry) {
    Locked r;
    for (auto it = r->names.begin(); it != r->names.end(); ++it) {
        if (it->second == geometry) {
            r->names.erase(it);
            return true;
        }
    }
    return false;
}

bool CGLESGeometry::isLiveGeometry(const void *pointer) { return LiveGeometries::shared().contains(pointer); }

bool CGLESGeometry::isLiveGeometry(const void *pointer, int64_t liveId) {
    return LiveGeometries::shared().contains(pointer, liveId);
}

int64_t CGLESGeometry::getLiveGeometryId(const void *pointer) { return LiveGeometries::shared().idOf(pointer); }

uint64_t CGLESGeometry::getDestroyedCount() { return destroyedGeometryCount.load(std::memory_order_acquire); }

// The pointers are copied under the lock and deleted outside it, because each destructor takes the
// same lock and erases from the map being read. Geometries without a registered name are not
// reached.
void CGLESGeometry::destroyAllGeometry() {
    std::vector<CGLESGeometry *> all;
    {
        Locked r;
        for (const auto &entry : r->names) all.push_back(entry.second);
    }
    // A geometry registered under two names appears twice; each is deleted
    // once, and only while it is still alive.
    for (CGLESGeometry *geometry : all) {
        if (geometry != nullptr && isLiveGeometry(geometry)) delete geometry;
    }
}

void CGLESGeometry::rotateVectorByQuaternion(GLKVector3 *v, GLKQuaternion q) {
    if (v == nullptr) return;
    const float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Also true for NaN. A zero quaternion has no inverse, so the vector is left as it is.
    if (!(len2 > 0.0f)) return;
    *v = GLKQuaternionRotateVector3(q, *v);
}

void CGLESGeometry::rotateVectorByQuaternion(float v[3], const float q[4]) {
    if (v == nullptr || q == nullptr) return;
    GLKVector3 vec = GLKVector3Make(v[0], v[1], v[2]);
    rotateVectorByQuaternion(&vec, GLKQuaternionMake(q[0], q[1], q[2], q[3]));
    v[0] = vec.x;
    v[1] = vec.y;
    v[2] = vec.z;
}

std::string CGLESGeometry::makePositionKey(const float position[3]) {
    char key[256];
    // Six decimals are kept, so 0.1234561 and 0.1234564 give the same key, while 0.0 and -0.0 give
    // different ones.
    std::snprintf(key, sizeof key, "%f,%f,%f", position[0], position[1], position[2]);
    return key;
}

std::string CGLESGeometry::makePositionKey(GLKVector3 position) { return makePositionKey(position.v); }

std::string CGLESGeometry::makeName(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, and long names that differ only after that point
    // become equal.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void CGLESGeometry::finishConstruction(const char *name) {
    // The buffer comes before the registration, so whoever finds the geometry by name does not
    // meet it before this step has run.
    createVertexBuffer(name);
    if (name != nullptr) registerNameGeometry(name, this);
}

std::string CGLESGeometry::standardName(const std::string &key) {
    if (!_unique) return key;
    std::string name;
    createUniqueName(&name);
    return name;
}
