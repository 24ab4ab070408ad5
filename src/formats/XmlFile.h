// XmlFile - one XML file read with libxml2's SAX2 parser into a tree of
// items, one item per element.
//
// Every step of the single forward pass goes through a virtual operation of
// the current item (createChild at an element start, the text operations
// for the element's text, endElement at an element end), so a derived
// reader can create typed items and convert the document while it streams.
//
// Text arrives in runs: the characters between two pieces of markup
// (element tags, comments, CDATA sections, processing instructions, entity
// references). A run of nothing but spaces, tabs and line ends is no text.
// A plain item keeps the last run that is text as its value (setValue); an
// item that answers yes to readsTextInPieces is handed every run as the
// parser reads it instead (beginText, addText for each piece, endText), so
// a long text is never held whole.
//
// Files are opened by descriptor, without network access, DTD loading or
// entity expansion; libxml2's limits on depth, names and attribute values
// hold, and a text run may not pass XML_MAX_TEXT_LENGTH bytes. A file that
// is missing, not a regular file or not well formed makes the load fail
// (the items read before the error stay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class XmlFile {
public:
    class Item;

    // An element's start as the reader hands it to the item that makes the
    // element's item (valid during that call only).
    class ElementStart {
    public:
        // What the parser hands over for the element: its name, how many
        // elements it lies in, the namespace declarations (prefix and URI
        // each), the attributes (local name, prefix, URI, value start, value
        // end each) and the document that holds the declared entities.
        ElementStart(std::string_view name, int level, int namespaceCount, const unsigned char **namespaces,
                     int attributeCount, const unsigned char **attributes, void *document)
            : _name(name), _level(level), _namespaceCount(namespaceCount), _namespaces(namespaces),
              _attributeCount(attributeCount), _attributes(attributes), _document(document) {}

        // The name as written, with its prefix.
        std::string_view getName() const { return _name; }
        // The element's depth below the document (0 for the document
        // element), one more where the element has attributes.
        int getDepth() const;
        bool hasAttributes() const { return _namespaceCount > 0 || _attributeCount > 0; }
        // The namespace declarations ("xmlns", "xmlns:prefix") and the
        // attributes, names with their prefixes, values with every
        // reference replaced; out is emptied first.
        void readAttributes(std::map<std::string, std::string> &out) const;

    private:
        std::string_view _name;
        int _level;
        int _namespaceCount;
        const unsigned char **_namespaces;
        int _attributeCount;
        const unsigned char **_attributes;
        void *_document;
    };

    class Item {
    public:
        // Answers yes or no for one item (findChildIf).
        class ItemMatcher {
        public:
            virtual ~ItemMatcher() = default;
            virtual bool matches(const Item *item) const = 0;
        };

        typedef std::map<std::string, std::string> Attributes;

        Item();
        // start null: an item without name, attributes or depth (a root).
        Item(Item *parent, const ElementStart *start);
        virtual ~Item();
        Item(const Item &) = delete;
        Item &operator=(const Item &) = delete;

        virtual const char *getClassName() const;
        // Takes ownership of the child and appends it.
        virtual void addChild(Item *child);
        virtual Item *createChild(const ElementStart &start);
        // The item the pass continues with; null ends the read.
        virtual Item *endElement();
        // A whole text run of the element (not for items that read their
        // text in pieces); the last one is the value.
        virtual void setValue(std::string_view text);
        virtual bool readsTextInPieces() const { return false; }
        virtual void beginText() {}
        virtual void addText(const char *, size_t) {}
        virtual void endText() {}

        Item *getParent() const { return _parent; }
        Item *getRoot() const;
        std::string getName() const { return _name; }
        std::string getValue() const { return _value; }
        const std::string &name() const { return _name; }
        const std::string &value() const { return _value; }
        const Attributes &getAttributes() const { return _attributes; }
        const std::vector<std::unique_ptr<Item>> &getChildren() const { return _children; }
        int getDepth() const { return _depth; }
        int64_t getSerial() const { return _serial; }

        Item *findChild(const char *name) const;
        int findChildren(const char *name, std::vector<Item *> &list) const;
        Item *findChildIf(const ItemMatcher &matcher) const;

        // The value without any double-quote character; empty when absent.
        std::string getAttribute(const char *name) const;
        // The value read with atol, truncated to 32 bits; 0 when empty.
        int getAttributeInt(const char *name) const;
        // The value read with atol in 64 bits (counts and offsets that are
        // checked before use).
        long getAttributeLong(const char *name) const;

        void dump() const;
        void printLine(const char *mark, const char *text) const;
        void printText(const char *text) const;
        void printBegin() const;
        void printEnd() const;

        static void deleteItems(std::vector<Item *> &items);
        static void replaceAll(std::string &text, const std::string &search, const std::string &replacement);

    protected:
        static const char *makeIndent(const char *mark, int depth);

        std::vector<std::unique_ptr<Item>> _children;
        int64_t _serial = -1;
        int _depth = 0;
        Item *_parent = nullptr;
        std::string _name;
        Attributes _attributes;
        std::string _value;
    };

    XmlFile();
    virtual ~XmlFile();
    XmlFile(const XmlFile &) = delete;
    XmlFile &operator=(const XmlFile &) = delete;

    virtual Item *createRootItem();

    bool load(const char *path);
    bool parse(const char *path);

    Item *getRootItem() const { return _root.get(); }
    const char *getPath() const { return _path.c_str(); }
    bool isLoaded() const { return _loaded; }
    Item *findItem(const char *name, const Item *start = nullptr) const;
    void dump() const;

protected:
    void dumpItemTree(const Item *item) const;

    bool _loaded = false;
    std::string _path;
    std::unique_ptr<Item> _root;
};
