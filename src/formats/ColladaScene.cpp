// The COLLADA reader's materials, effects, lights, scene, nodes and images, and
// the reader that walks a file.
#include "formats/Collada.h"

#include "core/CMisc.h"

#include "core/CFileUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Turns a local reference such as "#Steel" into the bare id "Steel". Only one leading '#' goes;
// text without one, and empty text, comes back unchanged.
std::string colladaStripHash(const std::string &reference) {
    return (!reference.empty() && reference[0] == '#') ? reference.substr(1) : reference;
}

// Splits a path into its components, dropping empty ones and "." and
// resolving ".." against the components before it (a leading ".." stays).
std::vector<std::string> lexicalComponents(const std::string &path) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound is inclusive so that the part after the last slash is handled too. That part sets
    // end to path.size(), which puts start one past it and ends the loop; an empty path makes one
    // pass and yields nothing.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." can only cancel a real name. After a kept ".." it has to be kept as well, or
            // "../.." would shrink to nothing.
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else
                out.push_back(part);
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        start = end + 1;
    }
    return out;
}

// Follows every symbolic link and needs the path to exist, because realpath fails otherwise. On
// failure out keeps its old value, so callers must test the result.
bool colladaRealPath(const std::string &path, std::string &out) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) return false;
    out = buffer;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Materials, effects and lights

XmlFile::Item *Collada::LibraryMaterialsItem::endElement() {
    // Building waits for the closing tag because it walks _children, which is complete only then.
    // The other library items here do the same.
    buildMaterials();
    return _parent;
}

void Collada::LibraryMaterialsItem::buildMaterials() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    for (const auto &child : _children) {
        if (child->name() != "material") continue;
        auto material = model->createMaterial();
        // The effects are attached while the material is still held here; the next call moves it
        // into the model and leaves this pointer empty.
        buildMaterialEffects(material.get(), child.get());
        model->registerItem(child->getAttribute("id").c_str(), std::move(material));
    }
}

// The effect made here only carries a reference: its text is the id of an effect in the effects
// library, so "#fx1" is stored as "fx1". The effect's real contents are filled in by buildEffects
// under that id.
void Collada::LibraryMaterialsItem::buildMaterialEffects(GLModel::Material *material, const Item *element) {
    for (const auto &child : element->getChildren()) {
        if (child->name() != "instance_effect") continue;
        auto effect = _owner->_model->createEffect();
        effect->setText(colladaStripHash(child->getAttribute("url")).c_str());
        material->setEffect(std::move(effect));
    }
}

XmlFile::Item *Collada::LibraryEffectsItem::endElement() {
    buildEffects();
    return _parent;
}

namespace {

// The "texture" attribute of the first "texture" element below item, or "".
std::string textureAttributeBelow(const XmlFile::Item *item) {
    const XmlFile::Item *texture = item ? item->findChild("texture") : nullptr;
    return texture ? texture->getAttribute("texture") : std::string();
}

} // namespace

void Collada::LibraryEffectsItem::buildEffects() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    for (const auto &child : _children) {
        if (child->name() != "effect") continue;
        auto made = model->createEffect();
        // The raw pointer is taken before the move below, since made is empty afterwards while the
        // effect still has to be filled in.
        GLModel::Effect *effect = made.get();
        effect->setText(colladaStripHash(child->getAttribute("url")).c_str());
        // Registered ahead of the profile check, so an effect without profile_COMMON still exists
        // under its id, just with nothing set on it.
        model->registerItem(child->getAttribute("id").c_str(), std::move(made));

        const Item *profile = child->findChild("profile_COMMON");
        if (profile == nullptr) continue;
        for (const auto &part : profile->getChildren()) {
            const std::string &name = part->name();
            // Surfaces and samplers are both stored under the sid of their newparam and link up by
            // name. A texture attribute names a sampler's sid, that sampler's source names a
            // surface's sid, and the surface's init_from names an image id.
            if (name == "newparam") {
                std::string sid = part->getAttribute("sid");
                const Item *surface = part->findChild("surface");
                const Item *surfaceFrom = surface ? surface->findChild("init_from") : nullptr;
                if (surfaceFrom != nullptr) effect->addSurface(sid.c_str(), surfaceFrom->value().c_str());
                const Item *sampler = part->findChild("sampler2D");
                const Item *samplerSource = sampler ? sampler->findChild("source") : nullptr;
                if (samplerSource != nullptr) effect->addSampler(sid.c_str(), samplerSource->value().c_str());
            } else if (name == "extra") {
                const Item *doubleSided = part->findChild("double_sided");
                // Only text that atol reads as 1 turns this on; words such as "true" parse as 0
                // and leave the effect single sided.
                if (doubleSided != nullptr) effect->setDoubleSided(std::atol(doubleSided->value().c_str()) == 1);
            } else if (name == "technique") {
                const Item *shading = part->findChild("phong");
                // Phong is preferred and lambert is the fallback. With any other shading model no
                // colours are set, but the bump texture below is still read.
                if (shading == nullptr) shading = part->findChild("lambert");
                if (shading != nullptr) {
                    // A plain diffuse colour wins over a texture: the sampler is looked up only
                    // when no colour list was found.
                    if (const FloatList *diffuse = findChildFloatArray(shading, "diffuse", "color")) {
                        effect->setDiffuse(*diffuse);
                    } else {
                        std::string sampler = textureAttributeBelow(shading);
                        if (!sampler.empty()) effect->setDiffuseTexture(sampler.c_str());
                    }
                    if (const FloatList *v = findChildFloatArray(shading, "ambient", "color")) effect->setAmbient(*v);
                    if (const FloatList *v = findChildFloatArray(shading, "emission", "color")) effect->setEmission(*v);
                    if (const FloatList *v = findChildFloatArray(shading, "specular", "color")) effect->setSpecular(*v);
                    if (const FloatList *v = findChildFloatArray(shading, "shininess", "float"))
                        effect->setShininess(*v);
                }
                const Item *extra = part->findChild("extra");
                const Item *bump = extra ? extra->findChild("bump") : nullptr;
                // textureAttributeBelow accepts null and gives "", so a technique with no extra or
                // no bump simply sets nothing.
                std::string bumpSampler = textureAttributeBelow(bump);
                if (!bumpSampler.empty()) effect->setBumpTexture(bumpSampler.c_str());
            }
        }
    }
}

XmlFile::Item *Collada::LibraryLightsItem::endElement() {
    buildLights();
    return _parent;
}

void Collada::LibraryLightsItem::buildLights() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    for (const auto &child : _children) {
        if (child->name() != "light") continue;
        auto made = GLModel::createLight(model);
        GLModel::Light *light = made.get();
        light->setText(colladaStripHash(child->getAttribute("url")).c_str());
        // The light is handed to the model before its parameters are read; the filling goes on
        // through the raw pointer taken above.
        model->registerItem(child->getAttribute("id").c_str(), std::move(made));
        readLightParameters(light, child.get());
    }
}

// The name of the element inside technique_common picks the kind of light, and that element's
// children carry the numbers. Kinds other than point, spot and directional, such as ambient, set
// no flag and have their parameters skipped.
void Collada::LibraryLightsItem::readLightParameters(GLModel::Light *light, const Item *element) {
    for (const auto &technique : element->getChildren()) {
        if (technique->name() != "technique_common") continue;
        for (const auto &kind : technique->getChildren()) {
            const std::string &type = kind->name();
            if (type == "point") {
                light->point = true;
            } else if (type == "spot") {
                light->spot = true;
                // A COLLADA spot light shines down its own negative Z axis; the node that places
                // it supplies the real orientation.
                light->spotDirection = GLModel::Vertexf3(0, 0, -1);
            } else if (type == "directional") {
                light->directional = true;
            } else {
                continue;
            }
            for (const auto &parameter : kind->getChildren()) {
                const FloatList *v = FloatArrayItem::getFloatArray(parameter.get());
                // Children that hold no number list are passed over, so the branches below can
                // work on v without a null check.
                if (v == nullptr) continue;
                const std::string &name = parameter->name();
                if (name == "color") {
                    // A colour with fewer than three numbers is ignored and the light keeps the
                    // diffuse value it had.
                    if (v->size() >= 3) light->diffuse = GLModel::Vertexf3((*v)[0], (*v)[1], (*v)[2]);
                } else if (name == "constant_attenuation") {
                    light->constantAttenuation = (*v)[0];
                } else if (name == "linear_attenuation") {
                    light->linearAttenuation = (*v)[0];
                } else if (name == "quadratic_attenuation") {
                    light->quadraticAttenuation = (*v)[0];
                } else if (name == "falloff_angle") {
                    // COLLADA gives the full opening angle of the cone, while an OpenGL style
                    // cutoff is measured from the axis to the edge. A falloff_angle of 60
                    // therefore becomes a cutoff of 30.
                    light->spotCutoff = (*v)[0] * 0.5f;
                } else if (name == "falloff_exponent") {
                    light->spotExponent = (*v)[0];
                }
            }
        }
    }
}

// Adds a placed light as soon as its element closes, without waiting for the scene to be built.
// The url is passed on as written, '#' included, and a missing one becomes "".
XmlFile::Item *Collada::LightItem::endElement() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model != nullptr) {
        auto url = _attributes.find("url");
        // The parent is still being read at this point, so a matrix is found only if it stands
        // before this element in the document.
        const Item *matrix = _parent ? _parent->findChild("matrix") : nullptr;
        model->addLight(url == _attributes.end() ? "" : url->second.c_str(), FloatArrayItem::getFloatArray(matrix));
    }
    return _parent;
}

// ---------------------------------------------------------------------------
// Scene and nodes

namespace {

// True when a transform element directly below element holds a number that
// is not finite among those its kind uses: such an element is not built, so
// its placement never reaches the bounds or the drawing.
bool hasNonFiniteTransform(const XmlFile::Item *element) {
    for (const auto &child : element->getChildren()) {
        // Stays 0 for children that are not transforms, which are then skipped.
        size_t used = 0;
        if (dynamic_cast<const Collada::MatrixItem *>(child.get()))
            used = 16;
        else if (dynamic_cast<const Collada::RotateItem *>(child.get()))
            used = 4;
        else if (dynamic_cast<const Collada::ScaleItem *>(child.get()) ||
                 dynamic_cast<const Collada::TranslateItem *>(child.get()))
            used = 3;
        const Collada::FloatList *numbers = used ? Collada::FloatArrayItem::getFloatArray(child.get()) : nullptr;
        // A list that is too short is not judged here; the model's create call in buildModelNode
        // deals with it. Numbers beyond the used ones do not count, so a NaN in seventeenth place
        // of a matrix does no harm.
        if (numbers == nullptr || numbers->size() < used) continue;
        if (!std::all_of(numbers->begin(), numbers->begin() + static_cast<std::ptrdiff_t>(used),
                         [](float v) { return std::isfinite(v); }))
            return true;
    }
    return false;
}

// What names an item in an error line: its id, else its name, else the
// reference it makes.
std::string describe(const GLModel::Item *item) {
    std::string text = item->getId();
    if (text.empty()) text = item->getName();
    if (text.empty() && item->getText() != nullptr) text = item->getText();
    return text;
}

} // namespace

// Copies one element and everything below it into the model's item tree under parent, calling
// itself once per child. Children are added in document order, which has to stay so because
// transforms do not commute: a translate before a rotate places things differently from the
// reverse.
void Collada::ColladaItem::buildModelNode(GLModel::Item *parent, const Item *element) const {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr || parent == nullptr || element == nullptr) return;
    // Tested before anything is added to parent, so a refused element leaves no half-built item
    // and its whole subtree is dropped. Only direct children are looked at; deeper nodes get their
    // own test when the recursion reaches them.
    if (hasNonFiniteTransform(element)) {
        std::string id = element->getAttribute("id");
        if (id.empty()) id = element->getAttribute("name");
        CMisc::Print("==Collada Error : transform not finite, %s skipped [%s]\n", element->name().c_str(), id.c_str());
        return;
    }
    std::unique_ptr<GLModel::Item> made;
    if (dynamic_cast<const MatrixItem *>(element) || dynamic_cast<const RotateItem *>(element) ||
        dynamic_cast<const ScaleItem *>(element) || dynamic_cast<const TranslateItem *>(element)) {
        const Item *around = element->getParent();
        static const char *const instances[] = {"instance_node", "instance_geometry", "instance_light",
                                                "instance_camera"};
        // A transform becomes an item only if findChild finds one of these instance elements in
        // the element around it; otherwise the method returns without adding anything.
        bool instanced = false;
        for (const char *name : instances)
            if (around != nullptr && around->findChild(name) != nullptr) instanced = true;
        const FloatList *numbers = FloatArrayItem::getFloatArray(element);
        if (!instanced || numbers == nullptr) return;
        if (dynamic_cast<const MatrixItem *>(element))
            made = model->createMatrix(*numbers);
        else if (dynamic_cast<const RotateItem *>(element))
            made = model->createRotate(*numbers);
        else if (dynamic_cast<const ScaleItem *>(element))
            made = model->createScale(*numbers);
        else
            made = model->createTranslate(*numbers);
        CMISC_FAIL_IF_MSG(!made, "a transform with too few numbers for its kind is skipped");
    } else if (dynamic_cast<const NodeItem *>(element)) {
        made = model->createNode();
    } else {
        // Whatever is neither a transform nor a node, instance elements included, becomes a plain
        // item that is told apart by the attributes and reference text copied below.
        made = model->createItem();
    }
    // Ownership passes to parent here; item is a borrowed pointer used to finish the item and to
    // serve as parent for the recursion.
    GLModel::Item *item = parent->addChild(std::move(made));
    item->setAttributes(element->getAttributes());
    item->setText(colladaStripHash(element->getAttribute("url")).c_str());

    const Item *bindMaterial = element->findChild("bind_material");
    const Item *technique = bindMaterial ? bindMaterial->findChild("technique_common") : nullptr;
    if (technique != nullptr) {
        for (const auto &binding : technique->getChildren()) {
            if (binding->name() != "instance_material") continue;
            // Maps the symbol used by the geometry to a material id: symbol "mat0" with target
            // "#Steel" binds "mat0" to "Steel". The binding sits on this instance, so two
            // instances of one geometry can wear different materials.
            item->setMaterialBinding(binding->getAttribute("symbol").c_str(),
                                     colladaStripHash(binding->getAttribute("target")).c_str());
        }
    }
    for (const auto &child : element->getChildren()) buildModelNode(item, child.get());
}

XmlFile::Item *Collada::LibraryNodesItem::endElement() {
    buildNodes();
    return _parent;
}

void Collada::LibraryNodesItem::buildNodes() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    for (const auto &child : _children) {
        if (child->name() != "node") continue;
        // The holder stands above the node, so the node keeps its own item with its attributes and
        // transforms. If buildModelNode refuses the node, the holder is still registered under the
        // id, only empty.
        auto holder = model->createItem();
        buildModelNode(holder.get(), child.get());
        model->registerItem(child->getAttribute("id").c_str(), std::move(holder));
    }
}

XmlFile::Item *Collada::LibraryVisualSceneItem::endElement() {
    buildVisualScenes();
    return _parent;
}

// Follows the same pattern as buildNodes: each scene is built below a holder and registered under
// its id, where the scene element's reference can name it.
void Collada::LibraryVisualSceneItem::buildVisualScenes() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    for (const auto &child : _children) {
        if (child->name() != "visual_scene") continue;
        auto holder = model->createItem();
        buildModelNode(holder.get(), child.get());
        model->registerItem(child->getAttribute("id").c_str(), std::move(holder));
    }
}

XmlFile::Item *Collada::SceneItem::endElement() {
    buildScene();
    return _parent;
}

// The scene element itself becomes the root's child, and its instances below it keep their
// references as text. Nothing is copied from the visual scenes at this point.
void Collada::SceneItem::buildScene() {
    GLModel *model = _owner ? _owner->_model : nullptr;
    if (model == nullptr) return;
    auto root = model->createItem();
    buildModelNode(root.get(), this);
    model->setRootItem(std::move(root));
}

// ---------------------------------------------------------------------------
// Images

XmlFile::Item *Collada::LibraryImagesItem::endElement() {
    collectImages();
    return _parent;
}

// Only gathers id and file name as written. The names are checked and joined to a folder later, in
// resolveImagePaths, after the whole document has loaded.
void Collada::LibraryImagesItem::collectImages() {
    if (_owner == nullptr) return;
    _owner->_images.clear();
    for (const auto &child : _children) {
        if (child->name() != "image") continue;
        std::string id = child->getAttribute("id");
        const Item *from = child->findChild("init_from");
        // An image with no id could not be referred to and one with no file name has nothing to
        // load, so both are left out.
        if (!id.empty() && from != nullptr && !from->value().empty()) _owner->_images.emplace(id, from->value());
    }
}

// ---------------------------------------------------------------------------
// The reader

Collada::Collada(GLModel *model) : _model(model) {}

// The reset is done in the body because all members are still alive there, including the id table,
// whatever order they are declared in.
Collada::~Collada() {
    // The items unregister themselves from the id table while they die.
    _root.reset();
}

XmlFile::Item *Collada::createRootItem() { return new ColladaItem(this, nullptr, nullptr); }

// The match is on the last four characters and is case sensitive: "car.dae" passes, "car.DAE" does
// not.
bool Collada::isDaePath(const char *path) {
    if (path == nullptr) return false;
    size_t length = std::strlen(path);
    return length >= 4 && std::strcmp(path + length - 4, ".dae") == 0;
}

// The caller owns the returned reader. Bad arguments return null with the model untouched, but a
// failed load clears the model, including anything it held before the call.
std::unique_ptr<Collada> Collada::loadModel(const char *path, GLModel *model, const char *rootFolder) {
    if (path == nullptr || model == nullptr || !isDaePath(path)) return nullptr;
    auto reader = std::make_unique<Collada>(model);
    if (rootFolder != nullptr) reader->_rootFolder = rootFolder;
    if (!reader->loadDocument(path)) {
        // Nothing of a document that did not load stays in the model.
        reader.reset();
        model->clear();
        return nullptr;
    }
    // Runs after the load because it needs the complete image list and the path of the loaded
    // document.
    reader->resolveImagePaths(model);
    model->setFilePath(path);
    model->buildAssetSummary(reader->_assets);
    return reader;
}

// Scales the allowance with the size of the file and keeps it between kMinValueLimit and
// kMaxValueLimit. Unknown or empty sizes get the minimum.
int64_t Collada::valueLimitForFileSize(int64_t bytes) {
    if (bytes <= 0) return kMinValueLimit;
    // Comparing against the quotient keeps the multiplication below from overflowing: any size
    // that gets past this line has a product under the maximum.
    if (bytes >= kMaxValueLimit / kValuesPerFileByte) return kMaxValueLimit;
    return std::max(kMinValueLimit, bytes * kValuesPerFileByte);
}

// Books count values against the document's allowance and must be asked before the values are
// stored. A refusal leaves the tally as it was. With a limit of 100 and 90 taken, a request for 10
// passes and one for 11 is refused.
bool Collada::takeValues(int64_t count, const char *geometryId) {
    // Written as a subtraction because adding a huge count to _valuesTaken could overflow.
    if (count <= _valueLimit - _valuesTaken) {
        _valuesTaken += count;
        return true;
    }
    CMisc::Print("==Collada Error : model data past the limit of %lld values [%s]\n",
                 static_cast<long long>(_valueLimit), geometryId ? geometryId : "");
    return false;
}

bool Collada::loadDocument(const char *path) {
    struct stat st;
    // The tally and the limit have to be set before load, since takeValues relies on both while
    // elements are being read. If stat fails the size counts as 0, which gives the minimum limit.
    _valuesTaken = 0;
    _fileSize = path != nullptr && stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    _valueLimit = valueLimitForFileSize(_fileSize);
    bool loaded = load(path);
    if (loaded && _model != nullptr) {
        // Measuring the scene transforms every point it places, once per
        // instance. Instancing is what a small file may rightly use much of,
        // so the bound is on the work, not on the file: a scene that places
        // more than 64 M points (some tenths of a second of transforms) is
        // refused before that work starts.
        const uint64_t limit = static_cast<uint64_t>(kMaxValueLimit);
        if (_model->countPlacedPoints(limit) > limit) {
            CMisc::Print("==Collada Error : scene places more than %llu points\n",
                         static_cast<unsigned long long>(limit));
            return false;
        }
        // Has to come before computeBounds, or a single NaN or infinite point could spoil the
        // bounds of the whole model.
        skipNonFinitePlaces();
        _model->computeBounds();
    }
    return loaded;
}

// Works in two passes: the outermost places are picked while the tree is whole, and only then is
// anything removed. Removing during the search could leave the parent walk following items that
// are already gone.
void Collada::skipNonFinitePlaces() {
    std::vector<GLModel::Item *> places;
    _model->findNonFinitePlaces(places);
    // A place inside another refused place goes with it.
    auto inside = [&places](const GLModel::Item *item) {
        // The walk starts at the parent, so a place is not counted as being inside itself.
        for (const GLModel::Item *p = item->getParent(); p != nullptr; p = p->getParent())
            if (std::find(places.begin(), places.end(), p) != places.end()) return true;
        return false;
    };
    std::vector<GLModel::Item *> outermost;
    for (GLModel::Item *place : places)
        if (!inside(place)) outermost.push_back(place);
    for (GLModel::Item *place : outermost) {
        CMisc::Print("==Collada Error : points not finite, %s skipped [%s]\n",
                     dynamic_cast<GLModel::Node *>(place) ? "node" : "instance", describe(place).c_str());
        // An item with no parent cannot be detached and stays, although the message is still
        // printed.
        if (place->getParent() != nullptr) place->getParent()->removeChild(place);
    }
}

// Decides whether an image name may be used, first on the text alone and then, if the file exists,
// on its real location. The name is taken relative to folder, which itself has to lie in or below
// root.
bool Collada::isPathInsideRoot(const std::string &root, const std::string &folder, const std::string &file) {
    // An embedded NUL is refused because c_str() users would see a shorter name than the one
    // checked here.
    if (file.empty() || file[0] == '/' || file.find('\0') != std::string::npos) return false;
    std::vector<std::string> rootParts = lexicalComponents(root);
    std::vector<std::string> folderParts = lexicalComponents(folder);
    // Compares whole components, so root "data/mod" does not match folder "data/models" although
    // the text begins the same.
    if (folderParts.size() < rootParts.size() || !std::equal(rootParts.begin(), rootParts.end(), folderParts.begin()))
        return false;
    // How deep below the root the document's folder lies, then the file's
    // own steps; a step above the root is refused.
    int64_t depth = static_cast<int64_t>(folderParts.size() - rootParts.size());
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find('/', start);
        if (end == std::string::npos) end = file.size();
        std::string part = file.substr(start, end - start);
        if (part == "..") {
            // Tested at every step and not just at the end. From depth 1, "../a.png" is accepted,
            // while "../../x/y/a.png" is refused because it climbs above the root on its way, even
            // though its final depth would be positive.
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    // A file that exists must lie inside the root after every link is
    // followed.
    std::string joined = folder + "/" + file;
    struct stat st;
    // With no file there are no links to follow, so the check on the text decides alone.
    if (stat(joined.c_str(), &st) != 0) return true;
    std::string realRoot, realFile;
    if (!colladaRealPath(root, realRoot) || !colladaRealPath(joined, realFile)) return false;
    // The closing slash makes the prefix end at a folder boundary; without it "/data/models/a.png"
    // would count as inside "/data/mod". The test avoids a double slash when the root is "/"
    // itself.
    if (realRoot.back() != '/') realRoot += '/';
    return realFile.compare(0, realRoot.size(), realRoot) == 0;
}

void Collada::resolveImagePaths(GLModel *model) {
    if (model == nullptr) return;
    std::string folder;
    CFileUtil::GetDeletingLastPathComponent(_path.c_str(), folder, '/');
    // A document named without any folder lies in the current one.
    if (_path.find('/') == std::string::npos) folder = ".";
    for (const auto &[id, file] : _images) {
        // Without a root folder the document's own folder is the limit, and "../a.png" is refused.
        // With root "models" and a document in "models/car", the same name is accepted.
        if (!isPathInsideRoot(_rootFolder.empty() ? folder : _rootFolder, folder, file)) {
            CMisc::Print("==Collada Error : image path outside the model folder [%s]\n", file.c_str());
            // A refused image is only left unregistered; the others and the model itself still
            // load.
            continue;
        }
        std::string path = folder + "/" + file;
        model->registerImagePath(id.c_str(), path.c_str());
    }
}

void Collada::registerItem(ColladaItem *item) {
    if (item == nullptr) return;
    std::string id = item->getId();
    // emplace leaves an existing entry alone, so when two items share an id the first one read
    // keeps it. The table only borrows the pointers, which is why items have to unregister before
    // they die.
    if (!id.empty()) _ids.emplace(id, item);
    if (item->name() == "COLLADA") _version = item->getAttribute("version");
}

void Collada::unregisterItem(const char *id) {
    if (id != nullptr) _ids.erase(id);
}

// Compares the pointer as well as the id: an item whose id was already taken by another must not
// remove that other item's entry when it goes.
void Collada::unregisterItemOf(const ColladaItem *item) {
    std::string id = item->getId();
    auto it = _ids.find(id);
    if (it != _ids.end() && it->second == item) _ids.erase(it);
}

// Accepts both "#id" and "id". The result is null for an unknown id and is otherwise borrowed,
// valid only as long as the reader keeps its items.
Collada::ColladaItem *Collada::findItemByUrl(const char *reference) const {
    if (reference == nullptr || _ids.empty()) return nullptr;
    if (reference[0] == '#') ++reference;
    auto it = _ids.find(reference);
    return it == _ids.end() ? nullptr : it->second;
}
