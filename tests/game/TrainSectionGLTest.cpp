// The trains section and the "tran" item record: what a layout keeps of its
// cars, read back coupled on the same tracks, and refused when broken.
#include "game/GameTrainTestUtil.h"

#include "game/document/GameAppDocument.h"
#include "game/track/GameAppTrackNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// Reads four bytes, highest first: 00 00 00 34 gives 52. The cast to uint8_t matters where char is
// signed, since a byte such as FF would otherwise fill the upper bits with ones. The caller must
// make sure that four bytes exist at the offset.
uint32_t word(const std::string &bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value = (value << 8) | (uint8_t)bytes[offset + i];
    return value;
}

// The inverse of word(): the shifts are 24, 16, 8 and 0. It overwrites in place and never grows
// the string, so the offset must lie at least four bytes before the end.
void setWord(std::string &bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[offset + i] = (char)(uint8_t)(value >> (24 - 8 * i));
}

} // namespace

// Offers two sources of bytes: write() saves the cars of the world, while record() and section()
// build the same layout by hand so that a test can break one word. read() adds cars to those
// already in the world, so tests call deleteCars() first when they compare the result.
class TrainSection : public GameTrainGLTest {
protected:
    // One frame runs before the piece is returned, so callers put cars on a piece that has been
    // through an update.
    GameAppTrackNode *piece(GLKVector3 a, GLKVector3 b) {
        GameAppTrackNode *track = GameAppTrackNode::createLineTrackNode(a, b);
        _world->addNode(track);
        run(1);
        return track;
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failure the caller still gets whatever was written.
    std::string write() {
        std::string bytes;
        EXPECT_TRUE(GameAppTrainNode::archiveTrains(_world.get(), bytes));
        return bytes;
    }
    // Reads from an exact-size copy, so that a read past the end is caught.
    bool read(const std::string &bytes, int64_t length = -1) {
        // A string keeps a terminator, and often spare room, behind its text, where a short
        // overrun would go unnoticed. The vector is made from exactly the given bytes.
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        // A negative length means all the bytes. A test can pass a smaller one to claim less than
        // the buffer holds.
        const int64_t n = length < 0 ? (int64_t)copy.size() : length;
        const bool ok = GameAppTrainNode::unarchiveTrains(_world.get(), copy.data(), n);
        return ok;
    }
    // Looks only at direct children of the root and keeps their order, on which tests rely when
    // they take entry 0 as the lead.
    std::vector<GameAppTrainNode *> cars() const {
        std::vector<GameAppTrainNode *> out;
        for (GLES2Node *child : _world->getRootNode()->getChildren()) {
            if (auto *car = dynamic_cast<GameAppTrainNode *>(child)) out.push_back(car);
        }
        return out;
    }
    // cars() returns its own list, so deleting nodes does not disturb the loop. Track pieces stay,
    // which lets a section be read back onto the same ones.
    void deleteCars() {
        for (GameAppTrainNode *car : cars()) _world->deleteNode(car);
    }
    // One car record written by hand around the given names.
    static std::string record(const std::string &model, const std::string &texture, int trackIndex = -1) {
        // A record is a 96-byte head followed by the model name and the texture name, without
        // terminators. Words not set below stay zero, among them the position at 32 to 40 and the
        // time at 76.
        std::string r(96, '\0');
        std::memcpy(&r[0], "tran", 4);
        // The total covers head and names: "toy_train_02.dae" has 16 characters, so with no
        // texture it is 96 + 16 = 112.
        setWord(r, 4, (uint32_t)(96 + model.size() + texture.size()));
        setWord(r, 8, 96);
        setWord(r, 12, (uint32_t)model.size());
        const float one = 1.0f, fit[3] = {100, 100, 2.5f};
        uint32_t bits;
        auto putFloat = [&](size_t at, float f) {
            // Floats are stored as their bit pattern in the same byte order as the integers;
            // memcpy gets the bits without breaking the aliasing rules.
            std::memcpy(&bits, &f, 4);
            setWord(r, at, bits);
        };
        for (int i = 0; i < 3; i++) putFloat(16 + 4 * i, fit[i]);
        // The mass, which the tests that compare records blank out at this offset.
        putFloat(28, 1.0f);
        // The rotation takes 44 to 56 as x, y, z, w. With the first three left at zero, a w of 1
        // means no turn.
        putFloat(56, one);
        putFloat(60, one);
        setWord(r, 64, 2);
        setWord(r, 68, 4);
        // The default -1 is stored as FFFFFFFF and stands for a car on no written piece.
        setWord(r, 72, (uint32_t)trackIndex);
        // Name offsets count from the start of the record, not of the section. An empty texture
        // gets the offset of the record's end and the length 0.
        setWord(r, 80, (uint32_t)(96 + model.size()));
        setWord(r, 84, (uint32_t)texture.size());
        putFloat(88, 8.0f);
        return r + model + texture;
    }
    // Joins a 52-byte head, the records and a table of 8-byte links. Two records of 112 bytes with
    // two links make 52 + 224 + 16 = 292. The number of links is not matched to the number of
    // records, so a test can leave the table out.
    static std::string section(const std::vector<std::string> &records, const std::vector<std::pair<int, int>> &links) {
        std::string items;
        for (const std::string &r : records) items += r;
        std::string out(52, '\0');
        std::memcpy(&out[0], "Tran", 4);
        setWord(out, 4, (uint32_t)(52 + items.size() + 8 * links.size()));
        setWord(out, 8, 52);
        setWord(out, 12, 52);
        setWord(out, 16, (uint32_t)items.size());
        // The record count stands in two words, here and at 32. A test that falsifies it has to
        // change both.
        setWord(out, 20, (uint32_t)records.size());
        setWord(out, 24, (uint32_t)(52 + items.size()));
        setWord(out, 28, (uint32_t)(8 * links.size()));
        setWord(out, 32, (uint32_t)records.size());
        out += items;
        // Each pair belongs to the car of the same index: first the index of the car behind it,
        // then of the car in front, with -1 for none. A lead with one wagon gives {1, -1} and {-1,
        // 0}.
        for (const auto &link : links) {
            std::string pair(8, '\0');
            setWord(pair, 0, (uint32_t)link.first);
            setWord(pair, 4, (uint32_t)link.second);
            out += pair;
        }
        return out;
    }
};

TEST_F(TrainSection, AWorldWithoutCarsWritesABareHead) {
    const std::string bytes = write();
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes.substr(0, 4), "Tran");
    EXPECT_EQ(word(bytes, 4), 52u);
    EXPECT_EQ(word(bytes, 16), 0u) << "items length";
    EXPECT_EQ(word(bytes, 20), 0u) << "N";
    EXPECT_EQ(word(bytes, 28), 0u) << "links length";
    // A head without records is a valid section: reading it succeeds and makes no car.
    EXPECT_TRUE(read(bytes));
    EXPECT_TRUE(cars().empty());
}

TEST_F(TrainSection, CoupledCarsReadBackOnTheSameTrack) {
    // This piece is made first and left empty, so a reader that ignored the track index and took
    // the first piece would fail the track check below.
    piece(GLKVector3Make(-50, 0, 20), GLKVector3Make(50, 0, 20));
    GameAppTrackNode *track = piece(GLKVector3Make(0, 0, 0), GLKVector3Make(100, 0, 0));
    GameAppTrainNode *loco = trainOn(1, track);
    GameAppTrainNode *wagon = trainBehind(4, loco);
    ASSERT_EQ(loco->getRearTrain(), wagon);
    // The times are taken now because the cars are deleted before the section is read back.
    float times[2] = {0, 0};
    ASSERT_TRUE(loco->getTrackPosition(nullptr, &times[0], nullptr));
    ASSERT_TRUE(wagon->getTrackPosition(nullptr, &times[1], nullptr));

    const std::string bytes = write();
    ASSERT_EQ(word(bytes, 20), 2u);
    const size_t links = word(bytes, 24);
    // Two cars at 8 bytes a pair give 16 bytes. The four words that follow are the lead's pair and
    // then the wagon's.
    ASSERT_EQ(word(bytes, 28), 16u);
    EXPECT_EQ((int32_t)word(bytes, links), 1);
    EXPECT_EQ((int32_t)word(bytes, links + 4), -1);
    EXPECT_EQ((int32_t)word(bytes, links + 8), -1);
    EXPECT_EQ((int32_t)word(bytes, links + 12), 0);

    deleteCars();
    ASSERT_TRUE(read(bytes));
    run(1);
    std::vector<GameAppTrainNode *> back = cars();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->getRearTrain(), back[1]);
    EXPECT_EQ(back[1]->getFrontTrain(), back[0]);
    for (int i = 0; i < 2; i++) {
        BPRailwayTrack *on = nullptr;
        float time = -1;
        ASSERT_TRUE(back[(size_t)i]->getTrackPosition(&on, &time, nullptr)) << i;
        EXPECT_EQ(on, track) << i;
        EXPECT_NEAR(time, times[i], 1e-5f) << i;
    }
}

TEST_F(TrainSection, RewritingChangesOnlyTheMassOnce) {
    GameAppTrackNode *track = piece(GLKVector3Make(0, 0, 0), GLKVector3Make(100, 0, 0));
    GameAppTrainNode *loco = trainOn(1, track);
    trainBehind(4, loco);
    std::string writes[3];
    writes[0] = write();
    // Each round reads what the previous one wrote, so writes[1] comes from cars read once and
    // writes[2] from cars read twice. Their equality shows that nothing drifts after the first
    // reading.
    for (int round = 1; round < 3; round++) {
        deleteCars();
        ASSERT_TRUE(read(writes[round - 1]));
        run(1);
        writes[round] = write();
    }
    EXPECT_EQ(writes[1], writes[2]);
    ASSERT_EQ(writes[0].size(), writes[1].size());
    // Copies are blanked so that the whole sections can be compared with only the mass left out.
    std::string massless[2] = {writes[0], writes[1]};
    // The records start right after the 52-byte head, and each one's own length word leads to the
    // next. One offset serves both copies, as a difference in lengths would fail the final
    // comparison.
    size_t at = 52;
    for (int car = 0; car < 2; car++) {
        float mass[2];
        for (int w = 0; w < 2; w++) {
            const uint32_t bits = word(massless[w], at + 28);
            std::memcpy(&mass[w], &bits, 4);
            setWord(massless[w], at + 28, 0);
        }
        EXPECT_FLOAT_EQ(mass[0], 10000.0f) << car;
        EXPECT_FLOAT_EQ(mass[1], 0.1f) << car;
        at += word(writes[0], at + 4);
    }
    EXPECT_EQ(massless[0], massless[1]);
}

TEST_F(TrainSection, BrokenSectionsAreRefusedWithoutReadingOutside) {
    const std::string good = record("toy_train_02.dae", "");
    struct Case {
        const char *name;
        std::string bytes;
        int64_t length;
        bool result;
        const char *log;
        size_t made;
    };
    std::vector<Case> cases;
    // The buffer is whole here; only the claimed length is one byte short of the 52-byte head.
    // This is refused without a log line, unlike a wrong tag.
    cases.push_back({"length 51", section({good}, {{-1, -1}}), 51, false, "", 0});
    // The log shows the tag as text and as a hexadecimal word: T, r, a, x are 54, 72, 61, 78. The
    // text is compared exactly, so its spelling must match what the reader prints.
    std::string trax = section({good}, {{-1, -1}});
    trax[3] = 'x';
    cases.push_back({"tag Trax", trax, -1, false,
                     "Error not supperted format : dataType=Trax\nError nut supperted format : dataType=54726178\n", 0});
    // A head length below 52 is reported with the same two lines, even though the tag itself is
    // right.
    std::string head51 = section({good}, {{-1, -1}});
    setWord(head51, 8, 51);
    cases.push_back({"head 51", head51, -1, false,
                     "Error not supperted format : dataType=Tran\nError nut supperted format : dataType=5472616e\n", 0});
    // One byte less than the record head. A bad record does not refuse the section: reading
    // returns true and simply makes no car.
    std::string total95 = section({good}, {});
    setWord(total95, 52 + 4, 95);
    cases.push_back({"record total 95", total95, -1, true, "", 0});
    // The record claims 4096 bytes where only 112 follow.
    std::string pastEnd = section({good}, {});
    setWord(pastEnd, 52 + 4, 4096);
    cases.push_back({"record past the end", pastEnd, -1, true, "", 0});
    // The links ask for the two cars to be coupled, but the table claims 4096 bytes where 16
    // exist. Both cars are still made, and the table is left unused, so neither may be coupled.
    std::string links = section({good, good}, {{1, -1}, {-1, 0}});
    setWord(links, 28, 4096);
    cases.push_back({"link table past the section", links, -1, true, "", 2});
    // The records present must bound the loop, not the count: two fit into the items, so two cars
    // are made.
    std::string huge = section({good, good}, {{-1, -1}, {-1, -1}});
    setWord(huge, 20, 0x7FFFFFFF);
    setWord(huge, 32, 0x7FFFFFFF);
    cases.push_back({"N 0x7FFFFFFF", huge, -1, true, "", 2});
    for (const Case &k : cases) {
        LogCapture::Start();
        EXPECT_EQ(read(k.bytes, k.length), k.result) << k.name;
        EXPECT_EQ(LogCapture::Stop(), k.log) << k.name;
        std::vector<GameAppTrainNode *> made = cars();
        EXPECT_EQ(made.size(), k.made) << k.name;
        for (GameAppTrainNode *car : made) EXPECT_FALSE(car->isCoupled()) << k.name;
        // Cars made from a broken section also have to get through two updates before they are
        // deleted.
        run(2);
        deleteCars();
    }
}

TEST_F(TrainSection, NamesOutsideTheTrainFolderAreNeverOpened) {
    // A model that a joined "../x.dae" would reach.
    _root.write("3dmodels/3dmodels_data/3dmodels_train/x.dae", ColladaFixtures::box(8, 3, 2.5f));
    struct Case {
        const char *name;
        std::string model;
        std::string texture;
    } cases[] = {
        {"parent", "../x.dae", ""},       {"folder", "a/b.dae", ""},         {"back slash", "a\\b.dae", ""},
        {"empty", "", ""},                {"300 bytes", std::string(300, 'x'), ""},
        {"texture past the record", "toy_train_02.dae", "smoke.png"},
    };
    // The first five names must cost the car its place in the world. The last case has a good
    // model name, and only its texture length is wrong: 4096 where "smoke.png" has 9 bytes. That
    // car lives on without a texture.
    for (const Case &k : cases) {
        std::string bytes = record(k.model, k.texture);
        const bool shortTexture = !k.texture.empty();
        if (shortTexture) setWord(bytes, 84, 4096);
        auto *car = GLES2Object::create<GameAppTrainNode>(reinterpret_cast<const uint8_t *>(bytes.data()),
                                                          (int64_t)bytes.size());
        // The car may be gone after the frames below, so its pointer is used only once live() has
        // confirmed that it still exists.
        HeldNode held(car);
        _world->addNode(car);
        run(2);
        EXPECT_EQ(held.live(), shortTexture) << k.name;
        if (held.live()) {
            EXPECT_EQ(car->getNodeTexture(), nullptr) << k.name;
            _world->deleteNode(car);
        }
    }
}

// A car item stands inside the world with numbers for its pose: a position
// outside or not a number refuses it, a zero or broken rotation is no turn.
TEST_F(TrainSection, CarItemsOutsideTheWorldAreRefusedAndBrokenTurnsAreNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        float position[3];
        float rotation[4];
        bool made;
    };
    // 3.4e38 is still a finite float, so a test for "not a number" or infinity alone would let it
    // through; the size of the value has to be checked. A bad rotation, by contrast, is replaced
    // and the car kept.
    const Case cases[] = {
        {"at the centre", {10, 0, 5}, {0, 0, 0, 1}, true},
        {"position not a number", {nan, 0, 0}, {0, 0, 0, 1}, false},
        {"position near the float range", {0, 0, 3.4e38f}, {0, 0, 0, 1}, false},
        {"position outside the world", {1e6f, 0, 0}, {0, 0, 0, 1}, false},
        {"zero rotation", {10, 0, 5}, {0, 0, 0, 0}, true},
        {"rotation not a number", {10, 0, 5}, {nan, 0, 0, 1}, true},
    };
    for (const Case &c : cases) {
        std::string item = record("toy_train_02.dae", "");
        uint32_t bits;
        for (int i = 0; i < 3; i++) {
            std::memcpy(&bits, &c.position[i], 4);
            setWord(item, 32 + 4 * i, bits);
        }
        for (int i = 0; i < 4; i++) {
            std::memcpy(&bits, &c.rotation[i], 4);
            setWord(item, 44 + 4 * i, bits);
        }
        // Made from no data and then filled by a direct call, so the result can be checked without
        // a world. The car never joins one, which is why the test itself owns it.
        std::unique_ptr<GameAppTrainNode> car(GLES2Object::create<GameAppTrainNode>(nullptr, 0));
        const bool made = car->unarchiveItem(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
        EXPECT_EQ(c.made, made) << c.name;
        if (made) {
            const GLKQuaternion q = car->getRotation();
            // The comparison is exact, because both the zero and the broken rotation must be
            // replaced by exactly 0, 0, 0, 1. A refused car's pose is not looked at.
            EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1) << c.name;
        }
    }
}

// A car item fitted wider than the world is refused with a line naming it.
TEST_F(TrainSection, CarItemsFittedWiderThanTheWorldAreRefused) {
    struct Case {
        const char *name;
        float fit[3];
        bool made;
    };
    // In the second case only one side is too long, so each side has to be within the limit, not
    // just their average or the smallest.
    const Case cases[] = {
        {"fitted as written", {100, 100, 2.5f}, true},
        {"fitted 100000 long", {1e5f, 100, 2.5f}, false},
        {"fitted near the float range", {3.4e38f, 3.4e38f, 3.4e38f}, false},
    };
    for (const Case &c : cases) {
        std::string item = record("toy_train_02.dae", "");
        for (int i = 0; i < 3; i++) {
            uint32_t bits;
            std::memcpy(&bits, &c.fit[i], 4);
            setWord(item, 16 + 4 * i, bits);
        }
        std::unique_ptr<GameAppTrainNode> car(GLES2Object::create<GameAppTrainNode>(nullptr, 0));
        LogCapture::Start();
        EXPECT_EQ(c.made, car->unarchiveItem(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size()))
            << c.name;
        // Both sides must agree: a car that was made leaves no such line in the log, and a refused
        // one does. The capture has to end after the call above, or its output would be missed.
        EXPECT_EQ(c.made, LogCapture::Stop().find("Error GameAppTrainNode::unarchiveItem car larger than the world\n") ==
                              std::string::npos)
            << c.name;
    }
}

// A car read off the track stands through its body at the pose it was read
// with but for a few last bits (a tipped car is stood up first): what one
// save writes, the next writes again.
TEST_F(TrainSection, ACarReachesAFixedPointAfterOneSave) {
    struct Case {
        const char *name;
        float position[3];
        float axis[3];
        float angle;
    };
    const Case cases[] = {
        {"turned about a slanted axis", {31.7f, 0.4f, -12.3f}, {0.3f, 0.8f, 0.2f}, 0.77f},
        {"turned about the vertical", {-5.1f, 0.0f, 7.9f}, {0, 1, 0}, 2.9f},
        {"tipped far from the centre", {-1234.5f, 3.3f, 987.6f}, {1.0f, 0.1f, -0.4f}, 1.3f},
    };
    // The item a car read from `item` and set up writes.
    auto throughACar = [this](const std::string &item) {
        auto *car = GLES2Object::create<GameAppTrainNode>(reinterpret_cast<const uint8_t *>(item.data()),
                                                          (int64_t)item.size());
        _world->addNode(car);
        // The frame takes the car through its body, so what is archived is the pose the body gives
        // back rather than the numbers just read.
        run(1);
        std::string written;
        EXPECT_TRUE(car->archiveItem(written));
        _world->deleteNode(car);
        return written;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string item = record("toy_train_02.dae", "");
        const GLKQuaternion q = GLKQuaternionMakeWithAngleAndAxis(c.angle, c.axis[0], c.axis[1], c.axis[2]);
        // In the order of the record, so that one loop fills the position at 32 to 40 and the
        // rotation at 44 to 56.
        const float pose[7] = {c.position[0], c.position[1], c.position[2], q.x, q.y, q.z, q.w};
        for (int i = 0; i < 7; i++) {
            uint32_t bits;
            std::memcpy(&bits, &pose[i], 4);
            setWord(item, 32 + 4 * i, bits);
        }
        const std::string first = throughACar(item);
        // The handwritten item is not compared, since the first pass may change last bits or stand
        // a tipped car up. Only the second pass must give back the same bytes.
        const std::string second = throughACar(first);
        EXPECT_EQ(first, second);
    }
}

TEST_F(TrainSection, ItemRecordRoundTrip) {
    // An empty piece comes first here too, so the car does not stand on the first piece made.
    piece(GLKVector3Make(0, 0, 20), GLKVector3Make(100, 0, 20));
    GameAppTrainNode *car = trainOn(4, piece(GLKVector3Make(0, 0, 0), GLKVector3Make(100, 0, 0)));
    std::string item;
    ASSERT_TRUE(GameAppDocument::ArchiveNodeItem(car, item));
    EXPECT_EQ(item.substr(0, 4), "tran");
    EXPECT_EQ(word(item, 4), item.size());
    // Everything behind the 96-byte head is the model name: there is no terminator, and this car
    // has no texture name.
    EXPECT_EQ(item.substr(96), "toy_train_02.dae");
    GLES2Node *node = nullptr;
    ASSERT_TRUE(GameAppDocument::UnarchiveNodeItem(item, &node));
    auto *copy = dynamic_cast<GameAppTrainNode *>(node);
    ASSERT_NE(copy, nullptr);
    _world->addNode(copy);
    run(1);
    EXPECT_EQ(copy->getTrainType(), 4);
    EXPECT_V3_NEAR(car->getPosition(), copy->getPosition(), 1e-4f);
    std::string again;
    ASSERT_TRUE(copy->archiveItem(again));
    // Only the mass differs: 10000 as made, 0.1 after reading.
    setWord(item, 28, 0);
    setWord(again, 28, 0);
    // Equal bytes also cover the track index at 72 and the time at 76, so the copy stands on the
    // same piece at the same time as the car it was taken from.
    EXPECT_EQ(item, again);
}
