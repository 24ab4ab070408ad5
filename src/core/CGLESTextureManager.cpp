/*
 * Keeps a registry of textures by name, with a lazily created instance behind static calls that
 * forward to it. One map leads from name to texture and a second from texture back to its first
 * name; both change together under _lock. The registry owns what it holds: deleting it, or calling
 * deleteAllTextures, destroys the textures. A bind by name looks in the registry first and reads
 * the file only for a name it does not know. Textures are created, bound and destroyed outside
 * _lock, because a texture's destructor comes back to unregister itself.
 */
#include "core/CGLESTextureManager.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "core/CGLESMultiTexture.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"

namespace {

// Set by the first manager constructed and cleared by that manager's destructor, so a later
// getInstance builds a new one.
CGLESTextureManager *s_instance = nullptr;

// Guards the creation of the instance.
CPthreadMutex &instanceLock() {
    // Allocated once and never deleted, so the lock still works for textures or managers destroyed
    // during program exit.
    static CPthreadMutex *lock = new CPthreadMutex(nullptr);
    return *lock;
}

} // namespace

// Takes no lock itself: getInstance already holds instanceLock when it runs this constructor.
CGLESTextureManager::CGLESTextureManager() : _lock(nullptr) {
    CMISC_REPORT_IF(s_instance != nullptr, "a second texture manager; the first stays the instance");
    if (s_instance == nullptr) {
        s_instance = this;
    }
}

CGLESTextureManager::~CGLESTextureManager() {
    // Cleared before the textures go, so UnregisterTextureIfAny finds no manager from here on
    // instead of one that is half destroyed. A second manager leaves the pointer alone.
    if (s_instance == this) {
        s_instance = nullptr;
    }
    if (_multiTexture != nullptr) {
        _multiTexture->unBindMultiTexture();
        delete _multiTexture;
        _multiTexture = nullptr;
    }
    deleteAllTextures();
}

CGLESTextureManager *CGLESTextureManager::getInstance() {
    std::lock_guard<CPthreadMutex> guard(instanceLock());
    if (s_instance == nullptr) {
        new CGLESTextureManager(); // becomes the instance
    }
    return s_instance;
}

// Reads the instance directly because getInstance would create a manager just to unregister from
// it. The instance lock is released before unregisterTexture takes _lock, so the two are not
// nested here.
bool CGLESTextureManager::UnregisterTextureIfAny(CGLESTexture *texture) {
    CGLESTextureManager *manager = nullptr;
    {
        std::lock_guard<CPthreadMutex> guard(instanceLock());
        manager = s_instance;
    }
    return manager != nullptr && manager->unregisterTexture(texture);
}

// ---------------------------------------------------------------------------
// Statics

CGLESTexture *CGLESTextureManager::FindNameTexture(const char *name) {
    // The lookup takes a std::string, which must not be built from a null pointer.
    if (name == nullptr) {
        return nullptr;
    }
    return getInstance()->findNameTexture(name);
}

bool CGLESTextureManager::FindTextureName(CGLESTexture *texture, std::string &name) {
    return getInstance()->findTextureName(texture, name);
}

void CGLESTextureManager::ResetMaxTextureSize() { getInstance()->resetMaxTextureSize(); }

void CGLESTextureManager::SetMaxTextureSize(int size) { getInstance()->setMaxTextureSize(size); }

int CGLESTextureManager::GetMaxTextureSize() { return getInstance()->getMaxTextureSize(); }

// The file name serves as the registry name. On a hit maxSize has no effect: the texture keeps the
// size it was first loaded with. The registry owns the result, so callers must not delete it on
// their own account while others may still use it.
CGLESTexture *CGLESTextureManager::LoadNameTexture(const char *fileName, int maxSize) {
    if (fileName == nullptr) {
        return nullptr;
    }
    CGLESTextureManager *manager = getInstance();
    CGLESTexture *texture = manager->findNameTexture(fileName);
    if (texture != nullptr) {
        return texture;
    }
    texture = new CGLESTexture();
    // Registration fails if another thread took the name since the lookup, or if the name is
    // empty. The spare texture is dropped and the second lookup gives the other thread's texture,
    // or null for the empty name.
    if (!manager->registerNameTexture(fileName, texture)) {
        delete texture;
        return manager->findNameTexture(fileName);
    }
    if (!texture->createTextureWithFile(fileName, maxSize)) {
        delete texture; // unregisters it
        return nullptr;
    }
    return texture;
}

// For a registered name, fileName and maxSize are ignored and the existing texture is bound. Only
// an unknown name needs the file, so a null fileName means "bind it if it is already there".
bool CGLESTextureManager::BindNameTextureToUnit(const char *fileName, const char *name, int maxSize, int unit) {
    if (GLES2::GetGLThreadInstance() == nullptr || name == nullptr) {
        return false;
    }
    CGLESTextureManager *manager = getInstance();
    CGLESTexture *texture = manager->findNameTexture(name);
    if (texture != nullptr) {
        // The name can be registered while its texture has no GL name yet, in which case there is
        // nothing to bind.
        if (texture->getTextureName() == 0) {
            return false;
        }
        return texture->bindTexture(unit);
    }
    if (fileName == nullptr) {
        return false;
    }
    texture = manager->findOrCreateNameTexture(name);
    if (texture == nullptr) {
        return false;
    }
    // A file that cannot be read leaves the name registered without a GL
    // texture: later binds of the name fail until it is deleted.
    if (!texture->createTextureWithFile(fileName, maxSize)) {
        return false;
    }
    return texture->bindTexture(unit);
}

bool CGLESTextureManager::BindNameTextureWithFile(const char *fileName, const char *name, int maxSize) {
    if (!BindNameTextureToUnit(fileName, name, maxSize, 0)) {
        return false;
    }
    // Reached only after a successful bind, so a failure leaves both shader values as they were.
    GLES2 *gl = GLES2::getInstance();
    gl->setIntnum1(0);
    gl->setIntnum2(1);
    return true;
}

bool CGLESTextureManager::BindNameTextureAndEnable(const char *path, int unit) {
    if (GLES2::GetGLThreadInstance() == nullptr || path == nullptr) {
        return false;
    }
    return BindTextureAndEnable(LoadNameTexture(path, GetMaxTextureSize()), unit);
}

bool CGLESTextureManager::BindTextureAndEnable(CGLESTexture *texture, int unit) {
    // The bind comes last in the chain, so it is not tried off the GL thread or on a texture
    // without a GL name.
    if (GLES2::GetGLThreadInstance() == nullptr || texture == nullptr || texture->getTextureName() == 0 ||
        !texture->bindTexture(unit)) {
        return false;
    }
    GLES2 *gl = GLES2::getInstance();
    gl->setIntnum1(0);
    gl->setIntnum2(1);
    return true;
}

bool CGLESTextureManager::BindNameTexture(const char *name) {
    // With no file to fall back on, a name that is not registered yet returns false.
    return BindNameTextureWithFile(nullptr, name, GetMaxTextureSize());
}

bool CGLESTextureManager::BindNameTexture(const std::string &name) { return BindNameTexture(name.c_str()); }

bool CGLESTextureManager::BindFileTexture(const char *fileName) {
    // The path is both file and name. Unlike LoadNameTexture, which deletes the texture when the
    // file cannot be read, this route leaves the name registered.
    return BindNameTextureWithFile(fileName, fileName, GetMaxTextureSize());
}

bool CGLESTextureManager::BindNameTextureUnit(const char *fileName) {
    return BindTextureUnit(LoadNameTexture(fileName, 0));
}

void CGLESTextureManager::UnBindNameTextureUnit(const char *fileName) {
    UnBindTextureUnit(LoadNameTexture(fileName, 0));
}

bool CGLESTextureManager::BindTextureUnit(CGLESTexture *texture) {
    if (texture == nullptr) {
        return false;
    }
    // Success is judged by the unit the texture reports afterwards, not by the return value. Unit
    // 3 is passed on to setTextureUnitParam and gives true; unit 0 counts as failure, since 0 is
    // the value UnBindTextureUnit sets for no texture.
    texture->bindTexture(-1);
    const int unit = texture->getBindTextureUnit();
    if (unit <= 0) {
        return false;
    }
    GLES2::getInstance()->setTextureUnitParam(unit);
    return true;
}

void CGLESTextureManager::UnBindTextureUnit(CGLESTexture *texture) {
    if (texture == nullptr) {
        return;
    }
    texture->unBindTexture();
    GLES2::getInstance()->setTextureUnitParam(0);
}

bool CGLESTextureManager::UnBindNameTexture(const char *name) {
    if (GLES2::GetGLThreadInstance() == nullptr || name == nullptr) {
        return false;
    }
    CGLESTexture *texture = getInstance()->findNameTexture(name);
    if (texture == nullptr) {
        return false;
    }
    texture->unBindTexture();
    return true;
}

bool CGLESTextureManager::DeleteNameTexture(const char *name) {
    if (GLES2::GetGLThreadInstance() == nullptr || name == nullptr) {
        return false;
    }
    CGLESTextureManager *manager = getInstance();
    // Looked up first because deleteNameTexture returns nothing, and the caller is told whether
    // the name existed.
    if (manager->findNameTexture(name) == nullptr) {
        return false;
    }
    manager->deleteNameTexture(name);
    return true;
}

void CGLESTextureManager::UnBindAllTextures() {
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return;
    }
    getInstance()->unBindAllTextures();
}

// Needs no GL thread check: GL names given up on another thread wait for
// CGLESTexture::ReleasePendingGLWork.
void CGLESTextureManager::DeleteAllTextures() { getInstance()->deleteAllTextures(); }

bool CGLESTextureManager::BindMultiTexture(const std::vector<std::string> &names, int count) {
    return getInstance()->bindMultiTexture(names, count);
}

void CGLESTextureManager::UnBindMultiTexture() { getInstance()->unBindMultiTexture(); }

bool CGLESTextureManager::BindSecondMultiTexture(const std::vector<std::string> &names) {
    return getInstance()->bindSecondMultiTexture(names);
}

void CGLESTextureManager::UnBindSecondMultiTexture() { getInstance()->unBindSecondMultiTexture(); }

// ---------------------------------------------------------------------------
// Registry operations

void CGLESTextureManager::unBindAllTextures() {
    // A set, so a texture registered under two names is unbound once.
    std::set<CGLESTexture *> textures;
    {
        std::lock_guard<CPthreadMutex> guard(_lock);
        for (const auto &entry : _nameMap) {
            textures.insert(entry.second);
        }
    }
    for (CGLESTexture *texture : textures) {
        texture->unBindTexture();
    }
}

void CGLESTextureManager::deleteAllTextures() {
    // A texture registered under two names is destroyed once.
    std::set<CGLESTexture *> textures;
    {
        std::lock_guard<CPthreadMutex> guard(_lock);
        for (const auto &entry : _nameMap) {
            textures.insert(entry.second);
        }
        // Emptied before the textures are destroyed, so no lookup can return one that is going
        // away.
        _nameMap.clear();
        _reverseMap.clear();
    }
    // Must run after _lock is released, since each destructor unregisters its texture and that
    // takes _lock.
    for (CGLESTexture *texture : textures) {
        delete texture;
    }
}

void CGLESTextureManager::deleteNameTexture(const char *name) {
    if (name == nullptr) {
        return;
    }
    CGLESTexture *texture = findNameTexture(name);
    // An unknown name gives null here, and deleting null does nothing.
    delete texture; // its destructor removes both map entries
}

CGLESTexture *CGLESTextureManager::findOrCreateNameTexture(const std::string &name) {
    CGLESTexture *texture = findNameTexture(name);
    if (texture != nullptr || name.empty()) {
        return texture;
    }
    texture = new CGLESTexture();
    // The lookup and the registration lock separately, so another thread can register the name in
    // between. Its texture then wins and this one is deleted.
    if (!registerNameTexture(name, texture)) {
        delete texture;
        return findNameTexture(name);
    }
    return texture;
}

CGLESTexture *CGLESTextureManager::findNameTexture(const std::string &name) {
    std::lock_guard<CPthreadMutex> guard(_lock);
    auto it = _nameMap.find(name);
    return it != _nameMap.end() ? it->second : nullptr;
}

// On false, name is left unchanged.
bool CGLESTextureManager::findTextureName(CGLESTexture *texture, std::string &name) {
    if (texture == nullptr) {
        return false;
    }
    std::lock_guard<CPthreadMutex> guard(_lock);
    auto it = _reverseMap.find(texture);
    if (it == _reverseMap.end()) {
        return false;
    }
    name = it->second;
    return true;
}

// On false nothing is stored and the caller still owns the texture. A name already taken is never
// replaced. Registering T as "a" and then as "b" succeeds both times, with a message for the
// second: both names find T, while findTextureName keeps answering "a".
bool CGLESTextureManager::registerNameTexture(const std::string &name, CGLESTexture *texture) {
    if (texture == nullptr || name.empty()) {
        return false;
    }
    std::lock_guard<CPthreadMutex> guard(_lock);
    if (_nameMap.find(name) != _nameMap.end()) {
        return false;
    }
    _nameMap[name] = texture;
    if (_reverseMap.find(texture) != _reverseMap.end()) {
        CMisc::Print("Error CGLESTextureManager::registerNameTexture reverse_nam_it\n");
    } else {
        _reverseMap[texture] = name;
    }
    return true;
}

// Removes the name without destroying the texture.
bool CGLESTextureManager::unregisterNameTexture(const std::string &name) {
    if (name.empty()) {
        return false;
    }
    std::lock_guard<CPthreadMutex> guard(_lock);
    const bool erased = _nameMap.erase(name) != 0;
    // The reverse map is keyed by texture, so the name has to be searched for. It occurs there at
    // most once, hence the break; a texture's second name is not there at all.
    for (auto it = _reverseMap.begin(); it != _reverseMap.end(); ++it) {
        if (it->second == name) {
            _reverseMap.erase(it);
            break;
        }
    }
    return erased;
}

bool CGLESTextureManager::unregisterTexture(CGLESTexture *texture) {
    if (texture == nullptr) {
        return false;
    }
    std::lock_guard<CPthreadMutex> guard(_lock);
    // Every name of the texture goes, so that no name is left pointing at a
    // destroyed texture.
    bool found = false;
    for (auto it = _nameMap.begin(); it != _nameMap.end();) {
        if (it->second == texture) {
            // erase returns the next entry; stepping on from the erased iterator would be invalid.
            it = _nameMap.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    _reverseMap.erase(texture);
    return found;
}

bool CGLESTextureManager::bindMultiTexture(const std::vector<std::string> &names, int count) {
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return false;
    }
    // Created on first use, shared with bindSecondMultiTexture and kept until the manager is
    // destroyed.
    if (_multiTexture == nullptr) {
        _multiTexture = new CGLESMultiTexture();
    }
    _multiTexture->setTextureCount(count);
    _multiTexture->bindMultiTexture(names);
    // True means the call ran on the GL thread, not that each name was bound.
    return true;
}

void CGLESTextureManager::unBindMultiTexture() {
    if (_multiTexture != nullptr) {
        _multiTexture->unBindMultiTexture();
    }
}

bool CGLESTextureManager::bindSecondMultiTexture(const std::vector<std::string> &names) {
    if (GLES2::GetGLThreadInstance() == nullptr) {
        return false;
    }
    if (_multiTexture == nullptr) {
        _multiTexture = new CGLESMultiTexture();
    }
    _multiTexture->bindSecondMultiTexture(names);
    return true;
}

void CGLESTextureManager::unBindSecondMultiTexture() {
    if (_multiTexture != nullptr) {
        _multiTexture->unBindSecondMultiTexture();
    }
}

void CGLESTextureManager::resetMaxTextureSize() {
    std::lock_guard<CPthreadMutex> guard(_lock);
    _maxTextureSize = 0;
}

void CGLESTextureManager::setMaxTextureSize(int size) {
    // Negative sizes are refused because CGLESTexture::GetPowerOfTwoSize takes a negative maximum
    // to mean this registry value.
    if (size < 0) {
        return;
    }
    std::lock_guard<CPthreadMutex> guard(_lock);
    _maxTextureSize = size;
}

int CGLESTextureManager::getMaxTextureSize() {
    std::lock_guard<CPthreadMutex> guard(_lock);
    return _maxTextureSize;
}
