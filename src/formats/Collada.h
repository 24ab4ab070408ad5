// Collada - reads a COLLADA document (".dae") into a GLModel while it
// streams. The root item's factory makes one typed item per known element
// name; most typed items convert their element when it ends (geometries and
// their triangle, polygon and line lists, materials, effects, lights, node
// trees and the scene), so the model is complete when the pass ends.
#pragma once

#include "formats/GLModel.h"
#include "formats/XmlFile.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Collada : public XmlFile {
public:
    typedef GLModel::FloatList FloatList;
    typedef std::vector<int16_t> ShortList;

    class GeometryItem;

    class ColladaItem : public XmlFile::Item {
    public:
        ColladaItem(Collada *owner, Item *parent, const ElementStart *start);
        ~ColladaItem() override;
        const char *getClassName() const override { return "ColladaItem"; }
        Item *createChild(const ElementStart &start) override;

        std::string getId() const { return getAttribute("id"); }
        std::string getUrl() const { return getAttribute("url"); }
        Collada *getOwner() const { return _owner; }
        // Destroys that child (and its ids leave the registry).
        void removeChild(Item *child);
        // Empties the value and the children of this item and every item
        // below it.
        void clearContents();
        GeometryItem *findGeometryItem() const;
        // Converts the element and its subtree into model items appended to
        // the parent model item.
        void buildModelNode(GLModel::Item *parent, const Item *element) const;

        static const FloatList *findFloatArray(const Item *item, const char *name);
        static const FloatList *findChildFloatArray(const Item *item, const char *first, const char *second);

    protected:
        enum class PrimitiveKind { Triangles, Polylist, Lines };
        // Expands the element's index list into the per-vertex lists of a new
        // primitive of the geometry. A primitive that does not hold together
        // is reported and left empty; false only when the document would pass
        // its value limit, which ends the read.
        bool buildPrimitive(PrimitiveKind kind);

        Collada *_owner;
    };

    class AssetItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "AssetItem"; }
        void setValue(std::string_view text) override;
        void recordAssetValue();
    };

    class UpAxisItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "UpAxisItem"; }
        void setValue(std::string_view text) override;
        void applyUpAxis();
    };

    // A whitespace-separated number list, read from the text as it arrives,
    // piece by piece (a token cut between two pieces is joined first); the
    // last text run with a number in it makes the list, and the text is not
    // kept as the value. A "count" attribute only sizes the list ahead.
    class NumberArrayItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "NumberArrayItem"; }
        bool readsTextInPieces() const override { return true; }
        void beginText() override;
        void addText(const char *text, size_t length) override;
        void endText() override;

        static bool isSpace(char c) {
            return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
        }
        // The float list of an item that is a float list with numbers, else
        // null.
        static const FloatList *getFloatArray(const Item *item);

    protected:
        // Reads the tokens of text, each of which ends with a space or the
        // text's end; the first token of a run starts the list afresh.
        virtual void readTokens(const char *text, size_t length) = 0;
        // How many numbers the list is sized for when it starts: the "count"
        // attribute, at most what the file's size leaves room for.
        virtual size_t expectedCount() const;
        // At most count, and no more numbers than the file's size leaves room
        // for; 0 for a count below 1.
        size_t countWithinFile(int64_t count) const;

        // This run has started the list.
        bool _listStarted = false;

    private:
        // The start of a token cut at the end of the last piece.
        std::string _cut;
    };

    class FloatArrayItem : public NumberArrayItem {
    public:
        using NumberArrayItem::NumberArrayItem;
        const char *getClassName() const override { return "FloatArrayItem"; }
        // Null until the element ended with at least one number.
        const FloatList *getNumbers() const { return _hasNumbers ? &_numbers : nullptr; }
        // Reads the whitespace-separated numbers of text into out (emptied
        // first), as a list's text is read.
        static void readList(const char *text, FloatList &out);

    protected:
        void readTokens(const char *text, size_t length) override;

    private:
        FloatList _numbers;
        bool _hasNumbers = false;
    };

    class ShortArrayItem : public NumberArrayItem {
    public:
        using NumberArrayItem::NumberArrayItem;
        const char *getClassName() const override { return "ShortArrayItem"; }
        const ShortList *getNumbers() const { return _hasNumbers ? &_numbers : nullptr; }
        // Reads the whitespace-separated numbers of text into out (emptied
        // first) as 16-bit values, as a list's text is read.
        static void readList(const char *text, ShortList &out);

    protected:
        void readTokens(const char *text, size_t length) override;

    private:
        ShortList _numbers;
        bool _hasNumbers = false;
    };

    class PItem : public ShortArrayItem {
    public:
        using ShortArrayItem::ShortArrayItem;
        const char *getClassName() const override { return "PItem"; }

    protected:
        // The length the primitive around gives its index list: its count of
        // triangles or lines (or its polygons' corners) times the entries of
        // one corner, its inputs' largest offset and one.
        size_t expectedCount() const override;
    };

    class VcountItem : public ShortArrayItem {
    public:
        using ShortArrayItem::ShortArrayItem;
        const char *getClassName() const override { return "VcountItem"; }
    };

    class LookAtItem : public FloatArrayItem {
    public:
        using FloatArrayItem::FloatArrayItem;
        const char *getClassName() const override { return "LookAtItem"; }
        Item *endElement() override;
    };

    class MatrixItem : public FloatArrayItem {
    public:
        using FloatArrayItem::FloatArrayItem;
        const char *getClassName() const override { return "MatrixItem"; }
    };

    class RotateItem : public FloatArrayItem {
    public:
        using FloatArrayItem::FloatArrayItem;
        const char *getClassName() const override { return "RotateItem"; }
    };

    class ScaleItem : public FloatArrayItem {
    public:
        using FloatArrayItem::FloatArrayItem;
        const char *getClassName() const override { return "ScaleItem"; }
    };

    class TranslateItem : public FloatArrayItem {
    public:
        using FloatArrayItem::FloatArrayItem;
        const char *getClassName() const override { return "TranslateItem"; }
    };

    class GeometryItem : public ColladaItem {
    public:
        GeometryItem(Collada *owner, Item *parent, const ElementStart *start);
        const char *getClassName() const override { return "GeometryItem"; }
        Item *endElement() override;
        void createGeometry();
        void registerGeometry();
        GLModel::Geometry *getGeometry() const { return _geometry.get(); }

    private:
        // Held until the element ends and the model takes it.
        std::unique_ptr<GLModel::Geometry> _geometry;
    };

    class MeshItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "MeshItem"; }
    };

    class TrianglesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "TrianglesItem"; }
        Item *endElement() override;
        bool buildTriangles() { return buildPrimitive(PrimitiveKind::Triangles); }
    };

    class PolylistItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "PolylistItem"; }
        Item *endElement() override;
        bool buildPolylist() { return buildPrimitive(PrimitiveKind::Polylist); }
    };

    class LinesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LinesItem"; }
        Item *endElement() override;
        bool buildLines() { return buildPrimitive(PrimitiveKind::Lines); }
    };

    class NodeItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "NodeItem"; }
    };

    class SceneItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "SceneItem"; }
        Item *endElement() override;
        void buildScene();
    };

    class LibraryVisualSceneItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryVisualSceneItem"; }
        Item *endElement() override;
        void buildVisualScenes();
    };

    class LibraryNodesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryNodesItem"; }
        Item *endElement() override;
        void buildNodes();
    };

    class LibraryImagesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryImagesItem"; }
        Item *endElement() override;
        void collectImages();
    };

    class LibraryMaterialsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryMaterialsItem"; }
        Item *endElement() override;
        void buildMaterials();
        void buildMaterialEffects(GLModel::Material *material, const Item *element);
    };

    class LibraryEffectsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryEffectsItem"; }
        Item *endElement() override;
        void buildEffects();
    };

    class LibraryLightsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryLightsItem"; }
        Item *endElement() override;
        void buildLights();
        void readLightParameters(GLModel::Light *light, const Item *element);
    };

    class LightItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LightItem"; }
        Item *endElement() override;
    };

    // How many values (floats of expanded lists and of the sources the
    // geometries keep) one document may make the model hold. Every value a
    // real model holds comes from its own text: a vertex with a position, a
    // normal and a texture coordinate (8 values) takes an index of at least
    // two bytes ("7 "), a quad turns 4 corners into 6 vertices, and a kept
    // source value is at least two bytes itself, so a real model stays under
    // 7 values per byte of its file. The limit is 8 values per byte, at
    // least 1 M values (4 MB, for small files) and at most 64 M (256 MB).
    // Lists that reuse one large source over and over reach it long before
    // they reach the memory of the machine.
    static constexpr int64_t kValuesPerFileByte = 8;
    static constexpr int64_t kMinValueLimit = int64_t(1) << 20;
    static constexpr int64_t kMaxValueLimit = int64_t(64) << 20;
    static int64_t valueLimitForFileSize(int64_t bytes);

    // Reads the file into the model. rootFolder confines the image files the
    // document names (the document's own folder when not given). Null when
    // the path does not end with ".dae", an argument is missing or the file
    // cannot be read whole; the model is then cleared of what the read had
    // built.
    static std::unique_ptr<Collada> loadModel(const char *path, GLModel *model, const char *rootFolder = nullptr);
    static bool isDaePath(const char *path);
    // True when file, a relative path read from a document in folder, stays
    // inside root (a folder at or above folder), lexically and, when the file
    // exists, after every link is followed.
    static bool isPathInsideRoot(const std::string &root, const std::string &folder, const std::string &file);
    // Negates the second number (t) of the vertex starting at index at a
    // stride of 2 or more; any other stride than 2 is reported.
    static void swapFloatArrayTexcoord(FloatList &list, size_t index, int stride);

    explicit Collada(GLModel *model);
    ~Collada() override;

    Item *createRootItem() override;
    bool loadDocument(const char *path);
    void resolveImagePaths(GLModel *model);

    // Counts values the model is about to hold against the document's limit;
    // false (with one error line naming the geometry) when they would pass
    // it.
    bool takeValues(int64_t count, const char *geometryId);
    int64_t getValueLimit() const { return _valueLimit; }
    int64_t getFileSize() const { return _fileSize; }
    int64_t getValuesTaken() const { return _valuesTaken; }

    void registerItem(ColladaItem *item);
    void unregisterItem(const char *id);
    ColladaItem *findItemByUrl(const char *reference) const;

    GLModel *getModel() const { return _model; }
    const std::string &getVersion() const { return _version; }
    const std::string &getUpAxis() const { return _upAxis; }
    const std::map<std::string, std::string> &getImageTable() const { return _images; }
    const std::map<std::string, std::string> &getAssetTable() const { return _assets; }

private:
    void unregisterItemOf(const ColladaItem *item);
    // Takes every node or instance whose lists would be placed at points
    // that are not finite out of the model, one error line each.
    void skipNonFinitePlaces();

    std::string _version;
    std::map<std::string, ColladaItem *> _ids;
    std::map<std::string, std::string> _images;
    std::map<std::string, std::string> _assets;
    GLModel *_model;
    std::string _upAxis = "Y_UP";
    std::string _rootFolder;
    int64_t _valueLimit = kMaxValueLimit;
    int64_t _valuesTaken = 0;
    int64_t _fileSize = 0;
};
