// How the layouts' sections and the items of the world's nodes are written
// and read: named fields with a reader and a writer that keep to a record's
// bytes, the heads every section and item starts with, the pose an item is
// written with (position, rotation and scale as eight big-endian floats), the
// checks a read pose passes, and the sections that list items one after
// another. Each family's own fields are in GameAppItemRecordLayouts.h.
#pragma once

#include "core/CMisc.h"
#include "platform/GLKMath.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>

namespace GameAppItemRecord {

// ---- what a read left out ----

// Counts the items that readers on this thread leave out while it lives (an
// item they cannot read is skipped and the rest is read); tallies nest.
class SkipTally {
public:
    SkipTally();
    ~SkipTally();
    SkipTally(const SkipTally &) = delete;
    SkipTally &operator=(const SkipTally &) = delete;
    int items() const { return _items; }

private:
    friend void noteSkippedItem();
    int _items = 0;
    SkipTally *_outer = nullptr;
};
// A reader left an item out: the tally open on this thread counts it.
void noteSkippedItem();

// ---- named fields ----
//
// Every record the layouts and item files hold (a section's head, an item, a
// layout file's header) is written and read by named fields. A field names
// where it starts, counted from the record's first byte; its type says what
// it holds. Numbers are 32-bit big-endian; a record starts with its tag
// (a track piece's item with its version).

// An integer word. [i] is the i-th word of a row starting here.
struct Word {
    int64_t offset;
    constexpr Word operator[](int64_t i) const { return Word{offset + 4 * i}; }
};
// A real (float). [i] is the i-th real of a row starting here.
struct Real {
    int64_t offset;
    constexpr Real operator[](int64_t i) const { return Real{offset + 4 * i}; }
};
// Three reals, x y z. [i] is the i-th vector of a row starting here.
struct Vector {
    int64_t offset;
    constexpr Vector operator[](int64_t i) const { return Vector{offset + 12 * i}; }
};
// Four reals, x y z w.
struct Rotation {
    int64_t offset;
};
// A pose: eight reals, position x y z, rotation x y z w, scale.
struct Pose {
    int64_t offset;
    constexpr Vector position() const { return Vector{offset}; }
    constexpr Rotation rotation() const { return Rotation{offset + 12}; }
    constexpr Real scale() const { return Real{offset + 28}; }
};
// Bytes kept as they stand (a name, a block copied whole).
struct Span {
    int64_t offset;
    int64_t size;
};

// A four-character tag, stored with its letters in file order (as a
// big-endian word).
struct Tag {
    uint8_t letters[4];
    constexpr uint32_t word() const {
        return (uint32_t)letters[0] << 24 | (uint32_t)letters[1] << 16 | (uint32_t)letters[2] << 8 | letters[3];
    }
};
// The tag of four letters (the first four of the string).
constexpr Tag makeTag(const char *letters) {
    return Tag{{(uint8_t)letters[0], (uint8_t)letters[1], (uint8_t)letters[2], (uint8_t)letters[3]}};
}

// Reports a field that does not lie inside a record's bytes.
void reportOutside(const char *what);
// Whether size bytes from offset lie inside length bytes; reports `what`
// when they do not.
inline bool isInside(int64_t offset, int64_t size, int64_t length, const char *what) {
    if (offset >= 0 && size >= 0 && offset <= length - size) {
        return true;
    }
    reportOutside(what);
    return false;
}

// Reads a record's fields from its bytes. Every read is checked against the
// bytes it was given: a field outside them is reported and reads as zero
// (the readers check a record's sizes before they read it, so none does).
class Reader {
public:
    Reader(const uint8_t *data, int64_t length) : _data(data), _length(data != nullptr ? length : 0) {}

    const uint8_t *data() const { return _data; }
    int64_t length() const { return _length; }
    // Whether there are bytes and at least size of them.
    bool holds(int64_t size) const { return _data != nullptr && _length >= size; }
    // Whether the record holds four bytes and starts with the tag.
    bool hasTag(Tag tag) const { return holds(4) && std::memcmp(_data, tag.letters, 4) == 0; }

    int32_t getInt(Word field) const {
        return inside(field.offset, 4) ? CMisc::GetBigEndianInt(_data + field.offset) : 0;
    }
    // A word read as a count or an offset: never negative.
    int64_t getCount(Word field) const { return (int64_t)(uint32_t)getInt(field); }
    float getFloat(Real field) const {
        return inside(field.offset, 4) ? CMisc::GetBigEndianFloat(_data + field.offset) : 0.0f;
    }
    GLKVector3 getVector(Vector field) const {
        const int64_t at = field.offset;
        return GLKVector3Make(getFloat(Real{at}), getFloat(Real{at + 4}), getFloat(Real{at + 8}));
    }
    GLKQuaternion getRotation(Rotation field) const {
        const int64_t at = field.offset;
        return GLKQuaternionMake(getFloat(Real{at}), getFloat(Real{at + 4}), getFloat(Real{at + 8}),
                                 getFloat(Real{at + 12}));
    }
    // The span's first byte, or null when it does not lie inside.
    const uint8_t *getBytes(Span field) const {
        return inside(field.offset, field.size) ? _data + field.offset : nullptr;
    }

    // The record that starts offset bytes in and runs to the end (size bytes:
    // no further); empty when offset does not lie inside.
    Reader at(int64_t offset) const { return at(offset, _length - offset); }
    Reader at(int64_t offset, int64_t size) const {
        if (_data == nullptr || offset < 0 || offset > _length || size < 0 || size > _length - offset) {
            return Reader(nullptr, 0);
        }
        return Reader(_data + offset, size);
    }

private:
    bool inside(int64_t offset, int64_t size) const {
        return isInside(offset, size, _length, "a record field read outside the record's bytes");
    }

    const uint8_t *_data;
    int64_t _length;
};

// Writes a record's fields into its bytes (zero until written). A field
// outside them is reported and not written.
class Writer {
public:
    Writer(uint8_t *data, int64_t size) : _data(data), _size(data != nullptr ? size : 0) {}

    void putTag(Tag tag) {
        if (inside(0, 4)) {
            std::memcpy(_data, tag.letters, 4);
        }
    }
    void putInt(Word field, uint32_t value) {
        if (inside(field.offset, 4)) {
            CMisc::PutBigEndianInt(_data + field.offset, value);
        }
    }
    void putFloat(Real field, float value) {
        if (inside(field.offset, 4)) {
            CMisc::PutBigEndianFloat(_data + field.offset, value);
        }
    }
    void putVector(Vector field, GLKVector3 v) {
        const int64_t at = field.offset;
        putFloat(Real{at}, v.x);
        putFloat(Real{at + 4}, v.y);
        putFloat(Real{at + 8}, v.z);
    }
    void putRotation(Rotation field, GLKQuaternion q) {
        for (int i = 0; i < 4; i++) {
            putFloat(Real{field.offset + 4 * i}, q.q[i]);
        }
    }
    void putPose(Pose field, GLKVector3 position, GLKQuaternion rotation, float scale) {
        putVector(field.position(), position);
        putRotation(field.rotation(), rotation);
        putFloat(field.scale(), scale);
    }
    // Copies the span's size bytes from bytes.
    void putBytes(Span field, const void *bytes) {
        if (inside(field.offset, field.size)) {
            std::memcpy(_data + field.offset, bytes, (size_t)field.size);
        }
    }

private:
    bool inside(int64_t offset, int64_t size) const {
        return isInside(offset, size, _size, "a record field written outside the record's bytes");
    }

    uint8_t *_data;
    int64_t _size;
};

// ---- the records every family shares ----

// The three words every section starts with.
namespace SectionHead {
constexpr Word kTag{0};    // the tag read as a word (Reader::hasTag compares it)
constexpr Word kLength{4}; // the whole section, head included
constexpr Word kHeadSize{8};
} // namespace SectionHead

// The words after them in a section that lists items one after another
// (blocks, structures, figures, switches, trains, terrains).
namespace ItemList {
constexpr Word kFirstItem{12}; // from the section's first byte
constexpr Word kItemBytes{16};
constexpr Word kItemCount{20};
} // namespace ItemList

// The two words every item starts with.
namespace ItemHead {
constexpr Word kTag{0};
constexpr Word kLength{4}; // the whole item
} // namespace ItemHead

// An item of a body loaded from a model file (a structure, a figure, a train
// car): its model file's name follows its head.
namespace ModelItem {
constexpr Word kNameOffset{8}; // the head's size: the name starts right after it
constexpr Word kNameLength{12};
constexpr Vector kFitSize{16};
constexpr Real kMass{28};
constexpr Pose kPose{32};
constexpr Word kShapeType{64};
} // namespace ModelItem

// Writes a section at the end of a string: the head's room (zero) first,
// then whatever the family appends to the string; finishing fills in the
// words every section starts with and hands back the head for the family's
// own words (good until the string changes again).
class SectionWriter {
public:
    SectionWriter(std::string &out, Tag tag, int headSize);
    // Tag, whole length (what was appended since the head began) and head size.
    Writer finish();
    // The same with the item list's words: the items start right after the
    // head, itemBytes of them, count items.
    Writer finishItems(int64_t itemBytes, uint32_t count);

private:
    std::string &_out;
    size_t _start;
    Tag _tag;
    int _headSize;
};

// The file name of a path (the text after its last slash), as an item names
// its model or texture file.
std::string baseName(const std::string &path);

// What an item of a body loaded from a model file writes after its tag: its
// whole size, where the model file name starts (right after the head) and its
// length, the fit size and the mass.
void putModelHead(Writer &head, int headSize, const std::string &name, GLKVector3 fit, float mass);

bool isFinite(GLKVector3 v);
// How far from the centre on any axis a saved item may lie: ten times the
// half width of the world (300 across). Nothing placed in the game comes
// near it, and the world's node sections hold everything inside it.
constexpr float kWorldReach = 1500.0f;
// Finite and inside the reach on every axis.
bool isInsideWorld(GLKVector3 v);
// The same for a read item's position, printing "Error <reader> <what>
// outside the world" when it is not.
bool checkInsideWorld(GLKVector3 position, const char *reader, const char *what);
// The largest size an item may be fitted or scaled to on any axis: the whole
// reach across. Nothing wider can stand in the world, nor be placed in it.
constexpr float kLargestSize = 2.0f * kWorldReach;
// Finite and at most kLargestSize either way on every axis.
bool isWorldSized(GLKVector3 size);
// The same for a read item's fit size, printing "Error <reader> <what>
// larger than the world" when it is not.
bool checkWorldSized(GLKVector3 size, const char *reader, const char *what);
// The rotation as a unit quaternion: a zero or broken one is no turn, one of
// unit length is kept to the bit.
GLKQuaternion cleanRotation(GLKQuaternion q);
// Whether a pose is the stored one but for the bits lost on the way through
// the body.
bool nearPose(GLKVector3 p, GLKQuaternion q, GLKVector3 storedP, GLKQuaternion storedQ);

// The pose an item was read with or a body was first placed at. Once through
// the physics a body's pose is that one but for a few lost bits: the item is
// written with the stored pose then, so that what was read is written back.
struct StoredPose {
    bool stored = false;
    GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
    GLKQuaternion rotation = GLKQuaternionIdentity;

    void store(GLKVector3 p, GLKQuaternion q) {
        stored = true;
        position = p;
        rotation = q;
    }
    // Turns the body's pose into the one to write.
    void pickForWriting(GLKVector3 &p, GLKQuaternion &q) const {
        if (stored && nearPose(p, q, position, rotation)) {
            p = position;
            q = rotation;
        }
    }
};

// Runs `setUp` with the node at the origin, unturned and at scale one (its
// geometry and body are built around the origin), then puts the node back.
template <class Node, class SetUp> void setUpAtOrigin(Node &node, SetUp setUp) {
    const GLKVector3 position = node.getPosition();
    const GLKQuaternion rotation = node.getRotation();
    const float scale = node.getScale();
    node.setPosition(0, 0, 0);
    node.setRotation(GLKQuaternionIdentity);
    node.setScale(1.0f);
    setUp();
    node.setPosition(position);
    node.setRotation(rotation);
    node.setScale(scale);
}

// Appends a section of headSize bytes of head and then the items: tag, whole
// size, head size, where the items start, their size and count; the rest of
// the head is zero.
void appendSection(std::string &out, Tag tag, int headSize, const std::string &items, uint32_t count);

// How many objects of Node live, as a member of Node: a section whose kind
// has none skips the walk over the world's nodes (in a large layout mostly
// track pieces, each read from memory only to be passed over).
template <class Node> class LiveCount {
public:
    LiveCount() { counter().fetch_add(1, std::memory_order_relaxed); }
    LiveCount(const LiveCount &) : LiveCount() {}
    LiveCount &operator=(const LiveCount &) { return *this; }
    ~LiveCount() { counter().fetch_sub(1, std::memory_order_relaxed); }
    static bool any() { return counter().load(std::memory_order_relaxed) > 0; }

private:
    static std::atomic<int> &counter() {
        static std::atomic<int> count{0};
        return count;
    }
};

// Casts a section's walk over the root's children to Node. A layout is
// mostly of one or two other classes, so the last class found not to be a
// Node is remembered and its next objects are passed over without a cast.
template <class Node> class ChildCast {
public:
    Node *operator()(GLES2Node *child) {
        const std::type_info &type = typeid(*child);
        if (_other != nullptr && type == *_other) {
            return nullptr;
        }
        Node *node = dynamic_cast<Node *>(child);
        if (node == nullptr) {
            _other = &type;
        }
        return node;
    }

private:
    const std::type_info *_other = nullptr;
};

// Every live node of the type among the world root's children that writes
// its item, one after another; the count of items written.
template <class Node> uint32_t archiveItems(GLES2World *world, std::string &items) {
    uint32_t count = 0;
    std::string item;
    if (GLES2Node *root = world->getRootNode()) {
        ChildCast<Node> cast;
        for (GLES2Node *child : root->getChildren()) {
            // The root's children are the world's own; only a node of the
            // type is asked whether it is live.
            auto *node = cast(child);
            if (node != nullptr && GLES2Object::isLiveObject(node) && node->archiveItem(item)) {
                items += item;
                count++;
            }
        }
    }
    return count;
}

// Reads a section appendSection wrote back into the world: every item, from
// where the head says the items start, becomes a selectable Node made from
// its bytes. An item of another tag ends the reading; a section of another
// tag or head size is refused with `unsupported` printed, one whose items do
// not lie inside it (or fail `fits`) or a world that refuses a node fails it.
template <class Node>
bool unarchiveItems(GLES2World *world, const uint8_t *data, int64_t length, Tag sectionTag, int headSize, Tag itemTag,
                    int64_t itemSize, const char *unsupported, bool (*fits)(const Reader &item)) {
    const Reader section(data, length);
    if (world == nullptr || !section.holds(headSize)) {
        return false;
    }
    // What cannot be read is left out, at least one item each time.
    if (!section.hasTag(sectionTag) || section.getInt(SectionHead::kHeadSize) != headSize) {
        CMisc::Print(unsupported, data[0], data[1], data[2], data[3]);
        noteSkippedItem();
        return false;
    }
    const int64_t count = section.getInt(ItemList::kItemCount);
    int64_t offset = section.getCount(ItemList::kFirstItem);
    for (int64_t i = 0; i < count; i++) {
        // Each item's head and whole body lie inside the section.
        if (offset < 0 || offset > length - 8) {
            noteSkippedItem();
            return false;
        }
        const Reader rest = section.at(offset);
        if (!rest.hasTag(itemTag)) {
            return true;
        }
        const int64_t size = rest.getCount(ItemHead::kLength);
        if (size < itemSize || size > length - offset || !fits(rest.at(0, size))) {
            noteSkippedItem();
            return false;
        }
        auto *node = GLES2Object::create<Node>(rest.data(), size);
        node->setSelectable(true);
        if (!world->addNodeNow(node)) {
            delete node;
            return false;
        }
        offset += size;
    }
    return true;
}

} // namespace GameAppItemRecord
