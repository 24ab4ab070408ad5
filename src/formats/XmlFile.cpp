#include "formats/XmlFile.h"

#include "core/CMisc.h"

#include <fcntl.h>
#include <libxml/entities.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int64_t> g_itemSerial{0};

const char *text(const xmlChar *s) { return s ? reinterpret_cast<const char *>(s) : ""; }

// Opens a regular file for reading without blocking on a FIFO or device;
// -1 when the path is not a readable regular file.
int openRegularFile(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the reader stands on a reference to a general entity declared
// inside the document itself.
bool isInternalEntityReference(xmlTextReaderPtr reader) {
    xmlNodePtr node = xmlTextReaderCurrentNode(reader);
    if (node == nullptr || node->doc == nullptr || node->name == nullptr) return false;
    xmlEntityPtr entity = xmlGetDocEntity(node->doc, node->name);
    return entity != nullptr && entity->etype == XML_INTERNAL_GENERAL_ENTITY;
}

} // namespace

// ---------------------------------------------------------------------------
// Item

XmlFile::Item::Item() = default;

XmlFile::Item::Item(Item *parent, xmlTextReaderPtr reader) : _serial(g_itemSerial.fetch_add(1)), _parent(parent) {
    if (reader != nullptr) {
        _name = text(xmlTextReaderConstName(reader));
        readAttributes(reader);
    }
    if (parent != nullptr && reader != nullptr) _depth = xmlTextReaderDepth(reader);
}

XmlFile::Item::~Item() = default;

const char *XmlFile::Item::getClassName() const { return "Item"; }

void XmlFile::Item::addChild(Item *child) {
    if (child != nullptr) _children.emplace_back(child);
}

XmlFile::Item *XmlFile::Item::createChild(xmlTextReaderPtr reader) {
    Item *child = new Item(this, reader);
    addChild(child);
    return child;
}

XmlFile::Item *XmlFile::Item::endElement(xmlTextReaderPtr) { return _parent; }

void XmlFile::Item::setValue(xmlTextReaderPtr reader) { _value = text(xmlTextReaderConstValue(reader)); }

void XmlFile::Item::readAttributes(xmlTextReaderPtr reader) {
    _attributes.clear();
    if (reader == nullptr || xmlTextReaderAttributeCount(reader) <= 0) return;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        _attributes.emplace(text(xmlTextReaderConstName(reader)), text(xmlTextReaderConstValue(reader)));
    }
}

XmlFile::Item *XmlFile::Item::getRoot() const {
    const Item *item = this;
    while (item->_parent != nullptr) item = item->_parent;
    return const_cast<Item *>(item);
}

namespace {

class NameMatcher : public XmlFile::Item::ItemMatcher {
public:
    explicit NameMatcher(const char *name) : _name(name) {}
    bool matches(const XmlFile::Item *item) const override { return item->name() == _name; }

private:
    const char *_name;
};

} // namespace

XmlFile::Item *XmlFile::Item::findChild(const char *name) const {
    if (name == nullptr) return nullptr;
    return findChildIf(NameMatcher(name));
}

namespace {

enum class Visit { Stop, Descend, Skip };

// Pre-order over the items below start, without recursion (a deeply nested
// document cannot exhaust the stack); visit answers whether to stop, to go
// below the item or to pass over its subtree.
template <class Visitor> XmlFile::Item *walkBelow(const XmlFile::Item *start, Visitor visit) {
    std::vector<std::pair<const XmlFile::Item *, size_t>> stack{{start, 0}};
    while (!stack.empty()) {
        auto &[item, next] = stack.back();
        if (next >= item->getChildren().size()) {
            stack.pop_back();
            continue;
        }
        XmlFile::Item *child = item->getChildren()[next++].get();
        if (child == nullptr) continue;
        Visit v = visit(child);
        if (v == Visit::Stop) return child;
        if (v == Visit::Descend) stack.emplace_back(child, 0);
    }
    return nullptr;
}

} // namespace

XmlFile::Item *XmlFile::Item::findChildIf(const ItemMatcher &matcher) const {
    return walkBelow(this, [&](const Item *item) { return matcher.matches(item) ? Visit::Stop : Visit::Descend; });
}

int XmlFile::Item::findChildren(const char *name, std::vector<Item *> &list) const {
    if (name != nullptr) {
        walkBelow(this, [&](Item *item) {
            if (item->_name != name) return Visit::Descend;
            list.push_back(item);
            return Visit::Skip;
        });
    }
    return static_cast<int>(list.size());
}

std::string XmlFile::Item::getAttribute(const char *name) const {
    if (name == nullptr) return std::string();
    auto it = _attributes.find(name);
    if (it == _attributes.end()) return std::string();
    std::string value;
    value.reserve(it->second.size());
    for (char c : it->second)
        if (c != '"') value += c;
    return value;
}

long XmlFile::Item::getAttributeLong(const char *name) const {
    std::string value = getAttribute(name);
    return value.empty() ? 0 : std::atol(value.c_str());
}

int XmlFile::Item::getAttributeInt(const char *name) const {
    return static_cast<int>(static_cast<uint32_t>(getAttributeLong(name)));
}

const char *XmlFile::Item::makeIndent(const char *mark, int depth) {
    static std::string indent;
    indent.clear();
    for (int i = 0; i < depth; ++i) indent += mark;
    return indent.c_str();
}

void XmlFile::Item::printLine(const char *mark, const char *line) const {
    CMisc::Print("%d:%s%s:%s \n", _depth, makeIndent(mark ? mark : "", _depth), _name.c_str(), line ? line : "");
}

void XmlFile::Item::printText(const char *line) const { printLine("=", line); }
void XmlFile::Item::printBegin() const { printLine("+", ""); }
void XmlFile::Item::printEnd() const { printLine("-", ""); }

void XmlFile::Item::dump() const {
    printLine("=", _value.c_str());
    for (const auto &[key, value] : _attributes) {
        std::string line = " Attribute: " + key + "=" + value;
        printLine("=", line.c_str());
    }
    for (const auto &child : _children)
        if (child) child->dump();
}

void XmlFile::Item::deleteItems(std::vector<Item *> &items) {
    for (Item *item : items) delete item;
    items.clear();
}

void XmlFile::Item::replaceAll(std::string &s, const std::string &search, const std::string &replacement) {
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = s.find(search, pos)) != std::string::npos) {
        s.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

// ---------------------------------------------------------------------------
// XmlFile

XmlFile::XmlFile() = default;
XmlFile::~XmlFile() = default;

XmlFile::Item *XmlFile::createRootItem() { return new Item(nullptr, nullptr); }

bool XmlFile::load(const char *path) {
    _root.reset();
    _loaded = false;
    if (path == nullptr) return false;
    if (!parse(path)) return _loaded;
    _path = path;
    _loaded = true;
    return true;
}

bool XmlFile::parse(const char *path) {
    if (path == nullptr) return false;
    _root.reset();
    _root.reset(createRootItem());
    Item *current = _root.get();

    int fd = openRegularFile(path);
    if (fd < 0) return false;
    // Network access off; no DTD loading, attribute defaults, validation,
    // entity substitution, XInclude or lifted size limits.
    xmlTextReaderPtr reader = xmlReaderForFd(fd, path, nullptr, XML_PARSE_NONET);
    if (reader == nullptr) {
        close(fd);
        return false;
    }
    int result = 0;
    bool refused = false;
    while (!refused && (result = xmlTextReaderRead(reader)) == 1) {
        if (current == nullptr) {
            // A derived item answered no next item: the rest of the stream
            // has nowhere to go.
            refused = true;
            break;
        }
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT: {
            bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            current = current->createChild(reader);
            if (empty && current != nullptr) current = current->endElement(reader);
            break;
        }
        case XML_READER_TYPE_TEXT: current->setValue(reader); break;
        case XML_READER_TYPE_END_ELEMENT: current = current->endElement(reader); break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            // Entities are never expanded: a reference to one declared in
            // the document is passed over (the text around it arrives as
            // text nodes of its own). One whose text could only come from
            // another file, which is never read, refuses the document.
            if (!isInternalEntityReference(reader)) {
                CMisc::Print("==XmlFile Error : external entity reference [%s]\n",
                             text(xmlTextReaderConstName(reader)));
                refused = true;
            }
            break;
        default: break;
        }
        // A derived item that answers no next item ends the read.
        if (current == nullptr) refused = true;
    }
    xmlFreeTextReader(reader);
    close(fd);
    return !refused && result == 0;
}

XmlFile::Item *XmlFile::findItem(const char *name, const Item *start) const {
    if (start == nullptr) start = _root.get();
    if (start == nullptr) return nullptr;
    return start->findChild(name);
}

void XmlFile::dumpItemTree(const Item *item) const {
    item->printLine("=", "++");
    for (const auto &child : item->getChildren())
        if (child) dumpItemTree(child.get());
    item->printLine("=", "--");
}

void XmlFile::dump() const {
    CMisc::Print("=======================================\n");
    CMisc::Print("========= XmlFile Node START =========\n");
    CMisc::Print("=======================================\n");
    if (_root) dumpItemTree(_root.get());
    CMisc::Print("=======================================\n");
    CMisc::Print("========= XmlFile Node END   =========\n");
    CMisc::Print("=======================================\n");
}
