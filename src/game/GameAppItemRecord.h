// What the saved items of the world's bodies (blocks, structures, characters,
// terrains) have in common: the pose they are written with (position, rotation and
// scale as eight big-endian floats), the checks a read pose passes, and the
// head of a section that lists the items one after another.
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

// Bytes a pose takes: position x y z, rotation x y z w, scale.
constexpr int kPoseSize = 32;

void putPose(uint8_t *p, GLKVector3 position, GLKQuaternion rotation, float scale);
// The same, appended to items that are written as they go.
void appendInt(std::string &out, uint32_t value);
void appendFloat(std::string &out, float value);
void appendPose(std::string &out, GLKVector3 position, GLKQuaternion rotation, float scale);
// Big-endian reads of a record's fields: a signed word, a word as a count
// (never negative) and a float; the forms with an offset read at p + offset.
int32_t getInt(const uint8_t *p);
int32_t getInt(const uint8_t *p, int64_t offset);
int64_t getCount(const uint8_t *p);
float getFloat(const uint8_t *p);
float getFloat(const uint8_t *p, int64_t offset);
GLKVector3 getVector(const uint8_t *p);
GLKQuaternion getQuaternion(const uint8_t *p);

// The file name of a path (the text after its last slash), as an item names
// its model or texture file.
std::string baseName(const std::string &path);

// What an item of a body loaded from a model file writes after its tag: its
// whole size, where the model file name starts (right after the head) and its
// length, the fit size and the mass.
void putModelHead(uint8_t *head, int headSize, const std::string &name, GLKVector3 fit, float mass);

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
void appendSection(std::string &out, const uint8_t tag[4], int headSize, const std::string &items, uint32_t count);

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
bool unarchiveItems(GLES2World *world, const uint8_t *data, int64_t length, const uint8_t sectionTag[4], int headSize,
                    const uint8_t itemTag[4], int64_t itemSize, const char *unsupported,
                    bool (*fits)(const uint8_t *item, int64_t size)) {
    if (world == nullptr || data == nullptr || length < headSize) {
        return false;
    }
    if (std::memcmp(data, sectionTag, 4) != 0 || CMisc::GetBigEndianInt(data + 8) != headSize) {
        CMisc::Print(unsupported, data[0], data[1], data[2], data[3]);
        return false;
    }
    const int64_t count = CMisc::GetBigEndianInt(data + 20);
    int64_t offset = (int64_t)(uint32_t)CMisc::GetBigEndianInt(data + 12);
    for (int64_t i = 0; i < count; i++) {
        // Each item's head and whole body lie inside the section.
        if (offset < 0 || offset > length - 8) {
            return false;
        }
        const uint8_t *at = data + offset;
        if (std::memcmp(at, itemTag, 4) != 0) {
            return true;
        }
        const int64_t size = (int64_t)(uint32_t)CMisc::GetBigEndianInt(at + 4);
        if (size < itemSize || size > length - offset || !fits(at, size)) {
            return false;
        }
        auto *node = GLES2Object::create<Node>(at, size);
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
