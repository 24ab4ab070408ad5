#include "formats/GLModel.h"
#include "formats/GLModelInternal.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESCube.h"
#include "formats/GLModelCache.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

using GLModelText::orEmpty;
using GLModelText::stripHash;

} // namespace

// ---------------------------------------------------------------------------
// Values

float GLModel::Vertexf3::length() const { return std::sqrt(x * x + y * y + z * z); }

void GLModel::Vertexf3::normalize() {
    float len = length();
    if (len != 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
}

GLModel::Matrixf43::Matrixf43() { setIdentity(); }

void GLModel::Matrixf43::setIdentity() {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void GLModel::Matrixf43::setFromMatrix4(const float *rows) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[c * 4 + r] = rows[r * 4 + c];
}

void GLModel::Matrixf43::setTranslation(float x, float y, float z) {
    setIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void GLModel::Matrixf43::setScale(float x, float y, float z) {
    setIdentity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
}

void GLModel::Matrixf43::multiply(const Matrixf43 &other) {
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * other.m[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    std::memcpy(m, r, sizeof m);
}

GLModel::Vertexf3 GLModel::Matrixf43::transformPoint(float x, float y, float z) const {
    return Vertexf3(m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                    m[2] * x + m[6] * y + m[10] * z + m[14]);
}

bool GLModel::Box::isValid() const {
    // Every axis reached by a point, and the box not a single point.
    const bool reached = min.x <= max.x && min.y <= max.y && min.z <= max.z;
    return reached && (max.x > min.x || max.y > min.y || max.z > min.z);
}

bool GLModel::Box::isFinitePoint(float x, float y, float z) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

void GLModel::Box::extend(float x, float y, float z) {
    if (!isFinitePoint(x, y, z)) return;
    min.x = std::min(min.x, x);
    min.y = std::min(min.y, y);
    min.z = std::min(min.z, z);
    max.x = std::max(max.x, x);
    max.y = std::max(max.y, y);
    max.z = std::max(max.z, z);
}

GLModel::Vertexf3 GLModel::Box::getCenter() const { return min.add(max.subtract(min).scale(0.5f)); }

GLModel::Vertexf3 GLModel::Box::getSize() const { return max.subtract(min); }

float GLModel::Box::getMaxExtent() const {
    Vertexf3 s = getSize();
    return std::max(s.x, std::max(s.y, s.z));
}

float GLModel::Box::getBoundingRadius() const {
    Vertexf3 c = getCenter();
    float radius = 0.0f;
    for (int i = 0; i < 8; ++i) {
        Vertexf3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        radius = std::max(radius, corner.subtract(c).length());
    }
    return radius;
}

void GLModel::Box::draw() const {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    if (!isValid() || gl == nullptr || cube == nullptr) return;
    Vertexf3 centre = getCenter(), size = getSize();
    gl->pushMatrix();
    gl->translate(centre.x, centre.y, centre.z);
    gl->scale(size.x, size.y, size.z);
    gl->updateMatrixUniforms();
    cube->drawWireframe();
    gl->popMatrix();
}

// ---------------------------------------------------------------------------
// Items

GLModel::Item::Item(GLModel *owner) : _owner(owner) {}

GLModel::Item::~Item() = default;

bool GLModel::Item::removeChild(const Item *child) {
    auto it = std::find_if(_children.begin(), _children.end(),
                           [child](const std::unique_ptr<Item> &c) { return c.get() == child; });
    if (it == _children.end()) return false;
    _children.erase(it);
    return true;
}

GLModel::Item *GLModel::Item::addChild(std::unique_ptr<Item> child) {
    if (!child) return nullptr;
    child->_parent = this;
    // The heights of this item and its ancestors grow with the new subtree.
    size_t height = child->_height + 1;
    for (Item *item = this; item != nullptr && item->_height < height; item = item->_parent, ++height)
        item->_height = height;
    _children.push_back(std::move(child));
    return _children.back().get();
}

void GLModel::Item::setText(const char *text) {
    _text = orEmpty(text);
    if (!_text.empty() && _owner != nullptr) ++_owner->_referenceCount;
}

void GLModel::Item::setAttributes(const StringTable &attributes) {
    if (&attributes != &_attributes) _attributes = attributes;
}

std::string GLModel::Item::getAttribute(const char *key) const {
    if (key == nullptr || *key == '\0') return std::string();
    auto it = _attributes.find(key);
    return it == _attributes.end() ? std::string() : it->second;
}

void GLModel::Item::setMaterialBinding(const char *symbol, const char *materialId) {
    _materialBindings.emplace(orEmpty(symbol), orEmpty(materialId));
}

const char *GLModel::Item::getMaterialBinding(const char *symbol) const {
    if (symbol == nullptr) return nullptr;
    auto it = _materialBindings.find(symbol);
    return it == _materialBindings.end() ? nullptr : it->second.c_str();
}

void GLModel::Item::setContentFlag(bool value) {
    _hasContent = value;
    if (value)
        for (Item *p = _parent; p != nullptr; p = p->_parent) p->_hasContent = true;
}

void GLModel::Item::dumpAttributes() const {
    int index = 0;
    for (const auto &[key, value] : _attributes)
        CMisc::Print("TAG:%s Attribute[%d] key=%s, %s\n", getClassName(), index++, key.c_str(), value.c_str());
}

void GLModel::Light::setPositionFromMatrix(const float *m) {
    if (m == nullptr) return;
    position = Vertexf3(m[3], m[7], m[11]);
    positionCopy = position;
    targetPoint = Vertexf3(m[3] - m[2], m[7] - m[6], m[11] - m[10]);
    spotDirection = targetPoint.subtract(position);
}

void GLModel::Light::copyValues(const Light *from) {
    if (from == nullptr || from == this) return;
    point = from->point;
    spot = from->spot;
    directional = from->directional;
    position = from->position;
    diffuse = from->diffuse;
    ambient = from->ambient;
    specular = from->specular;
    spotDirection = from->spotDirection;
    spotExponent = from->spotExponent;
    spotCutoff = from->spotCutoff;
    constantAttenuation = from->constantAttenuation;
    linearAttenuation = from->linearAttenuation;
    quadraticAttenuation = from->quadraticAttenuation;
}

void GLModel::Light::dump() const {
    if (point)
        CMisc::Print("==GLModel::Light [POINT]\n");
    else if (spot)
        CMisc::Print("==GLModel::Light [SPOT]\n");
    else if (directional)
        CMisc::Print("==GLModel::Light [DIRECTIONAL]\n");
    CMisc::Print("            position[%f,%f,%f]\n", position.x, position.y, position.z);
    CMisc::Print("            diffuse [%f,%f,%f]\n", diffuse.x, diffuse.y, diffuse.z);
    if (spot) {
        CMisc::Print("            spotDirection[%f,%f,%f]\n", spotDirection.x, spotDirection.y, spotDirection.z);
        CMisc::Print("            spotExponent[%f]\n", spotExponent);
        CMisc::Print("            spotCutoff[%f]\n", spotCutoff);
    }
    CMisc::Print("            constantAttenuation[%f]\n", constantAttenuation);
    CMisc::Print("            linearAttenuation[%f]\n", linearAttenuation);
    CMisc::Print("            quadraticAttenuation[%f]\n", quadraticAttenuation);
}

GLModel::Lookat::Lookat(GLModel *owner, const float *v) : Item(owner) {
    if (v != nullptr) {
        _eye = Vertexf3(v[0], v[1], v[2]);
        _center = Vertexf3(v[3], v[4], v[5]);
        _up = Vertexf3(v[6], v[7], v[8]);
    }
}

void GLModel::Transform::apply() {
    if (!hasContent()) setContentFlag(true);
}

GLModel::Matrix::Matrix(GLModel *owner, const float *rows) : Transform(owner) {
    std::memcpy(rowMajor, rows, sizeof rowMajor);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) columnMajor[c * 4 + r] = rows[r * 4 + c];
}

void GLModel::Matrix::apply() {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) {
        GLKMatrix4 matrix;
        std::memcpy(matrix.m, columnMajor, sizeof columnMajor);
        gl->multMatrix(matrix);
    }
    Transform::apply();
}

GLModel::Rotate::Rotate(GLModel *owner, const float *v) : Transform(owner), angle(v[3]), x(v[0]), y(v[1]), z(v[2]) {}

void GLModel::Rotate::apply() {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) gl->rotate(angle, x, y, z);
    Transform::apply();
}

GLModel::Scale::Scale(GLModel *owner, const float *v) : Transform(owner), x(v[0]), y(v[1]), z(v[2]) {}

void GLModel::Scale::apply() {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) gl->scale(x, y, z);
    Transform::apply();
}

GLModel::Translate::Translate(GLModel *owner, const float *v) : Transform(owner), x(v[0]), y(v[1]), z(v[2]) {}

void GLModel::Translate::apply() {
    if (GLES2 *gl = GLES2::GetGLThreadInstance()) gl->translate(x, y, z);
    Transform::apply();
}

// ---------------------------------------------------------------------------
// Geometry, triangle and line lists

void GLModel::Geometry::addSource(const char *sourceId, const FloatList &values) {
    _sources.emplace(orEmpty(sourceId), values);
}

const GLModel::FloatList *GLModel::Geometry::findSource(const char *sourceId) const {
    if (sourceId == nullptr) return nullptr;
    auto it = _sources.find(sourceId);
    return it == _sources.end() ? nullptr : &it->second;
}

void GLModel::Geometry::setColor(const float *rgba) {
    if (rgba == nullptr)
        _color.clear();
    else
        _color.assign(rgba, rgba + 4);
}

void GLModel::Geometry::extendBoundingBox(const Box &box) {
    // A box that was never extended (its minimum above its maximum) holds no
    // point; taking its corners would stretch the bounds to the float limits.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) return;
    _bounds.extend(box.min.x, box.min.y, box.min.z);
    _bounds.extend(box.max.x, box.max.y, box.max.z);
}

void GLModel::Geometry::collectRangeNames(std::vector<std::string> &names) const {
    names.clear();
    for (const auto &child : _children)
        if (auto *triangles = dynamic_cast<Triangles *>(child.get())) names.push_back(triangles->getRangeName());
}

GLModel::Primitive::Primitive(GLModel *owner, bool triangles) : Item(owner), _triangles(triangles) {
    if (owner != nullptr) ++owner->_primitiveCount;
}

void GLModel::Primitive::setPositions(FloatList values) {
    if (_triangles && _owner != nullptr) _owner->_polygonCount += static_cast<int>(values.size() / 3);
    _positions = std::move(values);
}

GLModel::Geometry *GLModel::Primitive::getGeometry() const { return dynamic_cast<Geometry *>(_parent); }

const std::string &GLModel::Primitive::getRangeName() {
    if (_rangeName.empty()) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "_%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
        size_t keep = std::min(_sourceId.size(), 255 - std::strlen(suffix));
        _rangeName = _sourceId.substr(0, keep) + suffix;
    }
    return _rangeName;
}

// ---------------------------------------------------------------------------
// Effects

void GLModel::Effect::setDiffuseTexture(const char *samplerSid) {
    if (samplerSid != nullptr) _diffuseTexture = samplerSid;
}

void GLModel::Effect::setBumpTexture(const char *samplerSid) {
    if (samplerSid != nullptr) _bumpTexture = samplerSid;
}

bool GLModel::Effect::getDiffuseTexture(std::string &out) const {
    out = _diffuseTexture;
    return !out.empty();
}

bool GLModel::Effect::getBumpTexture(std::string &out) const {
    out = _bumpTexture;
    return !out.empty();
}

void GLModel::Effect::addSurface(const char *surfaceSid, const char *imageId) {
    if (surfaceSid != nullptr && imageId != nullptr) _surfaces.emplace(surfaceSid, imageId);
}

void GLModel::Effect::addSampler(const char *samplerSid, const char *surfaceSid) {
    if (samplerSid != nullptr && surfaceSid != nullptr) _samplers.emplace(samplerSid, surfaceSid);
}

const char *GLModel::Effect::resolveImage(const char *samplerSid) const {
    if (samplerSid == nullptr || _samplers.empty() || _surfaces.empty()) return nullptr;
    auto sampler = _samplers.find(samplerSid);
    if (sampler == _samplers.end()) return nullptr;
    auto surface = _surfaces.find(sampler->second);
    return surface == _surfaces.end() ? nullptr : surface->second.c_str();
}

const char *GLModel::Effect::resolveCached(const std::string &sampler, std::string &cache) {
    if (!cache.empty()) return cache.c_str();
    if (sampler.empty()) return nullptr;
    const char *image = resolveImage(sampler.c_str());
    if (image == nullptr) return nullptr;
    cache = image;
    return cache.c_str();
}

const char *GLModel::Effect::getDiffuseImage() { return resolveCached(_diffuseTexture, _diffuseImage); }

const char *GLModel::Effect::getBumpImage() { return resolveCached(_bumpTexture, _bumpImage); }

bool GLModel::Effect::copyValues(const FloatList &list, float out[4]) {
    if (out != nullptr)
        for (size_t i = 0; i < list.size() && i < 4; ++i) out[i] = list[i];
    return !list.empty();
}

// ---------------------------------------------------------------------------
// Bitmaps

GLModel::Bitmap::Bitmap(const char *path, const char *textureName)
    : _path(orEmpty(path)), _textureName(orEmpty(textureName)) {}

GLModel::Bitmap::~Bitmap() { release(); }

void GLModel::Bitmap::release() {
    if (!_textureName.empty()) CGLESTextureManager::DeleteNameTexture(_textureName.c_str());
    _path.clear();
    _textureName.clear();
    _texture.forget();
}

int GLModel::Bitmap::bindTexture(int unit) {
    if (_path.empty() || _textureName.empty()) return -1;
    if (GLES2::GetGLThreadInstance() == nullptr) return -1;
    CGLESTexture *texture = _texture.kept();
    if (texture != nullptr && texture->getTextureName() != 0) {
        if (texture->bindTexture(unit)) return texture->getBindTextureUnit();
    } else if (!_texture.hasFailed()) {
        if (CGLESTextureManager::BindNameTextureWithFile(_path.c_str(), _textureName.c_str(),
                                                         GLModel::getMaxTextureSize(), unit)) {
            texture = CGLESTextureManager::FindNameTexture(_textureName.c_str());
            _texture.keep(texture);
            return texture == nullptr ? -1 : texture->getBindTextureUnit();
        }
        // Reported once: the file is not read again at every draw.
        _texture.setFailed();
    } else {
        return -1;
    }
    CMisc::Print("==Error GLModel::Bitmap::bindTexture() [%s]\n", _textureName.c_str());
    return -1;
}

void GLModel::Bitmap::unbindTexture() {
    if (_path.empty() || _textureName.empty() || GLES2::GetGLThreadInstance() == nullptr) return;
    if (CGLESTexture *texture = _texture.kept()) texture->unBindTexture();
}

// ---------------------------------------------------------------------------
// Reference walks

GLModel::Item *GLModel::Item::resolveReference() const {
    if (_owner == nullptr) return nullptr;
    if (_resolvedGeneration != _owner->_registryGeneration) {
        _resolved = _owner->findItem(getText());
        _resolvedGeneration = _owner->_registryGeneration;
    }
    return _resolved;
}

const GLModel::Item *GLModel::ReferenceWalk::enter(const GLModel *model, const Item *reference) {
    const Item *target =
        reference->getOwner() == model ? reference->resolveReference() : model->findItem(reference->getText());
    if (target == nullptr || _follows >= kMaxFollows || _path.size() >= kMaxDepth) return nullptr;
    if (_height + target->getHeight() + 1 > kMaxHeight) return nullptr;
    if (std::find(_path.begin(), _path.end(), target) != _path.end()) return nullptr;
    ++_follows;
    _height += target->getHeight() + 1;
    _path.push_back(target);
    return target;
}

// ---------------------------------------------------------------------------
// The model

GLModel::GLModel(bool keepVertexMemory) : _bounds(std::make_unique<Box>()), _keepVertexMemory(keepVertexMemory) {}

GLModel::~GLModel() {
    clear();
    GLModelCache::unregisterModel(this);
}

void GLModel::clear() {
    _root.reset();
    deleteRegisteredItems();
    _primitiveCount = 0;
    _polygonCount = 0;
    _referenceCount = 0;
    _dataSize = 0;
    _lookat.reset();
    _bounds.reset();
    _lights.clear();
    if (!_tempFolder.empty()) {
        removeTempFolder(_tempFolder.c_str());
        _tempFolder.clear();
    }
    releaseBitmaps();
    if (!_filePath.empty()) CGLESVertexBufferManager::ReleaseVertexBuffer(_filePath);
}

void GLModel::registerItem(const char *id, std::unique_ptr<Item> item) {
    if (id == nullptr || !item) return;
    unregisterItem(id);
    _registered[id] = std::move(item);
    ++_registryGeneration;
}

void GLModel::unregisterItem(const char *id) {
    if (id == nullptr) return;
    _registered.erase(id);
    ++_registryGeneration;
}

GLModel::Item *GLModel::findItem(const char *id) const {
    if (id == nullptr) return nullptr;
    auto it = _registered.find(id);
    return it == _registered.end() ? nullptr : it->second.get();
}

void GLModel::deleteRegisteredItems() {
    _registered.clear();
    ++_registryGeneration;
}

void GLModel::registerImagePath(const char *imageId, const char *path) {
    if (imageId != nullptr && path != nullptr) _imagePaths.emplace(imageId, path);
}

std::unique_ptr<GLModel::Lookat> GLModel::createLookat(const FloatList *values) {
    if (values == nullptr) return std::make_unique<Lookat>(this, nullptr);
    if (values->size() < 9) return nullptr;
    return std::make_unique<Lookat>(this, values->data());
}

std::unique_ptr<GLModel::Matrix> GLModel::createMatrix(const FloatList &values) {
    return values.size() < 16 ? nullptr : std::make_unique<Matrix>(this, values.data());
}

std::unique_ptr<GLModel::Translate> GLModel::createTranslate(const FloatList &values) {
    return values.size() < 3 ? nullptr : std::make_unique<Translate>(this, values.data());
}

std::unique_ptr<GLModel::Scale> GLModel::createScale(const FloatList &values) {
    return values.size() < 3 ? nullptr : std::make_unique<Scale>(this, values.data());
}

std::unique_ptr<GLModel::Rotate> GLModel::createRotate(const FloatList &values) {
    return values.size() < 4 ? nullptr : std::make_unique<Rotate>(this, values.data());
}

std::unique_ptr<GLModel::Light> GLModel::createLight(GLModel *owner) { return std::make_unique<Light>(owner); }

// ---------------------------------------------------------------------------
// Bounds

void GLModel::computeBounds() {
    _bounds = std::make_unique<Box>();
    std::vector<Matrixf43> stack(1);
    ReferenceWalk walk;
    auto extend = [this](Primitive *primitive, const Matrixf43 &top, const Item *) {
        Geometry *geometry = primitive->getGeometry();
        if (geometry == nullptr || primitive->getSourceId().empty()) return;
        const FloatList *points = geometry->findSource(primitive->getSourceId().c_str());
        if (points == nullptr) return;
        for (size_t i = 0; i + 3 <= points->size(); i += 3) {
            Vertexf3 p = top.transformPoint((*points)[i], (*points)[i + 1], (*points)[i + 2]);
            _bounds->extend(p.x, p.y, p.z);
            primitive->extendBoundingBox(p.x, p.y, p.z);
        }
        geometry->extendBoundingBox(primitive->getBoundingBox());
        geometry->setMatrix(top);
    };
    if (_root) walkPrimitives(_root.get(), stack, walk, extend, nullptr);
}

uint64_t GLModel::countPlacedPoints(uint64_t limit) {
    uint64_t count = 0;
    std::vector<Matrixf43> stack(1);
    ReferenceWalk walk;
    auto add = [&count, limit](Primitive *primitive, const Matrixf43 &, const Item *) {
        Geometry *geometry = primitive->getGeometry();
        if (count > limit || geometry == nullptr || primitive->getSourceId().empty()) return;
        if (const FloatList *points = geometry->findSource(primitive->getSourceId().c_str()))
            count += points->size() / 3;
    };
    if (_root) walkPrimitives(_root.get(), stack, walk, add, nullptr);
    return count;
}

void GLModel::findNonFinitePlaces(std::vector<Item *> &out) {
    out.clear();
    std::vector<Matrixf43> stack(1);
    ReferenceWalk walk;
    auto check = [&out](Primitive *primitive, const Matrixf43 &top, const Item *place) {
        if (place == nullptr || std::find(out.begin(), out.end(), place) != out.end()) return;
        Geometry *geometry = primitive->getGeometry();
        if (geometry == nullptr || primitive->getSourceId().empty()) return;
        const FloatList *points = geometry->findSource(primitive->getSourceId().c_str());
        if (points == nullptr) return;
        for (size_t i = 0; i + 3 <= points->size(); i += 3) {
            Vertexf3 p = top.transformPoint((*points)[i], (*points)[i + 1], (*points)[i + 2]);
            if (!Box::isFinitePoint(p.x, p.y, p.z)) {
                out.push_back(const_cast<Item *>(place));
                return;
            }
        }
    };
    if (_root) walkPrimitives(_root.get(), stack, walk, check, nullptr);
}

float GLModel::getFitScale(bool useLargest, float x, float y, float z) const {
    // A model without a measured extent is drawn as it is.
    if (!_bounds || !_bounds->isValid()) return 1.0f;
    Vertexf3 size = _bounds->getSize();
    float rx = x / size.x, ry = y / size.y, rz = z / size.z;
    return useLargest ? std::max(rx, std::max(ry, rz)) : std::min(rx, std::min(ry, rz));
}

// ---------------------------------------------------------------------------
// Finding items

void GLModel::findItems(const Item *item, const char *className, std::vector<Item *> &out) const {
    if (item == nullptr || className == nullptr) return;
    ReferenceWalk walk;
    findItemsIn(item, className, out, walk);
}

void GLModel::findItemsIn(const Item *item, const char *className, std::vector<Item *> &out,
                          ReferenceWalk &walk) const {
    if (item->getText() != nullptr) {
        if (const Item *target = walk.enter(this, item)) {
            findItemsIn(target, className, out, walk);
            walk.leave();
        }
        return;
    }
    if (dynamic_cast<const Transform *>(item) != nullptr) return;
    std::string name(className);
    if (dynamic_cast<const Geometry *>(item) != nullptr) {
        if (name == "Geometry") {
            out.push_back(const_cast<Item *>(item));
            return;
        }
        if (name != "Triangles" && name != "Lines") return;
    } else if ((dynamic_cast<const Triangles *>(item) != nullptr && name == "Triangles") ||
               (dynamic_cast<const Lines *>(item) != nullptr && name == "Lines") ||
               (dynamic_cast<const Light *>(item) != nullptr && name == "Light")) {
        out.push_back(const_cast<Item *>(item));
        return;
    } else if (dynamic_cast<const Primitive *>(item) != nullptr || dynamic_cast<const Light *>(item) != nullptr) {
        return;
    }
    for (const auto &child : item->getChildren())
        if (child) findItemsIn(child.get(), className, out, walk);
}

void GLModel::setGeometryColor(const float *rgba) {
    std::vector<Item *> geometries;
    findGeometryItems(geometries);
    for (Item *item : geometries) static_cast<Geometry *>(item)->setColor(rgba);
}

// ---------------------------------------------------------------------------
// Lights and the summary

void GLModel::addLight(const char *url, const FloatList *matrix) {
    auto light = createLight(this);
    std::string id = stripHash(url);
    light->setText(id.c_str());
    if (id.empty()) {
        CMisc::Print("==GLModel::addLight Error : light has no alias string.\n");
    } else if (auto *registered = dynamic_cast<Light *>(findItem(id.c_str()))) {
        light->copyValues(registered);
    } else {
        CMisc::Print("==GLModel::addLight Error : light has no light alias.\n");
    }
    if (matrix != nullptr && matrix->size() >= 16) light->setPositionFromMatrix(matrix->data());
    _lights.push_back(std::move(light));
}

void GLModel::buildAssetSummary(const StringTable &assets) {
    _assetSummary.clear();
    _assetSummary += CFileUtil::LastPathComponent(_filePath.c_str());
    _assetSummary += "\n\n";
    char line[64];
    snprintf(line, sizeof line, "polygon count: %d\n", _polygonCount);
    _assetSummary += line;
    _assetSummary += "\n";
    static const char *const keys[][2] = {{"author", "author: "},
                                          {"authoring_tool", "authoring tool: "},
                                          {"created", "created: "},
                                          {"modified", "modified: "}};
    for (const auto &key : keys) {
        auto it = assets.find(key[0]);
        if (it != assets.end()) _assetSummary += key[1] + it->second + "\n";
    }
}

void GLModel::releaseBitmaps() {
    _bitmaps.clear();
    ++_bitmapGeneration;
}
