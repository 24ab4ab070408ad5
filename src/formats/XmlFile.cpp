/*
 * Reads an XML document from disk into a tree of items, without keeping the content in the
 * library's own tree. The file is opened, a root item is made, and libxml2's SAX parser runs over
 * the descriptor while a SaxPass, found through the parser's private field, receives the events.
 * The pass holds one current item, asks it for the next item at each start and end tag and hands
 * it text run by run, so the items' answers steer the read. Lookups by name then walk the finished
 * tree in document order.
 */
#include "formats/XmlFile.h"

#include "core/CMisc.h"

#include <fcntl.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared by all documents in the process and atomic, so items built on several threads still get
// distinct numbers; the first one is 0.
std::atomic<int64_t> g_itemSerial{0};

const char *text(const xmlChar *s) { return s ? reinterpret_cast<const char *>(s) : ""; }

// Opens a regular file for reading without blocking on a FIFO or device;
// -1 when the path is not a readable regular file.
int openRegularFile(const char *path) {
    // The open itself could hang on a FIFO that has no writer, so non-blocking mode is needed
    // before the type can be checked.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // The check is made on the descriptor, not the path, so the file examined is the one that gets
    // read even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // Once the file is known to be regular the flag has done its work, and the parser is given a
    // descriptor in ordinary blocking mode.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Overwrites out with the name as the document spells it: prefix "a" and local name "b" give
// "a:b", and a null prefix gives "b".
void appendName(std::string &out, const xmlChar *prefix, const xmlChar *localName) {
    out.clear();
    if (prefix != nullptr) {
        out += text(prefix);
        out += ':';
    }
    out += text(localName);
}

} // namespace

// ---------------------------------------------------------------------------
// ElementStart

int XmlFile::ElementStart::getDepth() const { return _level + (hasAttributes() ? 1 : 0); }

// Fills the map with namespace declarations first and attributes second. Since emplace does not
// overwrite, the first entry under a name is the one kept.
void XmlFile::ElementStart::readAttributes(std::map<std::string, std::string> &out) const {
    out.clear();
    std::string name;
    for (int i = 0; i < _namespaceCount; ++i) {
        // The parser hands declarations over as pairs of prefix and URI, so declaration 1 sits at
        // indexes 2 and 3. A null prefix marks the default namespace.
        const xmlChar *prefix = _namespaces[2 * i];
        name = prefix != nullptr ? std::string("xmlns:") + text(prefix) : std::string("xmlns");
        out.emplace(name, text(_namespaces[2 * i + 1]));
    }
    for (int i = 0; i < _attributeCount; ++i) {
        // An attribute takes five pointers: local name, prefix, namespace URI, start of value and
        // end of value. Attribute 2 therefore begins at index 10.
        const xmlChar *const *attribute = _attributes + 5 * i;
        appendName(name, attribute[1], attribute[0]);
        const char *first = text(attribute[3]);
        // The value has no terminating null of its own, so its length has to come from the end
        // pointer; reading it as a C string would run on into the markup after it.
        const size_t length = attribute[3] != nullptr ? static_cast<size_t>(attribute[4] - attribute[3]) : 0;
        std::string_view value(first, length);
        if (value.find('&') == std::string_view::npos) {
            out.emplace(name, value);
            continue;
        }
        // Character references and the references to entities the document
        // declares stay in the value as the parser hands it over; they are
        // replaced here, an entity by its text.
        xmlDocPtr document = static_cast<xmlDocPtr>(_document);
        // The value is split into text and reference nodes, then joined with the references
        // replaced. Both results belong to this function and are freed below; a null one becomes
        // an empty value.
        xmlNodePtr nodes = xmlStringLenGetNodeList(document, attribute[3], static_cast<int>(length));
        xmlChar *joined = nodes != nullptr ? xmlNodeListGetString(document, nodes, 1) : nullptr;
        out.emplace(name, text(joined));
        xmlFree(joined);
        xmlFreeNodeList(nodes);
    }
}

// ---------------------------------------------------------------------------
// Item

XmlFile::Item::Item() = default;

XmlFile::Item::Item(Item *parent, const ElementStart *start) : _serial(g_itemSerial.fetch_add(1)), _parent(parent) {
    if (start != nullptr) {
        _name = start->getName();
        start->readAttributes(_attributes);
        // An item without a parent keeps its default depth. Otherwise the depth is the element's
        // level, plus one when it has attributes: at level 2 that is 3 with attributes and 2
        // without.
        if (parent != nullptr) _depth = start->getDepth();
    }
}

XmlFile::Item::~Item() = default;

const char *XmlFile::Item::getClassName() const { return "Item"; }

// Takes over the pointer, which the list of children then owns; null is ignored.
void XmlFile::Item::addChild(Item *child) {
    if (child != nullptr) _children.emplace_back(child);
}

// The new item is owned by this one, and the returned pointer is where the reader sends the events
// that follow.
XmlFile::Item *XmlFile::Item::createChild(const ElementStart &start) {
    Item *child = new Item(this, &start);
    addChild(child);
    return child;
}

// Reading goes on with the parent after the end tag. An item without a parent answers null, which
// the reader takes as a refusal.
XmlFile::Item *XmlFile::Item::endElement() { return _parent; }

void XmlFile::Item::setValue(std::string_view text) { _value = text; }

XmlFile::Item *XmlFile::Item::getRoot() const {
    const Item *item = this;
    while (item->_parent != nullptr) item = item->_parent;
    return const_cast<Item *>(item);
}

namespace {

// Compares the whole name, prefix included, so "a:b" is not found as "b". The text is pointed to,
// not copied, and must outlive the matcher.
class NameMatcher : public XmlFile::Item::ItemMatcher {
public:
    explicit NameMatcher(const char *name) : _name(name) {}
    bool matches(const XmlFile::Item *item) const override { return item->name() == _name; }

private:
    const char *_name;
};

} // namespace

// Searches every depth below this item in document order, not just the direct children; the item
// itself is not tested.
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
    // Each entry pairs an item with the index of its next child. When the start holds B and C, and
    // B holds D, the visits go B, D, C.
    std::vector<std::pair<const XmlFile::Item *, size_t>> stack{{start, 0}};
    while (!stack.empty()) {
        auto &[item, next] = stack.back();
        if (next >= item->getChildren().size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the push further down, because that push may reallocate the
        // stack and leave item and next dangling.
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

// A match is listed but not searched, so an item of the same name nested inside it is left out.
// The list is appended to and the result is its whole size: with 2 entries on entry and 3 found,
// the answer is 5.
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

// A missing attribute and an empty one give the same empty string. Double quotes inside the value
// are dropped.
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

// Follows atol: "12px" gives 12, and text without a leading number gives 0, just as a missing
// attribute does.
long XmlFile::Item::getAttributeLong(const char *name) const {
    std::string value = getAttribute(name);
    return value.empty() ? 0 : std::atol(value.c_str());
}

// Keeps the low 32 bits, so where long has 64 bits the unsigned text "4294967295" comes back as
// -1.
int XmlFile::Item::getAttributeInt(const char *name) const {
    return static_cast<int>(static_cast<uint32_t>(getAttributeLong(name)));
}

// The result points into one string shared by all calls and is valid only until the next call; a
// depth of 0 gives an empty string.
const char *XmlFile::Item::makeIndent(const char *mark, int depth) {
    static std::string indent;
    indent.clear();
    for (int i = 0; i < depth; ++i) indent += mark;
    return indent.c_str();
}

// At depth 2, mark "=", name "a" and line "x" print as "2:==a:x". A null mark or line counts as
// empty.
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

// Meant for items that no parent holds: a parent deletes its own children, so one of those would
// be deleted twice.
void XmlFile::Item::deleteItems(std::vector<Item *> &items) {
    for (Item *item : items) delete item;
    items.clear();
}

void XmlFile::Item::replaceAll(std::string &s, const std::string &search, const std::string &replacement) {
    // An empty search text would match at every position and the loop would not end.
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = s.find(search, pos)) != std::string::npos) {
        s.replace(pos, search.size(), replacement);
        // Skipping the inserted text keeps it from being searched again, so replacing "a" by "aa"
        // turns "aba" into "aabaa" and ends.
        pos += replacement.size();
    }
}

// ---------------------------------------------------------------------------
// XmlFile

XmlFile::XmlFile() = default;
XmlFile::~XmlFile() = default;

XmlFile::Item *XmlFile::createRootItem() { return new Item(nullptr, nullptr); }

// The old tree goes first, so item pointers from an earlier load are dead even if this one fails.
// A failed parse can leave a partly filled tree behind, so the return value, not the presence of a
// root, tells success. The stored path changes only on success.
bool XmlFile::load(const char *path) {
    _root.reset();
    _loaded = false;
    if (path == nullptr) return false;
    if (!parse(path)) return _loaded;
    _path = path;
    _loaded = true;
    return true;
}

namespace {

// One pass of the SAX2 parser over a document: the item the next event
// goes to, and the text run being read.
class SaxPass {
public:
    SaxPass(XmlFile::Item *root, xmlParserCtxtPtr context) : _current(root), _context(context) {}

    static void install(xmlSAXHandler &sax) {
        // The default handlers keep the document's declarations (what an
        // entity reference is checked against); the content is handed to
        // the items and never becomes a tree.
        xmlSAXVersion(&sax, 2);
        // These assignments have to follow xmlSAXVersion, which fills in the handler table and
        // would overwrite them.
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = cdataBlock;
        sax.comment = comment;
        sax.processingInstruction = processingInstruction;
        sax.reference = reference;
        // The library's own error lines go out through the engine's output
        // like every other line.
        sax.serror = reportLibraryError;
    }

    bool refused() const { return _refused; }

private:
    // The pass of the document's own parser; null for a parser the library
    // runs over an entity's text to check it, whose events are no content.
    static SaxPass *of(void *context) {
        auto *parser = static_cast<xmlParserCtxtPtr>(context);
        auto *pass = static_cast<SaxPass *>(parser->_private);
        return pass != nullptr && pass->_context == parser ? pass : nullptr;
    }

    static void reportLibraryError(void *, xmlErrorPtr error) {
        if (error == nullptr) return;
        std::string message = error->message != nullptr ? error->message : "";
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        CMisc::Print("%s %s:%d: %s\n", error->level == XML_ERR_WARNING ? "#Warning : XmlFile" : "==XmlFile Error :",
                     error->file != nullptr ? error->file : "", error->line, message.c_str());
    }

    void refuse() {
        // The content handlers test this flag before they touch the current item, which may be
        // null once a read is refused.
        _refused = true;
        xmlStopParser(_context);
    }

    // The end of the text run, where there is one.
    void endRun() {
        // Closes the run by telling a piecewise reader it is over, or by setting the gathered text
        // as the value. Blank runs are dropped, so indentation does not replace a value. Each
        // later run that is not blank replaces the one before: "one", a child element, then "two"
        // leaves "two".
        if (!_inRun) return;
        _inRun = false;
        if (_pieces)
            _current->endText();
        else if (!_blankRun)
            _current->setValue(_run);
    }

    static void startElement(void *context, const xmlChar *localName, const xmlChar *prefix, const xmlChar *,
                             int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                             const xmlChar **attributes) {
        SaxPass *pass = of(context);
        if (pass == nullptr || pass->_refused) return;
        // The open run belongs to the enclosing item, so it has to be closed before the current
        // item moves to the child.
        pass->endRun();
        appendName(pass->_name, prefix, localName);
        // Attributes the declarations would add are not the document's.
        const XmlFile::ElementStart start(pass->_name, pass->_level, namespaceCount, namespaces,
                                          attributeCount - defaulted, attributes, pass->_context->myDoc);
        // Raised only after the start was built, so the document element has level 0 and its
        // children level 1.
        ++pass->_level;
        pass->_current = pass->_current->createChild(start);
        // An item that answers no next item ends the read.
        if (pass->_current == nullptr) pass->refuse();
    }

    static void endElement(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
        SaxPass *pass = of(context);
        if (pass == nullptr || pass->_refused) return;
        pass->endRun();
        --pass->_level;
        pass->_current = pass->_current->endElement();
        if (pass->_current == nullptr) pass->refuse();
    }

    static void characters(void *context, const xmlChar *chars, int length) {
        SaxPass *pass = of(context);
        if (pass == nullptr || pass->_refused || length <= 0) return;
        const char *piece = reinterpret_cast<const char *>(chars);
        const size_t size = static_cast<size_t>(length);
        // The parser may deliver one stretch of text in several calls. The first call opens the
        // run and asks the item once how it wants the text; that answer holds until the run ends.
        if (!pass->_inRun) {
            pass->_inRun = true;
            pass->_runLength = 0;
            pass->_blankRun = true;
            pass->_pieces = pass->_current->readsTextInPieces();
            if (pass->_pieces)
                pass->_current->beginText();
            else
                pass->_run.clear();
        } else if (pass->_runLength + size > XML_MAX_TEXT_LENGTH &&
                   (pass->_context->options & XML_PARSE_HUGE) == 0) {
            CMisc::Print("==XmlFile Error : text longer than %d bytes\n", XML_MAX_TEXT_LENGTH);
            pass->refuse();
            return;
        }
        // Counted for both ways of reading, so the length limit also covers text that is passed on
        // in pieces and never gathered here.
        pass->_runLength += size;
        if (pass->_pieces) {
            pass->_current->addText(piece, size);
            return;
        }
        pass->_run.append(piece, size);
        // Stops at the first character that is not blank, and later pieces are then not scanned,
        // since the run can no longer become blank.
        for (size_t i = 0; pass->_blankRun && i < size; ++i)
            pass->_blankRun = piece[i] == ' ' || piece[i] == '\t' || piece[i] == '\n' || piece[i] == '\r';
    }

    static void cdataBlock(void *context, const xmlChar *, int) { passOver(context); }
    static void comment(void *context, const xmlChar *) { passOver(context); }
    static void processingInstruction(void *context, const xmlChar *, const xmlChar *) { passOver(context); }

    // Markup that is no content of its own ends the text run before it.
    static void passOver(void *context) {
        SaxPass *pass = of(context);
        if (pass != nullptr && !pass->_refused) pass->endRun();
    }

    // Entities are never expanded: a reference to one declared in the
    // document is passed over (the text around it arrives as runs of its
    // own). One whose text could only come from another file, which is never
    // read, refuses the document.
    static void reference(void *context, const xmlChar *name) {
        SaxPass *pass = of(context);
        if (pass == nullptr || pass->_refused) return;
        pass->endRun();
        xmlEntityPtr entity = xmlGetDocEntity(pass->_context->myDoc, name);
        // An undeclared name gives null here and refuses the document in the same way as an
        // external entity.
        if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
            CMisc::Print("==XmlFile Error : external entity reference [%s]\n", text(name));
            pass->refuse();
        }
    }

    // Points into the tree without owning it. It does not change while a run is open, because both
    // tag handlers end the run first.
    XmlFile::Item *_current;
    xmlParserCtxtPtr _context;
    int _level = 0;
    bool _refused = false;
    std::string _name;
    bool _inRun = false;
    bool _pieces = false;
    bool _blankRun = true;
    size_t _runLength = 0;
    std::string _run;
};

} // namespace

bool XmlFile::parse(const char *path) {
    if (path == nullptr) return false;
    _root.reset();
    // The root is made before the file is opened, so a path that cannot be opened still leaves a
    // root without children.
    _root.reset(createRootItem());

    int fd = openRegularFile(path);
    if (fd < 0) return false;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) {
        close(fd);
        return false;
    }
    SaxPass::install(*context->sax);
    SaxPass pass(_root.get(), context);
    // Has to be set before the read starts, as the content handlers find their pass through it.
    context->_private = &pass;
    // Network access off; no DTD loading, attribute defaults, validation,
    // entity substitution, XInclude or lifted size limits.
    xmlDocPtr document = xmlCtxtReadFd(context, fd, path, nullptr, XML_PARSE_NONET);
    // Read before the context is freed. A stopped parser has disableSAX set, so a read that was
    // cut short does not count as well formed.
    const bool wellFormed = context->wellFormed == 1 && context->disableSAX == 0;
    // Only the declarations were kept in it.
    if (document != nullptr) xmlFreeDoc(document);
    // Freeing the context does not free a document still attached to it, so one left there is
    // released separately.
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    context->_private = nullptr;
    xmlFreeParserCtxt(context);
    // xmlCtxtReadFd leaves the descriptor open, so closing it falls to this function.
    close(fd);
    return !pass.refused() && wellFormed;
}

// Without a start item the search covers the whole tree, and it answers null when nothing has been
// loaded.
XmlFile::Item *XmlFile::findItem(const char *name, const Item *start) const {
    if (start == nullptr) start = _root.get();
    if (start == nullptr) return nullptr;
    return start->findChild(name);
}

// Brackets the children between a "++" line and a "--" line under the item's name. The item must
// not be null.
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
    // Without a root only the banner lines are printed.
    if (_root) dumpItemTree(_root.get());
    CMisc::Print("=======================================\n");
    CMisc::Print("========= XmlFile Node END   =========\n");
    CMisc::Print("=======================================\n");
}
