/*
 * Checks a character figure's behaviour step by step: walking and dashing speeds, turning, which
 * figure is controlled, its saved record, contact sounds, physics values and ground marker. The
 * movement tests keep their figures outside a world and step them with update, moving the media
 * clock by hand where half-second limits matter, while tests about records and bodies put nodes
 * into the fixture's world and run it. The characters share a static register and one controlled
 * figure, so the counts and control checks depend on figures from other tests being gone. The
 * marker test also writes a PNG of its three states.
 */
#include "game/FootballTestUtil.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"

#include <cmath>
#include <cstring>

namespace character_node_gl_test {

using namespace footballtest;

namespace {

constexpr float kPi = 3.14159265358979f;

// The pointer looks into the string's own buffer, so it holds only while that string lives and is
// not changed.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

class CharacterNode : public FootballGLTest {
protected:
    // A footballer figure that is not in a world (no body): it moves by its
    // node position alone.
    GameAppCharacterNode *figure(GLKVector3 at = GLKVector3Make(0, 0, 0)) {
        auto *node = GLES2Object::create<GameAppCharacterNode>(modelPath("football_player_02.dae").c_str(), 2, at,
                                                               GLKVector3Make(3.5f, 100.0f, 3.5f), 10.1f);
        return keep(node);
    }
};

// Straight-line distance over the ground; a change in height does not count. It measures from the
// given point, so each check takes a fresh position before its update.
float walked(GameAppCharacterNode *node, GLKVector3 from) {
    GLKVector3 p = node->getPosition();
    return std::hypot(p.x - from.x, p.z - from.z);
}

// The direction the model faces: its facing vector turned by its rotation.
GLKVector3 facingOf(const GameAppCharacterNode *node) {
    // The facing vector is in the model's own axes and does not show a turn by itself: facing (1,
    // 0, 0) on a figure turned half round gives (-1, 0, 0) here.
    return GLKQuaternionRotateVector3(node->getRotation(), node->getFacing());
}

// Each update lasts 0.1 s, so a speed is ten times the distance walked. The target, 100 units
// away, is never reached and stays pending through the test: steering input takes over while it is
// set, and clearing it lets the figure walk on toward the target.
TEST_F(CharacterNode, WalkingSpeedsByTargetInputAndDash) {
    GameAppCharacterNode *node = figure();
    GameAppCharacterNode::SetControlled(node);
    node->setSpeed(10.0f);
    const float dt = 0.1f;

    GLKVector3 from = node->getPosition();
    node->moveTo(GLKVector3Make(100, 0, 0));
    node->update(dt);
    EXPECT_NEAR(walked(node, from), 1.0f, 1e-4f) << "a target walk: 10 units a second";

    from = node->getPosition();
    // An input of length 3 gives only the direction: the step is 20 * 0.1 = 2 units, not three
    // times as long.
    node->setMoveInput(0.0f, 3.0f);
    EXPECT_TRUE(node->isMoving());
    node->update(dt);
    EXPECT_NEAR(walked(node, from), 2.0f, 1e-4f) << "steered: 20 units a second";
    EXPECT_NEAR(node->getPosition().z - from.z, 2.0f, 1e-4f) << "along the input";
    // Without this the figure would still be steered, and the dash below would not be measured on
    // a target walk.
    node->setMoveInput(0.0f, 0.0f);

    from = node->getPosition();
    node->setDash(true);
    node->update(dt);
    EXPECT_TRUE(node->isDashing());
    EXPECT_TRUE(node->isDashActive());
    EXPECT_NEAR(walked(node, from), 2.0f, 1e-4f) << "a target walk in a dash: 20 units a second";

    // Moving the clock is enough to make isDashActive false, but isDashing changes only in update,
    // and it takes two. The first clears the request and already walks at 10 * 0.1 = 1 unit; the
    // second ends the dash and sets its start back to 0.
    Platform::SetMediaTime(100.6);
    EXPECT_FALSE(node->isDashActive()) << "the dash has run its 0.5 s";
    from = node->getPosition();
    node->update(dt);
    EXPECT_TRUE(node->isDashing()) << "the request clears first; the dash ends on the next frame";
    EXPECT_FALSE(node->isDashRequested());
    EXPECT_NEAR(walked(node, from), 1.0f, 1e-4f) << "a spent dash walks at 10";
    node->update(dt);
    EXPECT_FALSE(node->isDashing());
    EXPECT_EQ(node->getDashStart(), 0.0);
}

TEST_F(CharacterNode, ReachesNearTargetsWithoutTurningAndTurnsTowardFarOnes) {
    GameAppCharacterNode *node = figure(GLKVector3Make(5, 0, 5));
    // The target is 0.05 away, less than the 1 unit a frame of 0.1 s covers at the starting speed,
    // so the figure lands on it instead of stepping over it.
    node->moveTo(GLKVector3Make(5.05f, 0, 5));
    node->update(0.1f);
    expectNear(node->getPosition(), GLKVector3Make(5.05f, 0, 5), "reached in one frame", 1e-5f);
    EXPECT_NEAR(node->getRotation().w, 1.0f, 1e-6f) << "a step of 0.05 does not turn the figure";

    // Three units along z at one unit a frame: z goes from 5 to 6, 7 and 8, and the fourth update
    // must leave it at 8.
    node->moveTo(GLKVector3Make(5.05f, 0, 8.0f));
    // With the model facing along x, a target straight along z calls for a real quarter turn, so
    // the check cannot pass on an unturned figure.
    node->setFacing(GLKVector3Make(1, 0, 0));
    node->update(0.1f);
    expectNear(node->getPosition(), GLKVector3Make(5.05f, 0, 6.0f), "one unit of the three", 1e-4f);
    expectNear(facingOf(node), GLKVector3Make(0, 0, 1), "faces the target", 1e-4f);
    node->update(0.1f);
    node->update(0.1f);
    node->update(0.1f);
    expectNear(node->getPosition(), GLKVector3Make(5.05f, 0, 8.0f), "never past the target", 1e-4f);
}

// The heading of half a turn takes the facing (1, 0, 0) to (-1, 0, 0). The targets are tried one
// after another from wherever the last step ended, so the path changes direction while the
// expected facing stays the same.
TEST_F(CharacterNode, KeeperKeepsItsHeadingOnAnyPath) {
    GameAppCharacterNode *node = figure();
    node->setFacing(GLKVector3Make(1, 0, 0));
    node->setKeeper(true);
    node->setHeadingAngle(-kPi);
    const GLKVector3 targets[] = {{{10, 0, 0}}, {{10, 0, 10}}, {{-5, 0, 3}}, {{-5, 0, -20}}};
    for (const GLKVector3 &t : targets) {
        node->moveTo(t);
        node->update(0.1f);
        expectNear(facingOf(node), GLKVector3Make(-1, 0, 0), "half turned", 1e-4f);
    }
}

TEST_F(CharacterNode, FirstCharacterIsControlledAndADasherStaysControlled) {
    GameAppCharacterNode *first = figure();
    GameAppCharacterNode *second = figure(GLKVector3Make(10, 0, 0));
    // This has to be asked before GetControlled, because that call itself takes the first
    // character when none is controlled, and taking it makes the figure transparent.
    EXPECT_FALSE(first->isTransparent());
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), first) << "asked for, the first character is taken";
    EXPECT_TRUE(first->isTransparent());
    EXPECT_TRUE(first->isControlled());
    EXPECT_FALSE(second->isControlled());

    second->clickBegin(nullptr, GLKVector3Make(0, 0, 0));
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), second);
    EXPECT_FALSE(first->isTransparent());
    EXPECT_TRUE(second->isTransparent());

    second->setDash(true);
    // The update lets the requested dash begin before the other figure is clicked; the running
    // dash is what makes the click leave control where it is.
    second->update(0.01f);
    first->clickBegin(nullptr, GLKVector3Make(0, 0, 0));
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), second) << "a dashing character stays controlled";
    EXPECT_FALSE(second->isTransparent()) << "but leaves the translucent pass";

    std::vector<GameAppCharacterNode *> all;
    GameAppCharacterNode::GetCharacters(all);
    EXPECT_EQ(all, (std::vector<GameAppCharacterNode *>{first, second})) << "in creation order";
    forget(second);
    delete second;
    // From here on the pointer names a deleted figure: it can be looked up in the register, but
    // not used as a node.
    EXPECT_FALSE(GameAppCharacterNode::IsRegistered(second));
    EXPECT_EQ(GameAppCharacterNode::GetControlled(), first) << "a gone character hands over to the first";
}

TEST_F(CharacterNode, RecordWritesAndReadsBack) {
    auto *node = GLES2Object::create<GameAppCharacterNode>(modelPath("football_player_02.dae").c_str(), 2,
                                                           GLKVector3Make(12, 0, -7), GLKVector3Make(3.5f, 100, 3.5f),
                                                           10.1f);
    _world->addNode(node);
    run(_world.get(), 1);
    EXPECT_GT(node->getScale(), 1.0f) << "the fitted scale plus one";
    node->setRotation(GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 1, 0));
    std::string record;
    node->archive(record);
    ASSERT_EQ(record.size(), 106u) << "84 bytes and the 22 letters of the name";
    EXPECT_EQ(record.substr(0, 4), "char");
    // The three words after the tag are the length of the whole record, of its fixed part and of
    // the name: 84 + 22 = 106, with the name starting at byte 84.
    EXPECT_EQ(LayoutBytes::getWord(record, 4), 106u);
    EXPECT_EQ(LayoutBytes::getWord(record, 8), 84u);
    EXPECT_EQ(LayoutBytes::getWord(record, 12), 22u);
    EXPECT_EQ(record.substr(84), "football_player_02.dae");

    auto *copy = GLES2Object::create<GameAppCharacterNode>(bytes(record), (int64_t)record.size());
    _world->addNode(copy);
    run(_world.get(), 1);
    ASSERT_TRUE(inWorld(copy));
    EXPECT_EQ(copy->getModelPath(), node->getModelPath());
    EXPECT_NEAR(copy->getScale(), node->getScale(), 1e-5f);
    EXPECT_NEAR(copy->getMass(), 10.1f, 1e-5f);
    expectNear(copy->getFitSize(), GLKVector3Make(3.5f, 100, 3.5f), "fit size");
    std::string again;
    copy->archive(again);
    EXPECT_EQ(again.substr(84), record.substr(84));
    // Bytes 16 to 31 are four floats, the three of the fit size and then the mass.
    EXPECT_EQ(again.substr(16, 16), record.substr(16, 16)) << "fit size and mass";
}

TEST_F(CharacterNode, BrokenRecordsAreRefused) {
    auto *source = keep(GLES2Object::create<GameAppCharacterNode>(
        modelPath("football_player_02.dae").c_str(), 2, GLKVector3Make(1, 0, 2), GLKVector3Make(3.5f, 100, 3.5f),
        10.1f));
    std::string good;
    source->archive(good);
    // Puts another name behind the fixed part and corrects both lengths, so that the name is the
    // only thing wrong. For "../x.dae", 8 letters, byte 12 gets 8 and byte 4 gets 92.
    auto withName = [&](const std::string &name) {
        std::string r = good.substr(0, 84) + name;
        LayoutBytes::setWord(r, 4, (uint32_t)r.size());
        LayoutBytes::setWord(r, 12, (uint32_t)name.size());
        return r;
    };
    // One byte short of the fixed part, so the record cannot even hold its own header.
    std::string shortRecord = good.substr(0, 83);
    std::string wrongTag = good;
    wrongTag[3] = 'z';
    std::string pastEnd = good;
    // Claims 23 letters where 22 follow, one byte beyond the end, while the whole length at byte 4
    // still says 106.
    LayoutBytes::setWord(pastEnd, 12, 23);
    std::string climbing = withName("../x.dae");
    std::string missing = withName("no_such_player.dae");
    std::string infinite = good;
    // 0x7f800000 is positive infinity as a 32-bit float.
    LayoutBytes::setWord(infinite, 36, 0x7f800000u);
    std::string wide = good;
    LayoutBytes::setWord(wide, 16, 0x47c35000u); // fitted 100000 wide
    struct Case {
        const char *name;
        const std::string *record;
        // Whether the node leaves the world by itself after the failed read. Only the missing
        // model does that; in the other cases the node stays and the loop takes it out.
        bool removed;
    } cases[] = {
        {"83 bytes", &shortRecord, false}, {"tag chaz", &wrongTag, false},   {"name past the end", &pastEnd, false},
        {"../x.dae", &climbing, false},    {"infinite y", &infinite, false}, {"missing model", &missing, true},
        {"fitted wider than the world", &wide, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made without a record and put into the world first, since a removal after the failed
        // read can only be seen on a node that is in one.
        auto *node = GLES2Object::create<GameAppCharacterNode>(nullptr, 0);
        ASSERT_TRUE(_world->addNodeNow(node));
        LogCapture::Start();
        EXPECT_FALSE(node->unarchive(bytes(*c.record), (int64_t)c.record->size()));
        LogCapture::Stop();
        EXPECT_TRUE(node->getModelPath().empty()) << "nothing taken";
        run(_world.get(), 1);
        EXPECT_EQ(inWorld(node), !c.removed);
        if (!c.removed) {
            _world->removeNode(node);
            run(_world.get(), 1);
        }
    }
    // The same record that takes a node out of the world above; with no world the read just fails
    // and the node is still there for its owner to delete.
    auto *outside = keep(GLES2Object::create<GameAppCharacterNode>(nullptr, 0));
    EXPECT_FALSE(outside->unarchive(bytes(missing), (int64_t)missing.size())) << "outside a world its maker deletes it";
}

TEST_F(CharacterNode, BumpsSoundOncePerBodyWithinHalfASecond) {
    GameAppCharacterNode *node = figure();
    node->setContactRecording(true);
    auto *block = keep(GLES2Object::create<GameAppBlockNode>(0, GLKVector3Make(0, 0, 0), 0.1f));
    auto *structure = keep(GLES2Object::create<GameAppStructureNode>(nullptr, 0));
    GameAppCharacterNode *other = figure();
    // The expected sounds are running totals. The block is silent at 100.3, 0.3 s after its first
    // sound, and sounds again at 100.9. The structure sounds at 101.0, only 0.1 s after the block,
    // because the time is kept for each body; another character adds nothing.
    struct Step {
        double time;
        BPNode *body;
        int sounds;
    } steps[] = {
        {100.0, block, 1},     {100.3, block, 1}, {100.9, block, 2},
        {101.0, structure, 3}, {101.1, other, 3}, {101.2, structure, 3},
    };
    for (const Step &s : steps) {
        Platform::SetMediaTime(s.time);
        node->recordContact(s.body);
        EXPECT_EQ(countOf(sounds(), GameAppSound::kContact), s.sounds) << "at " << s.time;
    }
    EXPECT_EQ((int)sounds().size(), 3) << "only the contact sound";
}

TEST_F(CharacterNode, BodiesKeepTheirFrictionAndRestitutionInTheWorld) {
    auto *node = GLES2Object::create<GameAppCharacterNode>(modelPath("football_player_02.dae").c_str(), 2,
                                                           GLKVector3Make(30, 0, 30), GLKVector3Make(3.5f, 100, 3.5f),
                                                           10.1f);
    GameAppFootballPlayerNode *defender = GameAppFootballPlayerNode::CreatePlayer(0, 1, 0);
    GameAppFootballPlayerNode *forward = GameAppFootballPlayerNode::CreatePlayer(1, 2, 0);
    GameAppFootballNode *ball = GameAppFootballNode::CreateBall();
    ASSERT_NE(ball, nullptr);
    for (GLES2Node *n : std::vector<GLES2Node *>{node, defender, forward, ball}) {
        _world->addNode(n);
    }
    run(_world.get(), 3);
    struct Case {
        const char *name;
        BPNode *node;
        float friction;
        float restitution;
    } cases[] = {
        {"character", node, 0.1f, 1.0f},
        {"defender", defender, 1.0f, 0.25f},
        {"forward", forward, 1.0f, 1.0f},
        {"ball", ball, 0.5f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        btRigidBody *body = bodyOf(c.node);
        ASSERT_NE(body, nullptr);
        // Checked before the values, so that they are read from a body that has joined the world
        // and not from one still waiting to.
        ASSERT_NE(c.node->getBPObject()->getJoinedWorld(), nullptr) << "in the world";
        EXPECT_FLOAT_EQ(body->getFriction(), c.friction);
        EXPECT_FLOAT_EQ(body->getRestitution(), c.restitution);
    }
}

// The controlled figure's marker, seen straight down: one picture each for
// standing, walking and dashing, side by side in one PNG.
TEST_F(CharacterNode, MarkerTellsStandingWalkingAndDashingApart) {
    // The view below spans 10 units, so one unit covers 4.8 of the 48 pixels.
    constexpr int kSize = 48;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    GameAppCharacterNode *node = figure(GLKVector3Make(0, 5, 0));
    GameAppCharacterNode::SetControlled(node);
    GLES2 *gl = GLES2::getInstance();
    auto draw = [&](GameAppCharacterNode *who) {
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId())));
        gl->ortho(-5, 5, -5, 5, -20, 20);
        // The eye looks straight down, so the y axis lies along the view and cannot serve as up;
        // with -z as up, the smallest z is at the top of the picture.
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1));
        gl->loadIdentity(GLES2::MatrixModel);
        who->drawMarker(_renderer.get());
        std::vector<std::vector<uint8_t>> pixels;
        // OpenGL counts rows from the bottom; going from the last row down stores the top row
        // first, the order the PNG needs.
        for (int y = kSize - 1; y >= 0; y--) {
            for (int x = 0; x < kSize; x++) {
                pixels.push_back(target.pixel(x, y));
            }
        }
        return pixels;
    };
    auto lit = [](const std::vector<std::vector<uint8_t>> &pixels) {
        int n = 0;
        // The threshold is on the sum of the three channels, so (30, 20, 11) counts as lit with
        // 61. The checks below want more than 48 * 48 / 4 = 576 of the 2304 pixels.
        for (const auto &p : pixels) {
            n += p[0] + p[1] + p[2] > 60 ? 1 : 0;
        }
        return n;
    };
    std::vector<std::vector<uint8_t>> standing = draw(node);
    // No update follows: the input alone must change the marker.
    node->setMoveInput(1, 0);
    std::vector<std::vector<uint8_t>> walking = draw(node);
    node->setMoveInput(0, 0);
    node->setDash(true);
    // An update of zero length starts the dash without moving the figure from under the fixed
    // view.
    node->update(0.0f);
    std::vector<std::vector<uint8_t>> dashing = draw(node);
    EXPECT_GT(lit(standing), kSize * kSize / 4) << "a disc under the figure";
    EXPECT_GT(lit(walking), kSize * kSize / 4);
    EXPECT_GT(lit(dashing), kSize * kSize / 4);
    EXPECT_NE(standing, walking);
    EXPECT_NE(walking, dashing);
    EXPECT_NE(standing, dashing);
    // Its textures deleted, the marker loads them again.
    for (const char *name : {"character_marker_00.png", "character_marker_01.png", "character_marker_02.png"}) {
        std::string path;
        GameAppResourseManager::getTextureFilePath(name, path);
        CGLESTextureManager::DeleteNameTexture(path.c_str());
    }
    // The clock has not moved, so the figure is still dashing and the reloaded textures must give
    // exactly the same pixels.
    EXPECT_EQ(dashing, draw(node));

    std::string rgba;
    // Joins the pictures row by row: row y of standing, then of walking, then of dashing, 4 bytes
    // a pixel. That makes an image 144 wide and 48 high.
    for (int y = 0; y < kSize; y++) {
        for (const auto *picture : {&standing, &walking, &dashing}) {
            for (int x = 0; x < kSize; x++) {
                rgba.append(reinterpret_cast<const char *>((*picture)[y * kSize + x].data()), 4);
            }
        }
    }
    std::string png;
    PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), 3 * kSize,
                                kSize, 4, png);
    std::string path = std::string(TINPLATE_TEST_OUTPUT) + "character_markers.png";
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
}

// The section keeps the figures the player put in the layout (a match's
// players and other characters are not written); a section of another kind
// makes nothing.
TEST_F(CharacterNode, OnlyPlacedFiguresAreWrittenAndAForeignSectionMakesNothing) {
    figure();
    std::string out;
    // Writing nothing still counts as success, so a caller cannot take an empty result for a
    // failure.
    EXPECT_TRUE(GameAppCharacterNode::ArchiveCharacters(_world.get(), out));
    EXPECT_TRUE(out.empty());
    const std::string section = "Chrs and anything else";
    EXPECT_EQ(GameAppCharacterNode::UnarchiveCharacters(_world.get(), bytes(section), (int64_t)section.size()), 0);
    std::vector<GameAppCharacterNode *> all;
    GameAppCharacterNode::GetCharacters(all);
    // Only the figure made at the start is registered, so the foreign section left no half-made
    // character behind.
    EXPECT_EQ(all.size(), 1u);
}

} // namespace

} // namespace character_node_gl_test
