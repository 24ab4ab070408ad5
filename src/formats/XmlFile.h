// XmlFile - one XML file read with the libxml2 streaming text reader into a
// tree of items, one item per element.
//
// Every step of the single forward pass goes through a virtual operation of
// the current item (createChild at an element start, setValue for text,
// endElement at an element end), so a derived reader can create typed items
// and convert the document while it streams.
//
// Files are opened by descriptor, without network access, DTD loading or
// entity expansion; a file that is missing, not a regular file or not well
// formed makes the load fail (the items read before the error stay).
#pragma once

#include <libxml/xmlreader.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class XmlFile {
public:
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
        Item(Item *parent, xmlTextReaderPtr reader);
        virtual ~Item();
        Item(const Item &) = delete;
        Item &operator=(const Item &) = delete;

        virtual const char *getClassName() const;
        // Takes ownership of the child and appends it.
        virtual void addChild(Item *child);
        virtual Item *createChild(xmlTextReaderPtr reader);
        virtual Item *endElement(xmlTextReaderPtr reader);
        virtual void setValue(xmlTextReaderPtr reader);
        virtual void readAttributes(xmlTextReaderPtr reader);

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
