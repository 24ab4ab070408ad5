/*
 * Builds a physics block in one of three looks, either new at a given point or from a saved item
 * record, and writes it back to such a record. The constructors only set values; the shape,
 * texture, material and first placing wait for setupOnGLThread, which runs applyKindAppearance
 * before the base class sets the block up. _fromItem and _placed decide there whether the block
 * may still be moved. _storedPose links loading, setup and saving, while _faceColors, filled for
 * one kind alone, chooses the drawing path.
 */
#include "game/structures/GameAppBlockNode.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const kBlockTexture = "cube_0_1_2_3_4_5.png";
// The four %c take the type tag one character at a time, so whatever prints this has to pass four
// characters.
const char *const kBlockUnsupportedSection = "Error nut supperted format : dataType=%c%c%c%c\n";

// The length 10 is repeated in GetRandomColor and pickRandomColor; a row added or removed here
// needs both changed, or indices run past the table or miss rows.
const uint8_t kRandomColours[10][3] = {
    {124, 252, 0}, {75, 0, 130},   {255, 0, 255}, {255, 127, 80}, {0, 128, 0},
    {255, 255, 0}, {238, 130, 238}, {255, 69, 0},  {154, 205, 50}, {30, 144, 25},
};

namespace BlockItem = GameAppItemRecord::BlockItem;

// A rotation about one axis by whole degrees.
GLKQuaternion axisTurn(int degrees, float x, float y, float z) {
    return GLKQuaternionMakeWithAngleAndAxis(GLKMathDegreesToRadians((float)degrees), x, y, z);
}

} // namespace

GameAppBlockNode::GameAppBlockNode(int kind, GLKVector3 position, float mass)
    : BPBlock(0, position, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 1, 1), mass, GLKVector2Make(1, 1)), _kind(kind) {
    applyCollisionFilter();
}

// _fromItem is set even when the data is null, too short or turned down. Such a block keeps the
// values given here and is not lifted or turned at setup.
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

// Both constructors share this so that new and loaded blocks collide alike; -1 has all its bits
// set.
void GameAppBlockNode::applyCollisionFilter() { setCollisionFilter(2, -1); }

void GameAppBlockNode::recordContact(BPNode *other) { GameAppStructureNode::recordTrainContact(this, other); }

GLKVector3 GameAppBlockNode::GetRandomColor(int index) {
    // The remainder of a negative number is negative in C++, hence the second step: -3 gives -3,
    // then 7, and stays 7, while 12 gives 2.
    index = ((index % 10) + 10) % 10;
    const uint8_t *c = kRandomColours[index];
    return GLKVector3Make(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
}

GLKVector3 GameAppBlockNode::pickRandomColor() const { return GetRandomColor(std::rand() % 10); }

// ---- item ----

bool GameAppBlockNode::archiveItem(std::string &out) const {
    // Zeroed first, so bytes that no field covers are written as zero instead of stack contents.
    uint8_t bytes[kItemSize] = {};
    GameAppItemRecord::Writer item(bytes, kItemSize);
    item.putTag(BlockItem::kTag);
    item.putInt(GameAppItemRecord::ItemHead::kLength, kItemSize);
    item.putFloat(BlockItem::kMass, getMass());
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    // The stored pose gets its say on p and q before they are written, so the record need not hold
    // the live pose just read.
    _storedPose.pickForWriting(p, q);
    item.putPose(BlockItem::kPose, p, q, getScale());
    item.putInt(BlockItem::kShapeType, (uint32_t)getShapeType());
    item.putInt(BlockItem::kKind, (uint32_t)_kind);
    // The length is passed because the record is binary and may hold zero bytes. assign replaces
    // what out held.
    out.assign(reinterpret_cast<const char *>(bytes), kItemSize);
    return true;
}

// Everything that can turn the record down comes before the first setter, so a false return leaves
// the block exactly as it was. Keep new checks above setMass.
bool GameAppBlockNode::unarchiveItem(const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader item(data, length);
    if (!item.holds(kItemSize) || !item.hasTag(BlockItem::kTag)) {
        return false;
    }
    GLKVector3 position = item.getVector(BlockItem::kPose.position());
    float scale = item.getFloat(BlockItem::kPose.scale());
    // A block is a unit shape scaled: its scale is its size.
    if (!GameAppItemRecord::checkInsideWorld(position, "GameAppBlockNode::unarchiveItem", "block") ||
        !GameAppItemRecord::checkWorldSized(GLKVector3Make(scale, scale, scale), "GameAppBlockNode::unarchiveItem",
                                            "block")) {
        return false;
    }
    GLKQuaternion rotation = GameAppItemRecord::cleanRotation(item.getRotation(BlockItem::kPose.rotation()));
    setMass(item.getFloat(BlockItem::kMass));
    setShapeType(item.getInt(BlockItem::kShapeType));
    _kind = item.getInt(BlockItem::kKind);
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
    // Keeps the pose as read, after cleaning the rotation; setupOnGLThread sees it stored and does
    // not replace it.
    _storedPose.store(position, rotation);
    return true;
}


// ---- appearance ----

void GameAppBlockNode::applyKindAppearance() {
    GLKVector3 size = GLKVector3Make(10, 10, 10);
    setBlockSize(size);
    std::string texturePath;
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
        _faceColors = {GLKVector3Make(0.1f, 0.1f, 0.1f), GLKVector3Make(1, 1, 1)};
        break;
    // A kind outside the three sets no type, texture or face colours here, but the block is still
    // placed and given a material.
    default: break;
    }
    // Once: a block set up again stays where it is.
    if (!_fromItem && !_placed && _restOnGround) {
        _placed = true;
        GLKVector3 p = getPosition();
        // The position given is where the block's underside goes: half of the size 10 is added, so
        // y = 3 puts the centre at 8.
        setPosition(p.x, p.y + 0.5f * size.y, p.z);
        setRotation(GLKQuaternionIdentity);
    } else if (!_fromItem && !_placed) {
        _placed = true;
        GLKVector3 p = getPosition();
        setPosition(p.x, p.y + kLiftFactor * size.y, p.z);
        int a = std::rand() % 360;
        int b = std::rand() % 360;
        int c = std::rand() % 360;
        // The product turns the block about z first, then y, then x. Each angle is a whole degree
        // from 0 to 359, and normalizing afterwards removes the rounding error of the two
        // products.
        GLKQuaternion turn = GLKQuaternionMultiply(GLKQuaternionMultiply(axisTurn(a, 1, 0, 0), axisTurn(b, 0, 1, 0)),
                                                   axisTurn(c, 0, 0, 1));
        setRotation(GLKQuaternionNormalize(turn));
    }
    GLES2MaterialParameters record = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0.9f, 0.9f, 0.9f, 1}, {1, 1, 1, 1}, 64.0f};
    setMaterial(new GLES2NodeMaterial(record));
    // The polyhedron leaves the path empty and so gets no texture; its faces are told apart by
    // _faceColors.
    if (!texturePath.empty()) {
        setNodeTexture(new GLES2NodeTexture(std::vector<std::string>{texturePath}, std::vector<std::string>(), 1));
    }
    setColor(1, 1, 1, 1);
}

// ---- GL thread ----

void GameAppBlockNode::setupOnGLThread() {
    // Has to come first: it may move and turn a new block, and the pose read next must be the
    // placed one.
    applyKindAppearance();
    const GLKVector3 position = getPosition();
    const GLKQuaternion rotation = getRotation();
    // The base setup runs inside this helper, so the pose is read before it and not after.
    GameAppItemRecord::setUpAtOrigin(*this, [this] { BPBlock::setupOnGLThread(); });
    if (!_storedPose.stored) {
        // Only a block without a stored pose takes this one; a loaded block keeps the pose from
        // its record.
        _storedPose.store(position, rotation);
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

// Returns false only when there is no GL instance or buffer. A buffer not yet valid draws nothing
// but still counts as handled.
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
        gl->glDisable(GL_LIGHTING);
        buffer->drawWireframe();
        // Lighting is switched back on here because the lit drawing that follows relies on it.
        gl->glEnable(GL_LIGHTING);
        return true;
    }
    GLKVector4 colour = getColor();
    int parts = buffer->getRangeCount();
    for (int i = 0; i < parts; i++) {
        // Ranges beyond the colour list fall back to the node's colour. With the polyhedron's two
        // entries, range 0 is dark grey, range 1 white, and range 2 onward takes the node's
        // colour.
        if (i < (int)_faceColors.size()) {
            const GLKVector3 &face = _faceColors[(size_t)i];
            gl->glColor4f(face.x, face.y, face.z, 1.0f);
        } else {
            gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
        }
        buffer->drawRangeAt(i);
    }
    // Puts the node's colour back, since the GL colour persists and the last face's would tint
    // later drawing.
    gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    return true;
}

// ---- the "Blck" section ----

bool GameAppBlockNode::archiveBlockSection(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    std::string items;
    // With no block alive, the walk is skipped.
    uint32_t count = GameAppItemRecord::LiveCount<GameAppBlockNode>::any()
                         ? GameAppItemRecord::archiveItems<GameAppBlockNode>(world, items)
                         : 0;
    GameAppItemRecord::appendSection(out, GameAppItemRecord::BlockSection::kTag, kSectionHeaderSize, items, count);
    return true;
}

// The tag and sizes match those archiveBlockSection and archiveItem write, so a layout change must
// reach both directions. The lambda accepts every record, adding no test of its own.
bool GameAppBlockNode::unarchiveBlockSection(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    return GameAppItemRecord::unarchiveItems<GameAppBlockNode>(
        world, data, length, GameAppItemRecord::BlockSection::kTag, kSectionHeaderSize, BlockItem::kTag, kItemSize,
        kBlockUnsupportedSection, [](const GameAppItemRecord::Reader &) { return true; });
}
