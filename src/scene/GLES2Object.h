// Root of every named engine object (nodes, overlay views, auxiliary objects).
// Keeps the program-wide registry of live objects, the unique-name counter and
// the optional drawing parts (material, shader, texture names, stencil) that
// beginDraw applies around an object's own drawing and endDraw restores.
//
// Making and deleting objects. Other threads (the drawing thread, the shell)
// find objects through the live registry, the pending set-up list and the
// world's queues; they must never meet one whose constructors or destructors
// are still running. So:
// - Make an object with GLES2Object::create<T>(args...): it is built first and
//   shown to every thread only when its last constructor has returned. Until
//   then (and for an object made with a plain `new`, on the stack or as a
//   member, until it is shown) only the thread that made it sees it as live.
//   Handing an object to a parent (addChild) or to a world's queues shows it
//   too, so `new T(...)` followed by one of those stays correct; an object
//   given to another thread any other way must be made with create<T> or
//   shown with registerLiveObject first.
// - Delete it with `delete` (or a std::unique_ptr): before its first
//   destructor runs it is hidden from every thread but the deleting one, which
//   still sees it as live until the last destructor part has run. An object on
//   the stack leaves only in the base destructor: keep such objects away from
//   other threads.
//   Right after hiding it, `delete` calls willBeDeleted() on the deleting
//   thread, while the object is still whole.
// A class that replaces operator new or delete for itself loses the second rule.
#pragma once

#include "core/GLES2.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

class GLES2NodeMaterial;
class GLES2NodeShader;
class GLES2NodeTexture;
class GLES2NodeStencil;
class GLES2Shader;

class GLES2Object {
public:
    GLES2Object();
    virtual ~GLES2Object();

    GLES2Object(const GLES2Object &) = delete;
    GLES2Object &operator=(const GLES2Object &) = delete;

    // Builds a T and shows it to every thread once it is whole (see the note
    // at the top).
    template <class T, class... Args> static T *create(Args &&...args) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned objects are not supported");
        T *object = new T(std::forward<Args>(args)...);
        registerLiveObject(object);
        return object;
    }

    // `delete` of any object: hides it from other threads, then destroys it.
    static void operator delete(GLES2Object *object, std::destroying_delete_t);
    // The plain allocation pair (the second frees an object whose
    // constructor threw).
    static void *operator new(std::size_t size);
    static void operator delete(void *block);
    // Building in storage of the caller's (destroyed by calling the destructor).
    static void *operator new(std::size_t, void *where) noexcept { return where; }
    static void operator delete(void *, void *) noexcept {}

    virtual const char *getClassName() const { return nullptr; }
    virtual void setObjectType(int32_t type) { _objectType.store(type, std::memory_order_relaxed); }
    virtual int32_t getObjectType() const { return _objectType.load(std::memory_order_relaxed); }
    virtual bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool flag) { _highlighted = flag; }
    virtual bool isVisible() const { return _visible; }
    virtual void setVisible(bool flag) { _visible = flag; }

    virtual void setMaterial(GLES2NodeMaterial *material);
    virtual GLES2NodeMaterial *getMaterial() const { return _material; }
    // Asks the processor for the material's record ahead of a draw, best
    // once the object itself has been fetched.
    void prefetchMaterial() const {
        if (_material != nullptr) {
            __builtin_prefetch(_material);
            __builtin_prefetch(reinterpret_cast<const char *>(_material) + 64);
        }
    }
    virtual void removeMaterial();
    virtual void setNodeTexture(GLES2NodeTexture *texture);
    virtual GLES2NodeTexture *getNodeTexture() const { return _nodeTexture; }
    virtual void removeNodeTexture();
    virtual void bindTextures();
    virtual void unbindTextures();
    virtual bool addTextureName(int index, const char *name, const char *secondName = nullptr);
    virtual bool getTextureName(int index, std::string &name, std::string *secondName = nullptr) const;
    virtual void setShader(GLES2NodeShader *shader);
    virtual GLES2NodeShader *getShader() const { return _shader; }
    virtual void removeShader();
    virtual void setStencil(GLES2NodeStencil *stencil);
    virtual GLES2NodeStencil *getStencil() const { return _stencil; }
    virtual void removeStencil();
    virtual void pushShader(GLES2Shader *program);
    virtual void popShader();
    virtual bool beginDraw();
    virtual bool endDraw();
    virtual bool prepareTextures();
    virtual void releaseTextures();

    // Live-object registry. Reached from the drawing thread and the main
    // thread, so every access takes the registry lock.
    static bool isLiveObject(const void *object);
    // Liveness that also tells a new object created at a reused address from
    // the one the caller remembered: the identity numbers must match too.
    static bool isLiveObject(const void *object, int64_t objectId);
    // Shows a whole object to every thread (it is live from its constructor
    // on for the thread making it). Nothing for an object that is being
    // deleted or is not live.
    static void registerLiveObject(GLES2Object *object);
    static void unregisterLiveObject(GLES2Object *object);
    static bool getObjectsOfType(int32_t type, std::vector<GLES2Object *> &out);
    static size_t getLiveObjectCount();
    // Counts objects that have left the registry: a list found all live at
    // one value is still all live while the value stays (no lock taken).
    static uint64_t getDepartedObjectCount();

    // "%s_%ld" with one counter shared by every prefix.
    static void makeUniqueName(const char *prefix, std::string &out);

    // Number given to this object at construction; never reused in a run.
    int64_t getObjectId() const { return _objectId; }

protected:
    // Called by `delete` on the deleting thread once other threads no longer
    // see the object as live and before its first destructor runs. A class
    // whose objects other threads walk under a list lock of its own takes
    // that lock here: a walk that found the object live still holds it until
    // the walk ends, and no later walk finds it (see the railway's car list).
    virtual void willBeDeleted() {}

private:
    GLES2NodeMaterial *_material = nullptr;
    GLES2NodeShader *_shader = nullptr;
    GLES2NodeTexture *_nodeTexture = nullptr;
    GLES2NodeStencil *_stencil = nullptr;
    // The GL state's material while this object's own one is applied.
    GLES2MaterialParameters _savedMaterial{};
    bool _materialSaved = false;
    GLES2Shader *_savedShader = nullptr;
    std::map<int, std::pair<std::string, std::string>> _pendingTextureNames;
    bool _highlighted = false;
    // Atomic: the type query of the registry reads it from other threads.
    std::atomic<int32_t> _objectType{0};
    bool _visible = true;
    int64_t _objectId = 0;
};
