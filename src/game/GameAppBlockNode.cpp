/*
 * Builds, draws and saves a toy block whose kind selects a box, a ball or a two-coloured
 * polyhedron. A block starts either from a kind and a position or from a saved item, which is read
 * in the constructor. The GL setup then applies the kind's look, builds the body around the origin
 * and puts the pose back. Saving packs each block into a big-endian item and joins the items
 * behind a section header; loading walks the same layout. A stored pose links the two, so that
 * blocks that have not moved save the pose they were given.
 */
#include "game/GameAppBlockNode.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "game/GameAppBPWorld.h"
#include "game/GameAppResourseManager.h"
#include "game/GameAppStructureNode.h"
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kBlockTexture = "cube_0_1_2_3_4_5.png";
const char *const kUnsupportedSection = "Error nut supperted format : dataType=%c%c%c%c\n";

constexpr uint8_t kItemTag[4] = {'b', 'l', 'c', 'k'};
constexpr uint8_t kSectionTag[4] = {'B', 'l', 'c', 'k'};

const uint8_t kRandomColours[10][3] = {
    {124, 252, 0}, {75, 0, 130},   {255, 0, 255}, {255, 127, 80}, {0, 128, 0},
    {255, 255, 0}, {238, 130, 238}, {255, 69, 0},  {154, 205, 50}, {30, 144, 25},
};

// Writes the highest byte first whatever the machine's own order, to match the big-endian reads of
// getInt: 258 becomes 0, 0, 1, 2.
void putInt(uint8_t *p, uint32_t value) {
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}

// The float's bits are copied, not converted, so the exact value survives: 1.0 is stored as the
// bytes 3F 80 00 00.
void putFloat(uint8_t *p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putInt(p, bits);
}

int32_t getInt(const uint8_t *p) { return CMisc::GetBigEndianInt(p); }
float getFloat(const uint8_t *p) { return CMisc::GetBigEndianFloat(p); }

// A rotation about one axis by whole degrees.
GLKQuaternion axisTurn(int degrees, float x, float y, float z) {
    return GLKQuaternionMakeWithAngleAndAxis(GLKMathDegreesToRadians((float)degrees), x, y, z);
}

// Whether a pose is the stored one but for the bits lost on the way through the body.
bool nearPose(GLKVector3 p, GLKQuaternion q, GLKVector3 storedP, GLKQuaternion storedQ) {
    constexpr float kTolerance = 1e-5f;
    float dot = q.x * storedQ.x + q.y * storedQ.y + q.z * storedQ.z + q.w * storedQ.w;
    // The tolerance grows with the largest stored coordinate, since a float's rounding error does
    // too, and never falls below that for 1. A block stored at x = 500 may be off by 0.005, one
    // near the origin by 0.00001.
    float scale = std::max(1.0f, std::max(std::fabs(storedP.x), std::max(std::fabs(storedP.y), std::fabs(storedP.z))));
    // The dot product is taken without its sign because q and -q are the same rotation. The limit
    // assumes unit quaternions and lets through a turn of about 0.16 degrees.
    return std::fabs(p.x - storedP.x) <= kTolerance * scale && std::fabs(p.y - storedP.y) <= kTolerance * scale &&
           std::fabs(p.z - storedP.z) <= kTolerance * scale && std::fabs(dot) >= 1.0f - 1e-6f;
}

} // namespace

GameAppBlockNode::GameAppBlockNode(int kind, GLKVector3 position, float mass)
    : BPBlock(0, position, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 1, 1), mass, GLKVector2Make(1, 1)), _kind(kind) {
    applyCollisionFilter();
}

// The item's values replace the placeholder mass and pose given here. If the item is too short or
// is refused, these defaults stay, and the block still counts as read from an item, so setup gives
// it no lift or random turn.
GameAppBlockNode::GameAppBlockNode(const uint8_t *data, int64_t length)
    : BPBlock(0, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), GLKVector3Make(1, 1, 1), -1.0f,
              GLKVector2Make(1, 1)),
      _fromItem(true) {
    applyCollisionFilter();
    // Read at once, so that a block saved before its first frame is saved as read.
    if (data != nullptr && length >= kItemSize) {
        unarchiveItem(data, length);
    }
}

GameAppBlockNode::~GameAppBlockNode() = default;

void GameAppBlockNode::applyCollisionFilter() { setCollisionFilter(2, -1); }

void GameAppBlockNode::recordContact(BPNode *other) { GameAppStructureNode::recordTrainContact(this, other); }

GLKVector3 GameAppBlockNode::GetRandomColor(int index) {
    // The second remainder brings negative indices into range: -3 leaves -3, plus 10 is 7, so the
    // eighth colour is used. An index of 10 wraps to 0.
    index = ((index % 10) + 10) % 10;
    const uint8_t *c = kRandomColours[index];
    return GLKVector3Make(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
}

GLKVector3 GameAppBlockNode::pickRandomColor() const { return GetRandomColor(std::rand() % 10); }

// ---- item ----

bool GameAppBlockNode::archiveItem(std::string &out) const {
    uint8_t item[kItemSize] = {};
    std::memcpy(item, kItemTag, 4);
    putInt(item + 4, kItemSize);
    putFloat(item + 8, getMass());
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    // A pose within rounding of the stored one is written as the stored bits. Without this, each
    // save and load of a resting block could shift it slightly.
    if (_hasStoredPose && nearPose(p, q, _storedPosition, _storedRotation)) {
        p = _storedPosition;
        q = _storedRotation;
    }
    putFloat(item + 12, p.x);
    putFloat(item + 16, p.y);
    putFloat(item + 20, p.z);
    putFloat(item + 24, q.x);
    putFloat(item + 28, q.y);
    putFloat(item + 32, q.z);
    putFloat(item + 36, q.w);
    putFloat(item + 40, getScale());
    putInt(item + 44, (uint32_t)getShapeType());
    putInt(item + 48, (uint32_t)_kind);
    // Replaces what the string held, so archiveBlockSection can reuse one string for every block.
    out.assign(reinterpret_cast<const char *>(item), kItemSize);
    return true;
}

bool GameAppBlockNode::unarchiveItem(const uint8_t *data, int64_t length) {
    // The item's own size field is not looked at here; the section reader checks it before it
    // makes the block.
    if (data == nullptr || length < kItemSize || std::memcmp(data, kItemTag, 4) != 0) {
        return false;
    }
    GLKVector3 position = GLKVector3Make(getFloat(data + 12), getFloat(data + 16), getFloat(data + 20));
    float scale = getFloat(data + 40);
    // Tested before the first setter runs, so a refused item leaves the block as it was.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(scale)) {
        return false;
    }
    GLKQuaternion rotation = GLKQuaternionMake(getFloat(data + 24), getFloat(data + 28), getFloat(data + 32),
                                               getFloat(data + 36));
    // Examples: (0, 0, 0, 0) has length 0 and becomes the identity, while (0, 0, 0, 2) has length
    // 2 and is scaled to (0, 0, 0, 1).
    float norm = GLKQuaternionLength(rotation);
    // A zero or broken rotation is no rotation; one of unit length is kept to the bit.
    if (!std::isfinite(norm) || !(norm > 0.0f)) {
        rotation = GLKQuaternionIdentity;
    } else if (std::fabs(norm - 1.0f) > 1e-6f) {
        rotation = GLKQuaternionNormalize(rotation);
    }
    setMass(getFloat(data + 8));
    setShapeType(getInt(data + 44));
    _kind = getInt(data + 48);
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
    // Marks the pose as known, so that setupOnGLThread keeps it and a later save can compare
    // against it.
    _hasStoredPose = true;
    _storedPosition = position;
    _storedRotation = rotation;
    return true;
}


// ---- appearance ----

void GameAppBlockNode::applyKindAppearance() {
    GLKVector3 size = GLKVector3Make(10, 10, 10);
    setBlockSize(size);
    std::string texturePath;
    // A kind outside the three keeps the block type it had and gets no texture, but still receives
    // the size, material and colour set around the switch.
    switch (_kind) {
    case kKindBox:
        setBlockType(0);
        setExtraParameters(GLKVector2Make(6, 1));
        GameAppResourseManager::getTextureFilePath(kBlockTexture, texturePath);
        break;
    case kKindBall:
        setBlockType(12);
        setExtraParameters(GLKVector2Make(2, 1));
        GameAppResourseManager::getTextureFilePath(kBlockTexture, texturePath);
        break;
    case kKindPolyhedron:
        setBlockType(21);
        // Filling this list is what sends drawVertexBuffer to drawWithFaceColors; the other kinds
        // leave it alone and take the base class's drawing.
        _faceColors = {GLKVector3Make(0.1f, 0.1f, 0.1f), GLKVector3Make(1, 1, 1)};
        break;
    default: break;
    }
    // Once: a block set up again stays where it is.
    if (!_fromItem && !_placed) {
        _placed = true;
        GLKVector3 p = getPosition();
        // The lift scales with the block's height, here 10, and is added to the position the block
        // was created with.
        setPosition(p.x, p.y + kLiftFactor * size.y, p.z);
        int a = std::rand() % 360;
        int b = std::rand() % 360;
        int c = std::rand() % 360;
        GLKQuaternion turn = GLKQuaternionMultiply(GLKQuaternionMultiply(axisTurn(a, 1, 0, 0), axisTurn(b, 0, 1, 0)),
                                                   axisTurn(c, 0, 0, 1));
        // The product of three unit turns can drift from unit length by rounding, so it is brought
        // back.
        setRotation(GLKQuaternionNormalize(turn));
    }
    GLES2MaterialParameters record = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.9f, 0.9f, 0.9f, 1}, {1, 1, 1, 1}, 64.0f};
    setMaterial(new GLES2NodeMaterial(record));
    if (!texturePath.empty()) {
        setNodeTexture(new GLES2NodeTexture(std::vector<std::string>{texturePath}, std::vector<std::string>(), 1));
    }
    setColor(1, 1, 1, 1);
}

// ---- GL thread ----

void GameAppBlockNode::setupOnGLThread() {
    // Must come before the pose is read below, because on a new block it lifts and turns it; read
    // earlier, that placement would be lost when the pose is put back.
    applyKindAppearance();
    // Geometry and body are built around the origin, then put in place.
    GLKVector3 position = getPosition();
    GLKQuaternion rotation = getRotation();
    float scale = getScale();
    setPosition(0, 0, 0);
    setRotation(GLKQuaternionIdentity);
    setScale(1.0f);
    BPBlock::setupOnGLThread();
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
    // Only a block without a pose from an item records one here, after its first placement. A
    // repeated setup leaves the record alone, even if the block has moved since.
    if (!_hasStoredPose) {
        _hasStoredPose = true;
        _storedPosition = position;
        _storedRotation = rotation;
    }
    setActivationState(1);
    activate(true);
    BPNode::setupOnGLThread();
}

void GameAppBlockNode::drawVertexBuffer(bool wireframe) {
    if (_faceColors.empty()) {
        BPBlock::drawVertexBuffer(wireframe);
        return;
    }
    drawWithFaceColors(wireframe);
}

// False means there was no GL instance or no buffer. A buffer that is not valid yet draws nothing
// but still returns true.
bool GameAppBlockNode::drawWithFaceColors(bool wireframe) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESVertexBuffer *buffer = resolveVertexBuffer();
    if (gl == nullptr || buffer == nullptr) {
        return false;
    }
    if (!buffer->isValidVBO()) {
        return true;
    }
    if (wireframe) {
        glLineWidth(1.0f);
        // Lighting is turned off for the lines alone and is on again on return, whatever it was
        // before.
        gl->glDisable(GL_LIGHTING);
        buffer->drawWireframe();
        gl->glEnable(GL_LIGHTING);
        return true;
    }
    GLKVector4 colour = getColor();
    int parts = buffer->getRangeCount();
    for (int i = 0; i < parts; i++) {
        // Each range of the buffer takes the colour at its own index, and ranges past the list
        // take the node's colour. With two colours and three ranges, the first is dark grey, the
        // second white and the third the node's.
        if (i < (int)_faceColors.size()) {
            const GLKVector3 &face = _faceColors[(size_t)i];
            gl->glColor4f(face.x, face.y, face.z, 1.0f);
        } else {
            gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
        }
        buffer->drawRangeAt(i);
    }
    // The current colour is GL state that outlives this call, so the node's own is put back to
    // keep the last face's colour from tinting what is drawn next.
    gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    return true;
}

// ---- the "Blck" section ----

bool GameAppBlockNode::archiveBlockSection(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    std::string items;
    std::string item;
    int32_t count = 0;
    // A world without a root node still gets a section, with a header and a count of 0, which the
    // reader accepts as empty.
    if (GLES2Node *root = world->getRootNode()) {
        for (GLES2Node *child : root->getChildren()) {
            // Must precede the cast, which reads the object's type information and so needs an
            // object that still exists.
            if (!GLES2Object::isLiveObject(child)) {
                continue;
            }
            auto *block = dynamic_cast<GameAppBlockNode *>(child);
            if (block != nullptr && block->archiveItem(item)) {
                items += item;
                count++;
            }
        }
    }
    uint8_t header[kSectionHeaderSize] = {};
    std::memcpy(header, kSectionTag, 4);
    // The header holds the whole section's size, its own size, the offset of the first item, the
    // bytes of all items and their count. It is written last because the sizes and the count are
    // known only after the walk over the children.
    putInt(header + 4, (uint32_t)(kSectionHeaderSize + items.size()));
    putInt(header + 8, kSectionHeaderSize);
    putInt(header + 12, kSectionHeaderSize);
    putInt(header + 16, (uint32_t)items.size());
    putInt(header + 20, (uint32_t)count);
    // Appended, unlike a single item, so sections already in the string stay in front.
    out.append(reinterpret_cast<const char *>(header), kSectionHeaderSize);
    out += items;
    return true;
}

bool GameAppBlockNode::unarchiveBlockSection(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    if (world == nullptr || data == nullptr || length < kSectionHeaderSize) {
        return false;
    }
    if (std::memcmp(data, kSectionTag, 4) != 0 || getInt(data + 8) != kSectionHeaderSize) {
        CMisc::Print(kUnsupportedSection, data[0], data[1], data[2], data[3]);
        return false;
    }
    int64_t count = getInt(data + 20);
    if (count <= 0) {
        return true;
    }
    // Going through unsigned keeps a value with its top bit set large and positive, so the bounds
    // test in the loop refuses it instead of seeing a negative offset.
    int64_t offset = (int64_t)(uint32_t)getInt(data + 12);
    for (int64_t i = 0; i < count; i++) {
        // Each item's head and whole body must lie inside the section.
        if (offset < 0 || offset + 8 > length) {
            return false;
        }
        const uint8_t *at = data + offset;
        // A different tag ends the list early and counts as success; the blocks read so far stay
        // in the world.
        if (std::memcmp(at, kItemTag, 4) != 0) {
            return true;
        }
        int64_t size = (int64_t)(uint32_t)getInt(at + 4);
        // An item may be longer than the layout known here. The known fields are read and the step
        // below uses the stated size, so the next item is still found.
        if (size < kItemSize || size > length - offset) {
            return false;
        }
        auto *block = GLES2Object::create<GameAppBlockNode>(at, size);
        block->setSelectable(true);
        if (!world->addNodeNow(block)) {
            // A block the world did not take is freed here. Those added by earlier turns of the
            // loop remain although the result is false.
            delete block;
            return false;
        }
        offset += size;
    }
    return true;
}
