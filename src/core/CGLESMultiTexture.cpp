/*
 * Joins a list of named images into one composite texture of strips stacked by height and binds
 * it, for two separate name lists per object. Binding goes through bindListComposite(), which
 * compares the names with the stored list, lets go of the old composite on a change, and takes a
 * new one from the texture registry or builds it from the image files. Objects whose lists give
 * the same composite name share one texture; the owner map counts them and the last release
 * deletes it. Units and counts reach the drawing code through the GLES2 instance's parameters.
 */
#include "core/CGLESMultiTexture.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"

namespace {

// Shared composites and their owners, ordered by texture (drawing thread only).
std::multimap<CGLESTexture *, CGLESMultiTexture *> &compositeOwners() {
    // Allocated once and not freed, so the map is still usable by objects destroyed while the
    // program exits.
    static auto *owners = new std::multimap<CGLESTexture *, CGLESMultiTexture *>;
    return *owners;
}

// Looks only at the pairs under this composite. A miss gives the end of the whole map, not of the
// range, so callers compare with compositeOwners().end().
std::multimap<CGLESTexture *, CGLESMultiTexture *>::iterator findPair(CGLESTexture *composite,
                                                                      CGLESMultiTexture *owner) {
    auto &owners = compositeOwners();
    auto range = owners.equal_range(composite);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == owner) {
            return it;
        }
    }
    return owners.end();
}

// Forgets a composite that was destroyed elsewhere (for instance by deleting
// every registered texture) so that its address is never used again.
void forgetDeadComposite(CGLESTexture *&composite) {
    if (composite != nullptr && !CGLESTexture::IsValidTexture(composite)) {
        // Erasing by key drops the pairs of all owners at once. Another owner that later finds its
        // own pointer dead erases nothing and just clears it.
        compositeOwners().erase(composite);
        composite = nullptr;
    }
}

} // namespace

CGLESMultiTexture::CGLESMultiTexture() = default;

// Unbinding comes first, while the composites still exist. It also clears pointers to destroyed
// ones, hence the null checks that follow.
CGLESMultiTexture::~CGLESMultiTexture() {
    CGLESMultiTexture::unBindMultiTexture();
    if (_firstComposite != nullptr) {
        ReleaseSharedCompositeTexture(_firstComposite, this);
    }
    if (_secondComposite != nullptr) {
        ReleaseSharedCompositeTexture(_secondComposite, this);
    }
}

bool CGLESMultiTexture::RetainSharedCompositeTexture(CGLESTexture *&composite, CGLESMultiTexture *owner) {
    if (owner == nullptr || composite == nullptr) {
        return false;
    }
    std::string name;
    const bool named = CGLESTextureManager::FindTextureName(composite, name);
    CMISC_REPORT_IF(!named, "the composite texture is not in the registry");
    // An owner may hold a composite only once: each pair is one reference, and a release removes
    // one pair.
    if (findPair(composite, owner) != compositeOwners().end()) {
        CMisc::Print("==Error CGLESMultiTexture::RetainSharedCompositeTexture : name[%s]\n", name.c_str());
        CMISC_FAIL_MSG("the owner already holds this composite texture", named);
    }
    compositeOwners().emplace(composite, owner);
    return true;
}

// Gives up one owner's reference and clears the caller's pointer. With two owners, the first
// release leaves a count of 1 and the texture stays; the second brings it to 0 and deletes it. A
// composite already destroyed elsewhere counts as released.
bool CGLESMultiTexture::ReleaseSharedCompositeTexture(CGLESTexture *&composite, CGLESMultiTexture *owner) {
    if (owner == nullptr || composite == nullptr) {
        return false;
    }
    if (!CGLESTexture::IsValidTexture(composite)) {
        forgetDeadComposite(composite);
        return true;
    }
    auto it = findPair(composite, owner);
    if (it == compositeOwners().end()) {
        std::string name;
        const bool named = CGLESTextureManager::FindTextureName(composite, name);
        CMisc::Print("==Error CGLESMultiTexture::ReleaseSharedCompositeTexture : name[%s]\n", name.c_str());
        CMISC_FAIL_MSG("the owner does not hold this composite texture", named);
    }
    compositeOwners().erase(it);
    if (compositeOwners().count(composite) == 0) {
        delete composite; // its destructor unregisters it
    }
    composite = nullptr;
    return true;
}

// Returns the unit the composite is bound to, or -1 when the list is empty or no composite could
// be made.
int CGLESMultiTexture::bindListComposite(const std::vector<std::string> &names, std::vector<std::string> &list,
                                         CGLESTexture *&composite) {
    forgetDeadComposite(composite);
    if (!isSameNameList(names, list)) {
        if (composite != nullptr) {
            ReleaseSharedCompositeTexture(composite, this);
        }
        // The old textures are found through the old names, so this must run before the list is
        // replaced.
        unBindTextureList(list);
        list = names;
    }
    // The pointer is null on first use, after a name change, after the composite was destroyed, or
    // after a failed build, which is therefore tried again at each bind.
    if (composite == nullptr) {
        composite = generateCompositeTexture(list, kCompositeSize);
        if (composite != nullptr) {
            RetainSharedCompositeTexture(composite, this);
        }
    }
    if (composite == nullptr) {
        return -1;
    }
    composite->bindTexture(-1);
    return composite->getBindTextureUnit();
}

// Intnum1 is the number of names asked for, intnum3 the number behind an existing composite. With
// three names both are 3; if the build fails, intnum3 is 0 and the unit passed on is -1.
bool CGLESMultiTexture::bindMultiTexture(const std::vector<std::string> &names) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return false;
    }
    const int unit = bindListComposite(names, _firstNames, _firstComposite);
    gl->setIntnum4To7(unit, -1, -1, -1);
    gl->setIntnum1(static_cast<int>(names.size()));
    gl->setIntnum2(_textureCount);
    gl->setIntnum3(_firstComposite != nullptr ? static_cast<int>(_firstNames.size()) : 0);
    // Kept for unBindMultiTexture(), since bindSecondMultiTexture() overwrites these units. The
    // first bind therefore has to come before the second.
    gl->getTextureUnitParams(_savedTextureUnits);
    return true;
}

bool CGLESMultiTexture::bindSecondMultiTexture(const std::vector<std::string> &names) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return false;
    }
    const int unit = bindListComposite(names, _secondNames, _secondComposite);
    gl->setTextureUnitParams(unit, -1, -1, -1);
    // The first composite may have been destroyed since it was bound, so it is checked again
    // before the count is taken from it.
    forgetDeadComposite(_firstComposite);
    gl->setIntnum3(_firstComposite != nullptr ? static_cast<int>(_firstNames.size()) : 0);
    return true;
}

// The name lists and composites stay stored, so a later bind with the same names reuses the
// composite without reading files.
void CGLESMultiTexture::unBindMultiTexture() {
    GLES2 *gl = GLES2::getInstance();
    if (gl == nullptr || !gl->isInitialized()) {
        return;
    }
    if (gl->checkGLThread(__FILE__, __LINE__, false)) {
        gl->setIntnum1(0);
        gl->setIntnum2(1);
        gl->setIntnum4To7(-1, -1, -1, -1);
        gl->setTextureUnitParams(_savedTextureUnits[0], _savedTextureUnits[1], _savedTextureUnits[2],
                                 _savedTextureUnits[3]);
    }
    unBindTextureList(_firstNames);
    unBindTextureList(_secondNames);
    unBindCompositeTextures();
}

// This also unbinds the first composite and sets intnum3 to 0; rebindCompositeTextures() or a new
// bindMultiTexture() brings it back.
bool CGLESMultiTexture::unBindSecondMultiTexture() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return false;
    }
    unBindTextureList(_secondNames);
    gl->setTextureUnitParams(-1, -1, -1, -1);
    unBindCompositeTextures();
    return true;
}

// Deletes the registered textures under the listed names, but leaves the lists and the composite
// pointers as they are.
void CGLESMultiTexture::deleteListTextures() {
    deleteTextureList(_firstNames);
    deleteTextureList(_secondNames);
}

void CGLESMultiTexture::setTextureCount(int count) { _textureCount = count; }

int CGLESMultiTexture::getNameCount(const std::vector<std::string> &list) const {
    return static_cast<int>(list.size());
}

const char *CGLESMultiTexture::getName(const std::vector<std::string> &list, int index) const {
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return nullptr;
    }
    return list[static_cast<size_t>(index)].c_str();
}

CGLESTexture *CGLESMultiTexture::getTexture(const std::vector<std::string> &list, int index, bool load) {
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return nullptr;
    }
    return getNamedTexture(list[static_cast<size_t>(index)], load);
}

// Without load this is a plain registry lookup, which lets the unbinding and unit queries run
// without reading an image.
CGLESTexture *CGLESMultiTexture::getNamedTexture(const std::string &name, bool load) {
    if (name.empty()) {
        return nullptr;
    }
    CGLESTextureManager *manager = CGLESTextureManager::getInstance();
    CGLESTexture *texture = manager->findNameTexture(name);
    if (texture != nullptr || !load) {
        return texture;
    }
    texture = manager->findOrCreateNameTexture(name);
    // A GL name of 0 marks an entry whose image is not loaded yet; only then is the file read.
    if (texture != nullptr && texture->getTextureName() == 0 &&
        !texture->createTextureWithFile(name.c_str(), manager->getMaxTextureSize())) {
        delete texture; // unregisters it
        return nullptr;
    }
    return texture;
}

// Gives -1 for an index out of range as well as for a texture that is not registered.
int CGLESMultiTexture::getListTextureUnit(const std::vector<std::string> &list, int index) {
    CGLESTexture *texture = getTexture(list, index, false);
    return texture != nullptr ? texture->getBindTextureUnit() : -1;
}

// Positions are kept: if the second of three textures cannot be loaded, units[1] stays -1 and the
// third still goes to units[2].
void CGLESMultiTexture::bindTextureList(const std::vector<std::string> &list, int units[4]) {
    for (int i = 0; i < 4; ++i) {
        units[i] = -1;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        CGLESTexture *texture = getTexture(list, static_cast<int>(i), true);
        if (CGLESTexture::IsValidTexture(texture)) {
            texture->bindTexture(-1);
            if (i >= 4) {
                break;
            }
            units[i] = texture->getBindTextureUnit();
        } else if (!list[i].empty()) {
            CMisc::Log("Error CGLESMultiTexture::bindTextureList", list[i].c_str());
        }
    }
}

void CGLESMultiTexture::unBindTextureList(const std::vector<std::string> &list) {
    GLES2 *gl = GLES2::getInstance();
    if (list.empty() || gl == nullptr || !gl->isInitialized()) {
        return;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        CGLESTexture *texture = getTexture(list, static_cast<int>(i), false);
        if (texture != nullptr) {
            texture->unBindTexture();
        }
    }
}

void CGLESMultiTexture::deleteTextureList(const std::vector<std::string> &list) {
    for (const std::string &name : list) {
        if (!name.empty()) {
            CGLESTextureManager::DeleteNameTexture(name.c_str());
        }
    }
}

// Dead composites are cleared before binding, so intnum3 falls to 0 when the first one is gone.
void CGLESMultiTexture::rebindCompositeTextures() {
    forgetDeadComposite(_firstComposite);
    forgetDeadComposite(_secondComposite);
    if (_firstComposite != nullptr) {
        _firstComposite->bindTexture(-1);
    }
    if (_secondComposite != nullptr) {
        _secondComposite->bindTexture(-1);
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) {
        gl->setIntnum3(_firstComposite != nullptr ? static_cast<int>(_firstNames.size()) : 0);
    }
}

void CGLESMultiTexture::unBindCompositeTextures() {
    forgetDeadComposite(_firstComposite);
    forgetDeadComposite(_secondComposite);
    if (_firstComposite != nullptr) {
        _firstComposite->unBindTexture();
    }
    if (_secondComposite != nullptr) {
        _secondComposite->unBindTexture();
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl != nullptr) {
        gl->setIntnum3(0);
    }
}

// Order counts, because it decides the order of the strips: the same names in another order need
// another composite.
bool CGLESMultiTexture::isSameNameList(const std::vector<std::string> &a, const std::vector<std::string> &b) const {
    return a == b;
}

// For example, "x/a" and "y/b" give "a_b". Directories take no part, so lists that differ only in
// them share one composite.
std::string CGLESMultiTexture::getCompositeName(const std::vector<std::string> &list) const {
    std::string result;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string component;
        CFileUtil::GetLastPathComponent(list[i].c_str(), component, '/');
        if (i > 0) {
            result += "_";
        }
        result += component;
    }
    return result;
}

// Returns a registered or newly built composite without recording an owner; the caller must retain
// it.
CGLESTexture *CGLESMultiTexture::generateCompositeTexture(const std::vector<std::string> &list, int size) {
    if (list.empty()) {
        return nullptr;
    }
    const std::string name = getCompositeName(list);
    CGLESTextureManager *manager = CGLESTextureManager::getInstance();
    CGLESTexture *existing = manager->findNameTexture(name);
    if (existing != nullptr) {
        return existing;
    }

    // The strip edge, taken down to the maximum texture size (as a power of two).
    int edge = size;
    int unused = size;
    CGLESTexture::GetPowerOfTwoSize(size, size, &edge, &unused, manager->getMaxTextureSize());
    if (edge < 1) {
        return nullptr;
    }

    int width = 0, height = 0, bytesPerPixel = 0, strips = 0;
    std::vector<unsigned char> bytes;
    // The strip count does not depend on the list length: missing, empty or unreadable entries
    // become black strips, and names beyond the count are ignored.
    for (int k = 0; k < kCompositeStripCount; ++k) {
        int w = 0, h = 0, b = 0;
        unsigned char *pixels = nullptr;
        if (k < static_cast<int>(list.size()) && !list[static_cast<size_t>(k)].empty()) {
            CGLESTexture::LoadImageFileWithSize(list[static_cast<size_t>(k)].c_str(), edge, edge, 3, &w, &h, &b,
                                                &pixels);
        }
        std::vector<unsigned char> strip;
        if (pixels != nullptr) {
            strip.assign(pixels, pixels + static_cast<size_t>(w) * h * b);
            // The pixels have been copied into the strip, so the loader's buffer is freed at once.
            std::free(pixels);
        } else {
            w = edge;
            h = edge;
            b = 3;
            strip.assign(static_cast<size_t>(w) * h * b, 0); // black strip
        }
        // The first strip fixes the size and pixel format, since the rows of all strips are joined
        // into one image.
        if (k == 0) {
            width = w;
            height = h;
            bytesPerPixel = b;
        } else if (w != width || h != height || b != bytesPerPixel) {
            CMisc::Print("==Error CGLESMultiTexture::generateCompositeTexture\n");
            CMISC_REPORT("the strips of a composite differ in size; the rest are left out");
            break;
        }
        bytes.insert(bytes.end(), strip.begin(), strip.end());
        ++strips;
    }
    if (width < 1 || height < 1 || bytesPerPixel < 1 || bytes.empty()) {
        return nullptr;
    }
    // Only the strips joined so far count: three of 64 x 64 with 3 bytes per pixel make a 64 x 192
    // texture from 36864 bytes.
    CGLESTexture *composite = new CGLESTexture(width, height * strips, bytesPerPixel, bytes.data());
    if (composite->getTextureName() == 0) {
        delete composite;
        return nullptr;
    }
    // Registered only once its GL texture exists, so later lookups of this name do not find a
    // failed build.
    manager->registerNameTexture(name, composite);
    return composite;
}
