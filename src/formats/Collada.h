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
#include <vector>

class Collada : public XmlFile {
public:
    typedef GLModel::FloatList FloatList;
    typedef std::vector<int16_t> ShortList;

    class GeometryItem;

    class ColladaItem : public XmlFile::Item {
    public:
        ColladaItem(Collada *owner, Item *parent, xmlTextReaderPtr reader);
        ~ColladaItem() override;
        const char *getClassName() const override { return "ColladaItem"; }
        Item *createChild(xmlTextReaderPtr reader) override;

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
        void buildPrimitive(PrimitiveKind kind);

        Collada *_owner;
    };

    class AssetItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "AssetItem"; }
        void setValue(xmlTextReaderPtr reader) override;
        void recordAssetValue();
    };

    class UpAxisItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "UpAxisItem"; }
        void setValue(xmlTextReaderPtr reader) override;
        void applyUpAxis();
    };

    // A whitespace-separated number list; the "count" attribute is not
    // consulted. The text is parsed straight from the reader as it arrives
    // (the last text of the element counts) and is not kept as the value.
    class NumberArrayItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "NumberArrayItem"; }
        void setValue(xmlTextReaderPtr reader) override;
        // count 0 drops the list.
        virtual void allocateNumbers(size_t count);
        virtual void setNumber(size_t index, const char *text, const char *first, const char *last);
        void parseNumbers(const char *text);

        static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static size_t countNumbers(const char *text);
        // The float list of an item that is a float list with numbers, else
        // null.
        static const FloatList *getFloatArray(const Item *item);
    };

    class FloatArrayItem : public NumberArrayItem {
    public:
        using NumberArrayItem::NumberArrayItem;
        const char *getClassName() const override { return "FloatArrayItem"; }
        void allocateNumbers(size_t count) override;
        void setNumber(size_t index, const char *text, const char *first, const char *last) override;
        // Null until the element ended with at least one number.
        const FloatList *getNumbers() const { return _hasNumbers ? &_numbers : nullptr; }

    private:
        FloatList _numbers;
        bool _hasNumbers = false;
    };

    class ShortArrayItem : public NumberArrayItem {
    public:
        using NumberArrayItem::NumberArrayItem;
        const char *getClassName() const override { return "ShortArrayItem"; }
        void allocateNumbers(size_t count) override;
        void setNumber(size_t index, const char *text, const char *first, const char *last) override;
        const ShortList *getNumbers() const { return _hasNumbers ? &_numbers : nullptr; }

    private:
        ShortList _numbers;
        bool _hasNumbers = false;
    };

    class PItem : public ShortArrayItem {
    public:
        using ShortArrayItem::ShortArrayItem;
        const char *getClassName() const override { return "PItem"; }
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
        Item *endElement(xmlTextReaderPtr reader) override;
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
        GeometryItem(Collada *owner, Item *parent, xmlTextReaderPtr reader);
        const char *getClassName() const override { return "GeometryItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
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
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildTriangles() { buildPrimitive(PrimitiveKind::Triangles); }
    };

    class PolylistItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "PolylistItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildPolylist() { buildPrimitive(PrimitiveKind::Polylist); }
    };

    class LinesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LinesItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildLines() { buildPrimitive(PrimitiveKind::Lines); }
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
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildScene();
    };

    class LibraryVisualSceneItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryVisualSceneItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildVisualScenes();
    };

    class LibraryNodesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryNodesItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildNodes();
    };

    class LibraryImagesItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryImagesItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void collectImages();
    };

    class LibraryMaterialsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryMaterialsItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildMaterials();
        void buildMaterialEffects(GLModel::Material *material, const Item *element);
    };

    class LibraryEffectsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryEffectsItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildEffects();
    };

    class LibraryLightsItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LibraryLightsItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
        void buildLights();
        void readLightParameters(GLModel::Light *light, const Item *element);
    };

    class LightItem : public ColladaItem {
    public:
        using ColladaItem::ColladaItem;
        const char *getClassName() const override { return "LightItem"; }
        Item *endElement(xmlTextReaderPtr reader) override;
    };

    // Reads the file into the model. rootFolder confines the image files the
    // document names (the document's own folder when not given). Null when
    // the path does not end with ".dae", an argument is missing or the file
    // cannot be read whole.
    static std::unique_ptr<Collada> loadModel(const char *path, GLModel *model, const char *rootFolder = nullptr);
    static bool isDaePath(const char *path);
    // Negates the second number of the vertex starting at index; any other
    // stride than 2 is reported and left as it is.
    static void swapFloatArrayTexcoord(FloatList &list, size_t index, int stride);

    explicit Collada(GLModel *model);
    ~Collada() override;

    Item *createRootItem() override;
    bool loadDocument(const char *path);
    void resolveImagePaths(GLModel *model);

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
    bool isImageInsideRoot(const std::string &folder, const std::string &file) const;

    std::string _version;
    std::map<std::string, ColladaItem *> _ids;
    std::map<std::string, std::string> _images;
    std::map<std::string, std::string> _assets;
    GLModel *_model;
    std::string _upAxis = "Y_UP";
    std::string _rootFolder;
};
