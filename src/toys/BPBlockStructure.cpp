/*
 * Builds groups of blocks, either scattered at random or laid out in rings, domes and twisted
 * stacks. The tower, dome and spiral creators make a structure and pass it to a fill function,
 * which checks its input and places the blocks through addBox. Ring walls and domes share addRing,
 * called once per row. Block positions are the structure's own position plus an offset.
 */
#include "toys/BPBlockStructure.h"

#include "physics/BPBlock.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979f;

// Size factors of the random pile's boxes.
const float kPileBoxes[7][3] = {{2, 2, 2}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {2, 1, 2}, {3, 1, 2}, {4, 1, 2}};

GLKQuaternion aboutY(float angle) { return GLKQuaternionMakeWithAngleAndAxis(angle, 0.0f, 1.0f, 0.0f); }

GLKVector3 colourOrRandom(const GLKVector3 *colour) { return colour != nullptr ? *colour : BPBlock::randomColor(); }

// A box block of the structure: mass from its volume, turned by the rotation.
void addBox(BPBlockStructure *structure, GLKVector3 position, GLKVector3 size, const GLKVector3 *colour,
            GLKQuaternion rotation) {
    BPBlock *block = new BPBlock(0, position, size, colourOrRandom(colour), -1.0f, GLKVector2Make(1.0f, 1.0f));
    block->setRotation(rotation);
    structure->addChild(block);
}

// One ring of boxes around the vertical axis through the structure, the row's
// blocks tangent to the ring at distance radius + depth / 2.
void addRing(BPBlockStructure *structure, int32_t row, const GLKVector3 *colour, float radius, GLKVector2 blockSize,
             float depth, float gap) {
    const float w = blockSize.x;
    const float h = blockSize.y;
    // The gap is a fraction of the block width, not a length. With radius 5, width 3 and gap 0.1,
    // 31.42 / 3.3 gives 9; one fewer is placed, so 8 blocks stand 45 degrees apart and the spare
    // room widens the joints.
    const int32_t fit = (int32_t)((2.0f * kPi * radius) / (w * gap + w));
    // A fit of 1 would make the count 0 and the step a division by zero.
    if (fit < 2) {
        return;
    }
    const int32_t count = fit - 1;
    const float step = 2.0f * kPi / (float)count;
    // Odd rows turn by half a step, so where two rows have the same count each block bridges a
    // joint of the row below.
    const float phase = (row % 2 != 0) ? step * 0.5f : 0.0f;
    // The block's centre before turning: half a height up within its row and half a depth outside
    // the radius, which puts the inner face on the circle. Row 2 at height 0.6 gives y = 1.5.
    const GLKVector3 local = GLKVector3Make(0.0f, (float)row * h + h * 0.5f, -radius - depth * 0.5f);
    for (int32_t j = 0; j < count; j++) {
        // One rotation both carries the block round the ring and turns it along the tangent.
        GLKQuaternion q = aboutY((float)j * step + phase);
        GLKVector3 p = GLKVector3Add(structure->getPosition(), GLKQuaternionRotateVector3(q, local));
        addBox(structure, p, GLKVector3Make(w, h, depth), colour, q);
    }
}

// Keeps a zero width or depth out of the divisions in the fill functions.
bool canBuild(BPBlockStructure *structure, int32_t count, GLKVector2 blockSize, float depth) {
    return structure != nullptr && count > 0 && blockSize.x > 0.0f && depth > 0.0f;
}

} // namespace

BPBlockStructure::BPBlockStructure(GLKVector3 position, GLKQuaternion rotation, float scale)
    : BPNodeGroup(position, rotation, scale) {}

BPBlockStructure::~BPBlockStructure() = default;

void BPBlockStructure::update(GLES2Renderer *renderer, float timeStep) {
    if (isPhysicsSetUp()) {
        BPNodeGroup::update(renderer, timeStep);
    }
}

void BPBlockStructure::setupOnGLThread() { BPNode::setupOnGLThread(); }

// ---- builders ----

BPBlockStructure *BPBlockStructure::createRandomPile(int32_t count, GLKVector3 position) {
    return createBlockPile(count, 25, position, 1.0f);
}

BPBlockStructure *BPBlockStructure::createBlockPile(int32_t count, int32_t mode, GLKVector3 position, float size) {
    BPBlockStructure *structure = new BPBlockStructure(position, GLKQuaternionIdentity, 1.0f);
    // The spread follows the height; a pile closer to the ground than 2 has
    // none (a draw modulo 0 has no value).
    const int32_t spread = (int32_t)position.y / 2;
    // Draws a whole number between -(spread - 1) and spread - 1: a height of 10 gives spread 5 and
    // offsets from -4 to 4.
    auto offset = [spread]() {
        if (spread == 0) {
            return 0.0f;
        }
        int value = std::rand() % spread;
        return (float)((std::rand() % 2 == 0) ? value : -value);
    };
    for (int32_t i = 0; i < count; i++) {
        const GLKVector3 p = structure->getPosition();
        const float dx = offset();
        const float dy = offset();
        const float dz = offset();
        // Blocks start around three times the structure's height: at 10 with dy = -4 the centre is
        // at 30 - 4 = 26. A dy that would take p.y below zero is replaced by -p.y.
        const float lift = (p.y + dy < 0.0f) ? -p.y : dy;
        const GLKVector3 at = GLKVector3Make(p.x + dx, 3.0f * p.y + lift, p.z + dz);
        int32_t type = mode;
        GLKVector3 blockSize = GLKVector3Make(size, size, size);
        if (mode == 25) {
            // Types 6, 1 and 0 come up about equally often; only type 0 draws again, for its
            // proportions.
            switch (std::rand() % 3) {
            case 2:
                type = 6;
                blockSize = GLKVector3Make(2.0f * size, 2.0f * size, 2.0f * size);
                break;
            case 1:
                type = 1;
                blockSize = GLKVector3Make(4.0f * size, 2.0f * size, size);
                break;
            default: {
                type = 0;
                // The 7 must match the rows of kPileBoxes. Factors 3, 1, 2 at size 2 give a box of
                // 6 x 2 x 4.
                const float *f = kPileBoxes[std::rand() % 7];
                blockSize = GLKVector3Make(f[0] * size, f[1] * size, f[2] * size);
                break;
            }
            }
        }
        const GLKVector3 colour = BPBlock::randomColor();
        const float a = GLKMathDegreesToRadians((float)(std::rand() % 90));
        const float b = GLKMathDegreesToRadians((float)(std::rand() % 90));
        const float c = GLKMathDegreesToRadians((float)(std::rand() % 90));
        // The angles are whole degrees from 0 to 89; the combined rotation turns about z first,
        // then y, then x.
        GLKQuaternion q = GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(a, 1.0f, 0.0f, 0.0f),
                                                GLKQuaternionMakeWithAngleAndAxis(b, 0.0f, 1.0f, 0.0f));
        q = GLKQuaternionMultiply(q, GLKQuaternionMakeWithAngleAndAxis(c, 0.0f, 0.0f, 1.0f));
        BPBlock *block = new BPBlock(type, at, blockSize, colour, -1.0f, GLKVector2Make(1.0f, 1.0f));
        block->setRotation(q);
        structure->addChild(block);
    }
    return structure;
}

BPBlockStructure *BPBlockStructure::createBrickTower(int32_t rows, const GLKVector3 *colour, GLKVector3 position,
                                                     float radius) {
    BPBlockStructure *structure = new BPBlockStructure(position, GLKQuaternionIdentity, 1.0f);
    buildRingWall(structure, rows, colour, radius, GLKVector2Make(3.0f, 0.6f), 0.2f, 0.1f);
    return structure;
}

BPBlockStructure *BPBlockStructure::createBlockTower(int32_t rows, const GLKVector3 *colour, GLKVector3 position,
                                                     float radius) {
    BPBlockStructure *structure = new BPBlockStructure(position, GLKQuaternionIdentity, 1.0f);
    // Even with a gap of 0 the blocks do not touch edge to edge, as addRing leaves one out: radius
    // 5 has room for 31 and gets 30, 12 degrees apart.
    buildRingWall(structure, rows, colour, radius, GLKVector2Make(1.0f, 1.0f), 0.2f, 0.0f);
    return structure;
}

BPBlockStructure *BPBlockStructure::createDome(int32_t rows, const GLKVector3 *colour, GLKVector3 position,
                                               float radius) {
    BPBlockStructure *structure = new BPBlockStructure(position, GLKQuaternionIdentity, 1.0f);
    buildDome(structure, rows, colour, radius, GLKVector2Make(3.0f, 0.6f), 0.2f);
    return structure;
}

BPBlockStructure *BPBlockStructure::createSpiralStack(int32_t count, const GLKVector3 *colour, GLKVector3 position) {
    BPBlockStructure *structure = new BPBlockStructure(position, GLKQuaternionIdentity, 1.0f);
    buildSpiralStack(structure, count, colour, GLKVector2Make(3.0f, 0.2f), 0.6f);
    return structure;
}

// ---- fill functions ----

void BPBlockStructure::buildRingWall(BPBlockStructure *structure, int32_t rows, const GLKVector3 *colour,
                                     float radius, GLKVector2 blockSize, float depth, float gap) {
    if (!canBuild(structure, rows, blockSize, depth)) {
        return;
    }
    for (int32_t i = 0; i < rows; i++) {
        addRing(structure, i, colour, radius, blockSize, depth, gap);
    }
}

void BPBlockStructure::buildDome(BPBlockStructure *structure, int32_t rows, const GLKVector3 *colour, float radius,
                                 GLKVector2 blockSize, float depth) {
    if (!canBuild(structure, rows, blockSize, depth)) {
        return;
    }
    float r = radius;
    GLKVector2 size = blockSize;
    for (int32_t i = 0; i < rows; i++) {
        // The bottom row keeps the full size. Radius 10 and width 3 become 9.6 and 2.85 in the
        // next; as the width shrinks faster than the radius, the count per ring holds or slowly
        // grows.
        if (i > 0) {
            r *= 0.96f;
            size.x *= 0.95f;
        }
        addRing(structure, i, colour, r, size, depth, 0.1f);
    }
}

void BPBlockStructure::buildSpiralStack(BPBlockStructure *structure, int32_t count, const GLKVector3 *colour,
                                        GLKVector2 blockSize, float height) {
    // Here blockSize.y is the board's depth, not its height, so it is passed on as the depth to
    // check.
    if (!canBuild(structure, count, blockSize, blockSize.y)) {
        return;
    }
    const float w = blockSize.x;
    const float d = blockSize.y;
    // The boards in one full turn, chosen so that a board's ends move about one depth per step.
    // Width 3 and depth 0.2 give 47.1, cut to 47, or about 7.66 degrees a board.
    const int32_t turns = (int32_t)(kPi * w / d);
    if (turns < 1) {
        return;
    }
    const float step = 2.0f * kPi / (float)turns;
    float angle = 0.0f;
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) {
            angle += step;
            // Wrapping keeps the angle small in tall stacks, where a growing float would lose
            // precision.
            if (angle > 2.0f * kPi) {
                angle -= 2.0f * kPi;
            }
        }
        const GLKVector3 p = structure->getPosition();
        // All boards are centred on the vertical axis; at height 0.6, board 2 sits 1.2 + 0.3 = 1.5
        // above the structure's position.
        addBox(structure, GLKVector3Make(p.x, p.y + (float)i * height + height * 0.5f, p.z), GLKVector3Make(w, height, d),
               colour, aboutY(angle));
    }
}
