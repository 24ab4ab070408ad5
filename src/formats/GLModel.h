// GLModel - the in-memory form of one model file: a scene tree of typed
// items plus a table of library items (geometries, materials, effects,
// lights, library nodes) registered by id. Items that carry a text stand for
// the registered item of that id, so one geometry can be instanced many
// times. The COLLADA reader builds the model; the model measures itself,
// finds its items and keeps its lights, image paths and asset summary.
#pragma once

#include "core/CGLESKeptTexture.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGLESTexture;
class CGLESVertexBuffer;
class GLES2;

class GLModel {
public:
    typedef std::map<std::string, std::string> StringTable;
    typedef std::vector<float> FloatList;

    class Vertexf3 {
    public:
        Vertexf3() = default;
        Vertexf3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
        virtual ~Vertexf3() = default;
        Vertexf3 subtract(const Vertexf3 &o) const { return Vertexf3(x - o.x, y - o.y, z - o.z); }
        Vertexf3 add(const Vertexf3 &o) const { return Vertexf3(x + o.x, y + o.y, z + o.z); }
        Vertexf3 scale(float s) const { return Vertexf3(x * s, y * s, z * s); }
        float length() const;
        void normalize();
        float x = 0, y = 0, z = 0;
    };

    // Sixteen floats, column-major (12, 13, 14 hold the translation).
    class Matrixf43 {
    public:
        Matrixf43();
        virtual ~Matrixf43() = default;
        void setIdentity();
        // m is written row by row.
        void setFromMatrix4(const float *m);
        void setTranslation(float x, float y, float z);
        void setScale(float x, float y, float z);
        // this = this x other
        void multiply(const Matrixf43 &other);
        Vertexf3 transformPoint(float x, float y, float z) const;
        float m[16];
    };

    class Box {
    public:
        Box() = default;
        virtual ~Box() = default;
        // True once a point reached every axis and the box is more than one
        // point.
        bool isValid() const;
        // A point with a coordinate that is not finite is left out.
        void extend(float x, float y, float z);
        static bool isFinitePoint(float x, float y, float z);
        Vertexf3 getCenter() const;
        Vertexf3 getSize() const;
        float getMaxExtent() const;
        float getBoundingRadius() const;
        // The box as the wireframe of the shared unit cube (GL thread only).
        void draw() const;
        Vertexf3 min{FLT_MAX, FLT_MAX, FLT_MAX};
        Vertexf3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    };

    class Item {
    public:
        explicit Item(GLModel *owner);
        virtual const char *getClassName() const { return "Item"; }
        virtual ~Item();
        Item(const Item &) = delete;
        Item &operator=(const Item &) = delete;

        // Appends the child (null is ignored); answers it.
        Item *addChild(std::unique_ptr<Item> child);
        // Destroys that child and its subtree; false when it is not a child.
        bool removeChild(const Item *child);
        Item *getParent() const { return _parent; }
        const std::vector<std::unique_ptr<Item>> &getChildren() const { return _children; }
        GLModel *getOwner() const { return _owner; }

        void setText(const char *text);
        // Null when empty.
        const char *getText() const { return _text.empty() ? nullptr : _text.c_str(); }
        void setAttributes(const StringTable &attributes);
        const StringTable &getAttributes() const { return _attributes; }
        std::string getAttribute(const char *key) const;
        std::string getId() const { return getAttribute("id"); }
        std::string getName() const { return getAttribute("name"); }
        void setMaterialBinding(const char *symbol, const char *materialId);
        const char *getMaterialBinding(const char *symbol) const;
        const StringTable &getMaterialBindings() const { return _materialBindings; }
        // Stores the flag; true also marks every ancestor.
        void setContentFlag(bool value);
        bool hasContent() const { return _hasContent; }
        void dumpAttributes() const;
        // The registered item this item's text names, or null; found once
        // per change of the model's registered items.
        Item *resolveReference() const;
        // How many levels of children lie below this item (0 for a leaf).
        size_t getHeight() const { return _height; }

    protected:
        GLModel *_owner;
        Item *_parent = nullptr;
        std::vector<std::unique_ptr<Item>> _children;
        StringTable _materialBindings;
        std::string _text;
        StringTable _attributes;
        bool _hasContent = false;
        mutable Item *_resolved = nullptr;
        mutable uint64_t _resolvedGeneration = 0;
        size_t _height = 0;
    };

    class Node : public Item {
    public:
        using Item::Item;
        const char *getClassName() const override { return "Node"; }
    };

    class Light : public Item {
    public:
        using Item::Item;
        // m is written row by row (sixteen floats).
        void setPositionFromMatrix(const float *m);
        void copyValues(const Light *from);
        void dump() const;

        bool point = false, spot = false, directional = false;
        Vertexf3 position, diffuse, ambient, specular, spotDirection;
        float spotExponent = 0, spotCutoff = 0;
        float constantAttenuation = 1, linearAttenuation = 0, quadraticAttenuation = 0;
        Vertexf3 positionCopy, targetPoint;
    };

    class Lookat : public Item {
    public:
        // Nine floats (eye, centre, up) or none.
        Lookat(GLModel *owner, const float *values);
        const char *getClassName() const override { return "Lookat"; }
        const Vertexf3 &getEye() const { return _eye; }
        const Vertexf3 &getCenter() const { return _center; }
        const Vertexf3 &getUp() const { return _up; }
        float getEyeDistance() const { return _eye.length(); }

    private:
        Vertexf3 _eye, _center, _up;
    };

    class Transform : public Item {
    public:
        using Item::Item;
        const char *getClassName() const override { return "Transform"; }
        // Applies the transform to the GL state's model matrix (on the GL
        // thread) and marks the item as content.
        virtual void apply();
    };

    class Matrix : public Transform {
    public:
        // Sixteen floats written row by row.
        Matrix(GLModel *owner, const float *rowMajor);
        const char *getClassName() const override { return "Matrix"; }
        void apply() override;
        float columnMajor[16];
        float rowMajor[16];
    };

    class Rotate : public Transform {
    public:
        // Four floats: axis x, y, z, angle in degrees.
        Rotate(GLModel *owner, const float *values);
        const char *getClassName() const override { return "Rotate"; }
        void apply() override;
        float angle, x, y, z;
    };

    class Scale : public Transform {
    public:
        Scale(GLModel *owner, const float *values);
        const char *getClassName() const override { return "Scale"; }
        void apply() override;
        float x, y, z;
    };

    class Translate : public Transform {
    public:
        Translate(GLModel *owner, const float *values);
        void apply() override;
        float x, y, z;
    };

    class Primitive;
    class Bitmap;
    class Triangles;
    class Effect;

    class Geometry : public Item {
    public:
        using Item::Item;
        const char *getClassName() const override { return "Geometry"; }
        // An existing id keeps its list.
        void addSource(const char *sourceId, const FloatList &values);
        const FloatList *findSource(const char *sourceId) const;
        // Null empties the colour; otherwise exactly four floats r, g, b, a.
        void setColor(const float *rgba);
        void clearColor() { _color.clear(); }
        const FloatList &getColor() const { return _color; }
        void setMatrix(const Matrixf43 &matrix) { _matrix = matrix; }
        const Matrixf43 &getMatrix() const { return _matrix; }
        void extendBoundingBox(const Box &box);
        const Box &getBoundingBox() const { return _bounds; }
        void collectRangeNames(std::vector<std::string> &names) const;
        // Draws every triangle list (not the line lists), then marks the
        // geometry and its ancestors as content.
        void drawAll(bool keepCurrentMaterial);
        // Draws one of the geometry's triangle lists.
        void drawTriangles(Triangles *triangles, bool keepCurrentMaterial);

    private:
        std::map<std::string, FloatList> _sources;
        FloatList _color;
        Box _bounds;
        Matrixf43 _matrix;
    };

    // What triangle and line lists share: expanded per-vertex lists and the
    // name of their range in the model's vertex buffer.
    class Primitive : public Item {
    public:
        Primitive(GLModel *owner, bool triangles);
        void setSourceId(const char *sourceId) { _sourceId = sourceId ? sourceId : ""; }
        const std::string &getSourceId() const { return _sourceId; }
        void setMaterialSymbol(const char *symbol) { _materialSymbol = symbol ? symbol : ""; }
        const std::string &getMaterialSymbol() const { return _materialSymbol; }
        void setPositions(FloatList values);
        void setNormals(FloatList values) { _normals = std::move(values); }
        // stride: the numbers a vertex of the list holds (the source's
        // stride); each vertex's s and t are its first two.
        void setTexcoords(FloatList values, size_t stride = 2) {
            _texcoords = std::move(values);
            _texcoordStride = stride;
        }
        const FloatList &getPositions() const { return _positions; }
        const FloatList &getNormals() const { return _normals; }
        const FloatList &getTexcoords() const { return _texcoords; }
        size_t getTexcoordStride() const { return _texcoordStride; }
        Geometry *getGeometry() const;
        void extendBoundingBox(float x, float y, float z) { _bounds.extend(x, y, z); }
        const Box &getBoundingBox() const { return _bounds; }
        // "<source id>_<address in hex>", at most 255 characters, made once.
        const std::string &getRangeName();
        // Stores the vertices once, in model space, as the named range of the
        // model's vertex buffer; false when the range exists already.
        bool appendToVertexBuffer();
        void drawRange();
        void drawRangeWireframe();
        // Draws this list's coarse copy (see setupCoarseVertexBuffer); false
        // when the model has none or it lacks this list, and nothing is drawn.
        bool drawCoarseRange();
        Effect *getEffect() const { return _effect; }

    protected:
        // The effect, looked up until one is found (a lookup that found none
        // is not repeated under the same bindings and registered items).
        Effect *findEffectOnce();
        // Colour material, diffuse colour, the diffuse and bump textures
        // (withTextures) and the material parameters of the effect.
        void applyEffect(GLES2 *gl, bool withTextures);
        // The range of the model's current buffer, found by name once per
        // buffer; false when the buffer lacks it.
        bool findRange(int *mode, int64_t *first, int64_t *count);

        bool _triangles;
        std::string _sourceId;
        FloatList _positions, _normals, _texcoords;
        size_t _texcoordStride = 2;
        std::string _materialSymbol;
        Effect *_effect = nullptr; // found at the first draw; not owned
        const StringTable *_effectMissBindings = nullptr;
        uint64_t _effectMissGeneration = 0;
        // The effect's diffuse and bump bitmaps, found once per change of the
        // model's bitmaps (not owned; null: the image has no bitmap).
        Bitmap *_diffuseBitmap = nullptr;
        Bitmap *_bumpBitmap = nullptr;
        bool _hasDiffuseImage = false;
        bool _hasBumpImage = false;
        const Effect *_bitmapEffect = nullptr;
        uint64_t _bitmapGeneration = 0;
        Box _bounds;
        std::string _rangeName;
        const CGLESVertexBuffer *_rangeBuffer = nullptr;
        uint64_t _rangeGeneration = 0;
        int _rangeMode = 0;
        int64_t _rangeFirst = 0, _rangeCount = 0;
        bool _rangeFound = false;
        // The same for the coarse copy.
        const CGLESVertexBuffer *_coarseBuffer = nullptr;
        uint64_t _coarseGeneration = 0;
        int _coarseMode = 0;
        int64_t _coarseFirst = 0, _coarseCount = 0;
        bool _coarseFound = false;
    };

    class Triangles : public Primitive {
    public:
        explicit Triangles(GLModel *owner) : Primitive(owner, true) {}
        const char *getClassName() const override { return "Triangles"; }
        // color: exactly four values to apply, or null.
        void draw(const FloatList *color, bool keepCurrentMaterial);
    };

    class Lines : public Primitive {
    public:
        explicit Lines(GLModel *owner) : Primitive(owner, false) {}
        const char *getClassName() const override { return "Lines"; }
        void draw(const FloatList *color);
    };

    class Effect : public Item {
    public:
        using Item::Item;
        const char *getClassName() const override { return "Effect"; }
        void setDiffuse(const FloatList &v) { _diffuse = v; }
        void setAmbient(const FloatList &v) { _ambient = v; }
        void setSpecular(const FloatList &v) { _specular = v; }
        void setShininess(const FloatList &v) { _shininess = v; }
        void setEmission(const FloatList &v) { _emission = v; }
        // Copy up to the first four values; true when the list is not empty.
        bool getDiffuse(float out[4]) const { return copyValues(_diffuse, out); }
        bool getAmbient(float out[4]) const { return copyValues(_ambient, out); }
        bool getSpecular(float out[4]) const { return copyValues(_specular, out); }
        bool getShininess(float out[4]) const { return copyValues(_shininess, out); }
        bool getEmission(float out[4]) const { return copyValues(_emission, out); }
        void setDiffuseTexture(const char *samplerSid);
        void setBumpTexture(const char *samplerSid);
        bool getDiffuseTexture(std::string &out) const;
        bool getBumpTexture(std::string &out) const;
        void setDoubleSided(bool value) { _doubleSided = value; }
        bool isDoubleSided() const { return _doubleSided; }
        void addSurface(const char *surfaceSid, const char *imageId);
        void addSampler(const char *samplerSid, const char *surfaceSid);
        const StringTable &getSurfaces() const { return _surfaces; }
        const StringTable &getSamplers() const { return _samplers; }
        // sampler sid -> surface sid -> image id; null when a step is missing.
        const char *resolveImage(const char *samplerSid) const;
        const char *getDiffuseImage();
        const char *getBumpImage();

    private:
        static bool copyValues(const FloatList &list, float out[4]);
        const char *resolveCached(const std::string &sampler, std::string &cache);

        FloatList _diffuse, _ambient, _specular, _shininess, _emission;
        std::string _diffuseTexture, _bumpTexture;
        std::string _diffuseImage, _bumpImage;
        bool _doubleSided = false;
        StringTable _surfaces;
        StringTable _samplers;
    };

    class Material : public Item {
    public:
        using Item::Item;
        const char *getClassName() const override { return "Material"; }
        void setEffect(std::unique_ptr<Item> effect) { _effect = std::move(effect); }
        Item *getEffect() const { return _effect.get(); }

    private:
        std::unique_ptr<Item> _effect;
    };

    // One model image: its file and the name of its texture.
    class Bitmap {
    public:
        Bitmap(const char *path, const char *textureName);
        virtual ~Bitmap();
        Bitmap(const Bitmap &) = delete;
        Bitmap &operator=(const Bitmap &) = delete;
        // Deletes the texture (on the GL thread) and forgets path and name.
        void release();
        // Makes the texture from the file on first use and binds it; the
        // unit it is bound on, or -1. The texture found then is kept with its
        // live-object id, so later binds neither look it up by name nor
        // touch one that was deleted meanwhile (then the name is asked again).
        // A file that cannot be loaded is not read again at every draw.
        int bindTexture(int unit);
        void unbindTexture();
        const std::string &getPath() const { return _path; }
        const std::string &getTextureName() const { return _textureName; }

    private:
        std::string _path;
        std::string _textureName;
        CGLESKeptTexture _texture; // the registry owns the texture
    };

    // Guards a walk that follows references: a reference already on the
    // walk's path is skipped, and at most kMaxFollows references are
    // followed, so self-instancing and exponential fan-outs end.
    class ReferenceWalk {
    public:
        static constexpr long kMaxFollows = 65536;
        // References nested deeper than this are not followed either.
        static constexpr size_t kMaxDepth = 1024;
        // Nor is a reference whose tree would take the walk more than this
        // many item levels below the first reference (the trees' heights
        // added up along the path), so a long chain of deeply nested library
        // nodes cannot exhaust the stack.
        static constexpr size_t kMaxHeight = 512;
        // The registered item the reference item stands for, or null when
        // there is none or the walk must not follow it; pair with leave().
        const Item *enter(const GLModel *model, const Item *reference);
        void leave() {
            _height -= _path.back()->getHeight() + 1;
            _path.pop_back();
        }
        // Starts a new walk, keeping the memory of the last one.
        void reset() {
            _path.clear();
            _follows = 0;
            _height = 0;
        }

    private:
        std::vector<const Item *> _path;
        long _follows = 0;
        size_t _height = 0;
    };

    explicit GLModel(bool keepVertexMemory = true);
    virtual ~GLModel();
    GLModel(const GLModel &) = delete;
    GLModel &operator=(const GLModel &) = delete;

    void clear();

    // Items and ids. An item registered under an id already used replaces
    // (deletes) the older one; a null id or item changes nothing.
    void registerItem(const char *id, std::unique_ptr<Item> item);
    void unregisterItem(const char *id);
    Item *findItem(const char *id) const;
    void deleteRegisteredItems();
    void setRootItem(std::unique_ptr<Item> root) { _root = std::move(root); }
    Item *getRootItem() const { return _root.get(); }
    void setUpAxis(const char *upAxis) { _upAxis = upAxis ? upAxis : ""; }
    const std::string &getUpAxis() const { return _upAxis; }
    bool isUpAxisZ() const { return _upAxis == "Z_UP"; }
    void setLookat(std::unique_ptr<Lookat> lookat) { _lookat = std::move(lookat); }
    Lookat *getLookat() const { return _lookat.get(); }
    void setFilePath(const char *path) { _filePath = path ? path : ""; }
    std::string getFilePath() const { return _filePath; }
    const std::vector<std::unique_ptr<Light>> &getLights() const { return _lights; }
    const Box *getBoundingBox() const { return _bounds.get(); }
    int getPrimitiveCount() const { return _primitiveCount; }
    int getPolygonCount() const { return _polygonCount; }
    int getReferenceCount() const { return _referenceCount; }
    uint64_t getDataSize() const { return _dataSize; }
    void addDataSize(uint64_t bytes) { _dataSize += bytes; }
    void registerImagePath(const char *imageId, const char *path);
    const StringTable &getImagePaths() const { return _imagePaths; }
    void setTempFolder(const char *path) { _tempFolder = path ? path : ""; }
    const std::string &getTempFolder() const { return _tempFolder; }
    bool isKeepVertexMemory() const { return _keepVertexMemory; }

    // Factories; the caller owns the new item.
    std::unique_ptr<Item> createItem() { return std::make_unique<Item>(this); }
    std::unique_ptr<Node> createNode() { return std::make_unique<Node>(this); }
    std::unique_ptr<Geometry> createGeometry() { return std::make_unique<Geometry>(this); }
    std::unique_ptr<Triangles> createTriangles() { return std::make_unique<Triangles>(this); }
    std::unique_ptr<Lines> createLines() { return std::make_unique<Lines>(this); }
    std::unique_ptr<Effect> createEffect() { return std::make_unique<Effect>(this); }
    std::unique_ptr<Material> createMaterial() { return std::make_unique<Material>(this); }
    // The number factories answer null when the list is shorter than the
    // kind needs (look-at 9, matrix 16, rotate 4, scale and translate 3); a
    // look-at without a list is all zeros.
    std::unique_ptr<Lookat> createLookat(const FloatList *values);
    std::unique_ptr<Matrix> createMatrix(const FloatList &values);
    std::unique_ptr<Translate> createTranslate(const FloatList &values);
    std::unique_ptr<Scale> createScale(const FloatList &values);
    std::unique_ptr<Rotate> createRotate(const FloatList &values);
    static std::unique_ptr<Light> createLight(GLModel *owner);

    // Queries.
    void computeBounds();
    // The places whose triangle or line lists are placed at a point that is
    // not finite (a transform or a point too large): for each such list, the
    // innermost node on its path, else the innermost reference; each place
    // once.
    void findNonFinitePlaces(std::vector<Item *> &out);
    // How many points the scene places (every list's source points, once per
    // path that reaches the list), counted up to just past limit.
    uint64_t countPlacedPoints(uint64_t limit);
    float getFitScale(bool useLargest, float x, float y, float z) const;
    void findItems(const Item *item, const char *className, std::vector<Item *> &out) const;
    void findGeometryItems(std::vector<Item *> &out) const { findItems(_root.get(), "Geometry", out); }
    void findTrianglesItems(std::vector<Item *> &out) const { findItems(_root.get(), "Triangles", out); }
    void findLinesItems(std::vector<Item *> &out) const { findItems(_root.get(), "Lines", out); }
    void findLightItems(std::vector<Item *> &out) const { findItems(_root.get(), "Light", out); }
    void setGeometryColor(const float *rgba);
    // matrix: the instance's node matrix (row by row), used with sixteen
    // numbers or more.
    void addLight(const char *url, const FloatList *matrix);
    void buildAssetSummary(const StringTable &assets);
    const std::string &getAssetSummary() const { return _assetSummary; }

    // The vertex buffer: one per model, registered under the file path, one
    // named range per triangle or line list (GL thread).
    void setupVertexBuffer();
    void fillVertexBuffer(Item *item);
    // The assigned buffer when there is one, else the one registered under
    // the file path, else null.
    CGLESVertexBuffer *getVertexBuffer();
    CGLESVertexBuffer *getAssignedVertexBuffer();
    bool hasValidVertexBuffer();
    // Takes a modifiable buffer that kept a non-empty vertex memory; null
    // clears the assignment; any other buffer changes nothing.
    void setVertexBuffer(CGLESVertexBuffer *buffer);
    // The coarse buffer, made with the vertex buffer and registered under the
    // path followed by "#coarse": every triangle list placed in the scene
    // again, under its own range name, with the corners that fall in one
    // cell of a grid of kCoarseGridCells cells along the model's largest side
    // merged into one point and the triangles that became lines or points
    // left out. Drawings that show only the shape from afar (the shadow map)
    // draw it. A list that keeps most of its triangles gets no coarse range.
    static constexpr int kCoarseGridCells = 40;
    void setupCoarseVertexBuffer();
    // Null while the model draws an assigned buffer (its shape may differ).
    CGLESVertexBuffer *getCoarseVertexBuffer();
    // Whether the shadow map may draw the coarse copy (true unless a drawer
    // of thin parts says otherwise).
    void setCoarseShapeAllowed(bool allowed) { _coarseShapeAllowed = allowed; }
    bool isCoarseShapeAllowed() const { return _coarseShapeAllowed; }
    // Whether the draw under way takes the coarse copy in place of the
    // model: the shadow map always, a reduced-detail picture (see
    // GLES2::setReducedDetail) when a cell of the coarse grid, placed as the
    // model is drawn now, covers less than a pixel of the current target at
    // the model's nearest point.
    bool isCoarseCopyDrawn(GLES2 *gl) const;
    bool isCoarseGridBelowAPixel(GLES2 *gl) const;
    std::string getCoarseBufferName() const { return _filePath + "#coarse"; }
    // Merges the corners of a triangle list (three floats a position,
    // texcoordStride a texture coordinate, two in the merged list) that fall
    // in one cell of a grid of the given cell size into their mean; a merged point keeps the normal and texture
    // coordinate of its first corner. Triangles with two corners merged and
    // repeats of a triangle are left out. Answers the triangles kept.
    static size_t mergeCornersOnGrid(const FloatList &positions, const FloatList &normals, const FloatList &texcoords,
                                     float cell, FloatList &outPositions, FloatList &outNormals,
                                     FloatList &outTexcoords, size_t texcoordStride = 2);
    // A buffer under name with one "marker_00" triangle range holding every
    // triangle of every geometry instance, placed in the model's space; the
    // buffer registered under name already when there is one.
    CGLESVertexBuffer *collectGeometryVertices(const char *name);

    // Images: one bitmap per image file that exists, its texture named
    // "<model file name>_<image file name>".
    void resolveBitmaps();
    void releaseBitmaps();
    bool areBitmapsResolved() const { return _bitmaps.size() == _imagePaths.size(); }
    void collectBitmapPaths(std::vector<std::string> &paths) const;
    int bindImage(const char *imageId, int unit);
    int bindBitmap(Bitmap *bitmap, int unit);
    void unbindImages();
    const std::map<std::string, std::unique_ptr<Bitmap>> &getBitmaps() const { return _bitmaps; }
    bool isTextureEnabled() const { return _texturesEnabled; }
    void setTextureEnabled(bool enabled) { _texturesEnabled = enabled; }
    bool isWireframe() const { return _wireframe; }
    void setWireframe(bool wireframe) { _wireframe = wireframe; }
    // The largest side of model textures (0: no limit; negative becomes 0).
    static void setMaxTextureSize(int size);
    static int getMaxTextureSize();
    // The load option handed to texture creation when model textures are
    // bound (below 0 becomes 0); the game sets 0 at its set-up.
    static void SetTextureLoadOption(int option);

    // Drawing (GL thread, with a valid vertex buffer). item: null for the
    // whole model, a geometry for that geometry wherever the scene places
    // it, a triangle list for that list.
    void drawModel(Item *item, bool keepCurrentMaterial) { drawScaled(item, keepCurrentMaterial, 1.0f); }
    void drawScaled(Item *item, bool keepCurrentMaterial, float scale);
    // Draws at the scale that fits the bounds into the target size; answers
    // the scale (1 without a GL state).
    float drawFitted(Item *item, bool keepCurrentMaterial, float x, float y, float z);
    void drawItem(Item *item, Item *target, bool keepCurrentMaterial, bool onlyContent);
    void drawBoundingBox();
    // The effect bound to the symbol by the current material bindings.
    Effect *findEffect(const char *materialSymbol) const;

    // Debug dumps on standard error.
    void debugItemLog() const;
    static void debugItemLine(const GLModel *model, const char *prefix, int depth, const Item *item);
    static void debugFloatArray(const FloatList &list, const char *label);

private:
    friend class Item;
    friend class Primitive;

    // Calls visit(primitive, matrix, place) for every triangle and line list
    // of the scene, with the translations, scales and matrices along its path
    // and the innermost node or reference on it (place: the one so far).
    template <typename Visit>
    void walkPrimitives(const Item *item, std::vector<Matrixf43> &stack, ReferenceWalk &walk, Visit &visit,
                        const Item *place);
    void fillVertexBufferIn(Item *item, ReferenceWalk &walk);
    void drawItemIn(Item *item, Item *target, bool keepCurrentMaterial, bool onlyContent);
    Bitmap *findBitmap(const char *imageId) const;
    void findItemsIn(const Item *item, const char *className, std::vector<Item *> &out, ReferenceWalk &walk) const;
    void debugItemLogIn(const Item *item, int depth, ReferenceWalk &walk) const;

    CGLESVertexBuffer *_vertexBuffer = nullptr; // assigned; not owned
    int64_t _vertexBufferLiveId = -1;
    uint64_t _assignedGeneration = 0;
    CGLESVertexBuffer *_resolvedBuffer = nullptr; // registered under the path; not owned
    uint64_t _resolvedGeneration = 0;
    CGLESVertexBuffer *_coarseBuffer = nullptr; // registered under the coarse name; not owned
    uint64_t _coarseGeneration = UINT64_MAX; // never looked up
    bool _coarseShapeAllowed = true;
    // Set for one draw (drawScaled) of a reduced-detail picture.
    bool _coarseForDraw = false;
    uint64_t _registryGeneration = 1;
    ReferenceWalk _drawWalk;
    const StringTable *_currentMaterialBindings = nullptr;
    std::unique_ptr<Item> _root;
    std::unique_ptr<Lookat> _lookat;
    std::vector<std::unique_ptr<Light>> _lights;
    std::string _filePath;
    int _primitiveCount = 0;
    int _polygonCount = 0;
    int _referenceCount = 0;
    uint64_t _dataSize = 0;
    std::string _upAxis = "Y_UP";
    std::unique_ptr<Box> _bounds;
    std::map<std::string, std::unique_ptr<Item>> _registered;
    StringTable _imagePaths;
    std::string _tempFolder;
    std::string _assetSummary;
    bool _keepVertexMemory;
    std::map<std::string, std::unique_ptr<Bitmap>> _bitmaps;
    // Grows whenever bitmaps are made or released.
    uint64_t _bitmapGeneration = 1;
    bool _texturesEnabled = true;
    bool _wireframe = false;
};
