/*
 * Builds and destroys engine objects, and wraps an object's own drawing in the state of its
 * optional parts. The constructor enters the object in the live registry under a fresh id, and
 * operator delete hides it there before its destructors run. beginDraw applies stencil, shader,
 * material and textures in that order; endDraw must follow and undoes them from textures back to
 * stencil. Texture names queued by addTextureName reach the texture part in prepareTextures. The
 * object owns its four parts, and replacing or removing one deletes it.
 */
#include "scene/GLES2Object.h"

#include "core/CLiveRegistry.h"
#include "core/GLES2.h"
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeStencil.h"
#include "scene/GLES2NodeTexture.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"

#include <atomic>
#include <cstdio>

namespace {

using LiveObjects = CLiveRegistry<GLES2Object>;

std::atomic<int64_t> uniqueNameCounter{0};
// Incremented before use, so the first object gets 1 and 0 is no constructed object's id.
std::atomic<int64_t> objectIdCounter{0};

} // namespace

GLES2Object::GLES2Object() {
    _objectId = ++objectIdCounter;
    // Seen by this thread only until the object is whole (create, or handed over).
    LiveObjects::shared().enterHeldBack(this, _objectId);
}

namespace {
// Readers such as the world's section walk compare it for equality only, so a surplus rise costs a
// fresh liveness check and nothing more.
std::atomic<uint64_t> departedObjects{0};
} // namespace

// With a destroying delete the language runs no destructor by itself, so this function has to call
// it and then free the storage.
void GLES2Object::operator delete(GLES2Object *object, std::destroying_delete_t) {
    if (object == nullptr) {
        return;
    }
    // Other threads stop seeing the object before any destructor runs; this
    // thread still does, so the destructors find it (and its parents) live.
    if (LiveObjects::shared().holdBack(object)) {
        departedObjects.fetch_add(1, std::memory_order_acq_rel);
    }
    object->willBeDeleted();
    // Gives the start of the most derived object, which is the address to free even when the
    // GLES2Object part lies further in. It must be taken before the destructor runs, while the
    // dynamic type is still whole.
    void *block = dynamic_cast<void *>(object);
    object->~GLES2Object();
    ::operator delete(block);
}

void *GLES2Object::operator new(std::size_t size) { return ::operator new(size); }

void GLES2Object::operator delete(void *block) { ::operator delete(block); }

GLES2Object::~GLES2Object() {
    // The subclass parts are gone by now: use this class's own operations.
    delete _material;
    _material = nullptr;
    GLES2Object::removeShader();
    GLES2Object::removeNodeTexture();
    GLES2Object::removeStencil();
    unregisterLiveObject(this);
    _pendingTextureNames.clear();
}

// ---- live-object registry ----

bool GLES2Object::isLiveObject(const void *object) { return LiveObjects::shared().contains(object); }

bool GLES2Object::isLiveObject(const void *object, int64_t objectId) {
    return LiveObjects::shared().contains(object, objectId);
}

void GLES2Object::registerLiveObject(GLES2Object *object) { LiveObjects::shared().release(object); }

void GLES2Object::unregisterLiveObject(GLES2Object *object) {
    if (LiveObjects::shared().remove(object)) departedObjects.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t GLES2Object::getDepartedObjectCount() { return departedObjects.load(std::memory_order_acquire); }

// The result is a snapshot: once the registry lock is released another thread can delete a listed
// object, so check a pointer again before later use.
bool GLES2Object::getObjectsOfType(int32_t type, std::vector<GLES2Object *> &out) {
    out.clear();
    // The type is read from its field under the registry lock: an object that
    // another thread is constructing or destroying is never called.
    LiveObjects::shared().forEach([&](GLES2Object *object, int64_t) {
        if (object->_objectType.load(std::memory_order_relaxed) == type) out.push_back(object);
    });
    return !out.empty();
}

size_t GLES2Object::getLiveObjectCount() { return LiveObjects::shared().size(); }

// Each call uses up a number: "node" gives node_0 on the first call, "car" then gives car_1, and a
// null prefix gives _2. The result is cut to 2047 characters.
void GLES2Object::makeUniqueName(const char *prefix, std::string &out) {
    int64_t number = uniqueNameCounter.fetch_add(1);
    char buffer[2048];
    std::snprintf(buffer, sizeof(buffer), "%s_%ld", prefix != nullptr ? prefix : "", (long)number);
    out = buffer;
}

// ---- parts ----

void GLES2Object::setMaterial(GLES2NodeMaterial *material) {
    // The four part setters share this pattern. Setting the current part again must return here,
    // or the part would be deleted and its dangling pointer stored. Passing null just removes the
    // part.
    if (material == _material) {
        return;
    }
    removeMaterial();
    _material = material;
}

void GLES2Object::removeMaterial() {
    delete _material;
    _material = nullptr;
}

void GLES2Object::setNodeTexture(GLES2NodeTexture *texture) {
    if (texture == _nodeTexture) {
        return;
    }
    removeNodeTexture();
    _nodeTexture = texture;
}

void GLES2Object::removeNodeTexture() {
    delete _nodeTexture;
    _nodeTexture = nullptr;
}

void GLES2Object::setShader(GLES2NodeShader *shader) {
    if (shader == _shader) {
        return;
    }
    removeShader();
    _shader = shader;
}

void GLES2Object::removeShader() {
    delete _shader;
    _shader = nullptr;
}

void GLES2Object::setStencil(GLES2NodeStencil *stencil) {
    if (stencil == _stencil) {
        return;
    }
    removeStencil();
    _stencil = stencil;
}

void GLES2Object::removeStencil() {
    delete _stencil;
    _stencil = nullptr;
}

void GLES2Object::bindTextures() {
    if (_nodeTexture != nullptr) {
        _nodeTexture->bindTextures();
    }
}

void GLES2Object::unbindTextures() {
    if (_nodeTexture != nullptr) {
        _nodeTexture->unbindTextures();
    }
}

// Only queues the names until the next prepareTextures. A later call for the same index replaces
// the first name, while a null second name keeps the one queued before.
bool GLES2Object::addTextureName(int index, const char *name, const char *secondName) {
    std::string first = name != nullptr ? name : "";
    auto it = _pendingTextureNames.find(index);
    if (it != _pendingTextureNames.end()) {
        it->second.first = first;
        if (secondName != nullptr) {
            it->second.second = secondName;
        }
    } else {
        _pendingTextureNames[index] = std::make_pair(first, std::string(secondName != nullptr ? secondName : ""));
    }
    return true;
}

// Names still pending are not seen. The output name is cleared at once, but *secondName is left as
// it was when there is no second name.
bool GLES2Object::getTextureName(int index, std::string &name, std::string *secondName) const {
    name.clear();
    if (_nodeTexture == nullptr) {
        return false;
    }
    bool found = false;
    std::string value = _nodeTexture->getTextureName(index);
    if (!value.empty()) {
        name = value;
        found = true;
    }
    if (secondName != nullptr) {
        std::string second = _nodeTexture->getSecondTextureName(index);
        if (!second.empty()) {
            *secondName = second;
        }
    }
    return found;
}

// ---- drawing ----

void GLES2Object::pushShader(GLES2Shader *program) {
    if (program == nullptr) {
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return;
    }
    GLES2Shader *current = gl->getCurrentShader();
    // Nothing is swapped when no shader is current, when the program is current already, or during
    // the shadow depth pass, whose shader must stay in use. _savedShader then stays as it was, and
    // popShader does nothing if it is null.
    if (current == nullptr || current == program || current->getShaderId() == GLES2ShaderId::kShadowDepth) {
        return;
    }
    // There is a single slot, so pushes do not nest: a second swap before popShader would
    // overwrite the shader to go back to.
    _savedShader = current;
    gl->useShader(program);
}

void GLES2Object::popShader() {
    if (_savedShader == nullptr) {
        return;
    }
    GLES2 *gl = GLES2::getInstance();
    if (gl != nullptr) {
        gl->useShader(_savedShader);
    }
    _savedShader = nullptr;
}

// A false result does not mean that nothing was applied: with textures switched off the other
// parts are still in force and endDraw is due.
bool GLES2Object::beginDraw() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return false;
    }
    if (GLES2NodeStencil::isStencilEnabled() && _stencil != nullptr && _stencil->isEnabled()) {
        _stencil->saveState();
        _stencil->apply();
    }
    if (GLES2NodeShader::isShaderEnabled()) {
        // The highlight takes precedence over the object's own shader, which is not used while the
        // object is highlighted.
        if (isHighlighted()) {
            GLES2Shader *highlight = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
            if (highlight != nullptr) {
                pushShader(highlight);
                highlight->setFillColor(0.0f, 1.0f, 0.0f, 1.0f);
            }
        } else if (_shader != nullptr) {
            GLES2Shader *program = _shader->getShaderProgram();
            if (program != nullptr) {
                pushShader(program);
            }
        }
    }
    if (GLES2NodeMaterial::isMaterialEnabled() && _material != nullptr) {
        // Saved once until endDraw; a repeated beginDraw would otherwise save this object's own
        // material as the one to go back to.
        if (!_materialSaved) {
            _savedMaterial = gl->getMaterial();
            _materialSaved = true;
        }
        gl->setMaterial(_material->getMaterialRecord());
    }
    if (GLES2NodeTexture::isTextureEnabled()) {
        return prepareTextures();
    }
    return false;
}

// Reads the switches and the stencil part afresh, so they must not change between beginDraw and
// endDraw.
bool GLES2Object::endDraw() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr) {
        return false;
    }
    if (GLES2NodeTexture::isTextureEnabled()) {
        releaseTextures();
    }
    if (GLES2NodeMaterial::isMaterialEnabled() && _materialSaved) {
        gl->restoreMaterial(_savedMaterial);
        _materialSaved = false;
    }
    if (GLES2NodeShader::isShaderEnabled()) {
        popShader();
    }
    if (GLES2NodeStencil::isStencilEnabled() && _stencil != nullptr && _stencil->isEnabled()) {
        _stencil->restoreState();
    }
    return true;
}

bool GLES2Object::prepareTextures() {
    // An existing texture part takes names only for slots it already has. Without a part, one is
    // made from the entry for index 0 alone: names pending for 0 and 2 give a part with name 0.
    // The queue is emptied in either case.
    if (!_pendingTextureNames.empty()) {
        if (_nodeTexture != nullptr) {
            for (auto &entry : _pendingTextureNames) {
                int index = entry.first;
                if (_nodeTexture->getTextureName(index) != entry.second.first) {
                    _nodeTexture->setTextureName(index, entry.second.first);
                }
                if (_nodeTexture->getSecondTextureName(index) != entry.second.second) {
                    _nodeTexture->setSecondTextureName(index, entry.second.second);
                }
            }
        } else {
            auto first = _pendingTextureNames.begin();
            if (first->first == 0) {
                setNodeTexture(new GLES2NodeTexture(first->second.first.c_str(), first->second.second.c_str()));
            }
        }
        _pendingTextureNames.clear();
    }
    bindTextures();
    return true;
}

void GLES2Object::releaseTextures() { unbindTextures(); }
