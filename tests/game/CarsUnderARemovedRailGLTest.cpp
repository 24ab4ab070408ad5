// A sample layout in edit mode, seen from the top: the player clicks the
// front locomotive, adds a car behind it, clicks the piece under the cars
// and removes or cuts it. The cars of that piece stay where they stood,
// set down off the rails; the cars on the other pieces stay on them; and a
// save and a reopen give every car back where it was left.
#include "game/EditLayoutFixture.h"

#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cars_under_a_removed_piece_gl_test {

using namespace gamefacadetest;

namespace {

// Where a car stands, how long it is, and the piece it runs on (none off the rails).
struct CarPlace {
    GLKVector3 position;
    float length = 0.0f;
    BPRailwayTrack *track = nullptr;
};

float acrossTheGround(GLKVector3 a, GLKVector3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

class CarsUnderARemovedPiece : public EditLayoutTest {
protected:
    static std::vector<CarPlace> carPlaces() {
        GameAppIF::WorldLock lock;
        std::vector<CarPlace> places;
        for (GameAppTrainNode *car : worldCars()) {
            places.push_back({car->getPosition(), car->getCarLength(), car->getCurrentTrack()});
        }
        return places;
    }
    // The point of the piece farthest from every car, across the ground:
    // a click there takes the piece, not a car on it.
    static GLKVector3 pointClearOfCars(BPRailwayTrack *piece, const std::vector<CarPlace> &places) {
        GameAppIF::WorldLock lock;
        GLKVector3 best = piece->getWorldTimePosition(0.0f);
        float bestClearance = -1.0f;
        for (int i = 1; i < 20; i++) {
            const GLKVector3 p = piece->getWorldTimePosition(piece->getEndTime() * (float)i / 20.0f);
            float clearance = INFINITY;
            for (const CarPlace &car : places) clearance = std::min(clearance, acrossTheGround(p, car.position));
            if (clearance > bestClearance) {
                best = p;
                bestClearance = clearance;
            }
        }
        return best;
    }
};

} // namespace

TEST_F(CarsUnderARemovedPiece, TheCarsStayWhereTheyStoodThroughASaveAndAReopen) {
    const struct {
        const char *name;
        const char *sample;
        bool cut; // Cut (Ctrl+X), else Remove
    } cases[] = {
        {"round_02, Remove", "round_02", false},
        {"round_02, Cut", "round_02", true},
        {"bridge_01, Remove", "bridge_01", false},
        {"bridge_01, Cut", "bridge_01", true},
        {"round_01, Cut", "round_01", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openSample(c.sample));
        for (int i = 0; i < 4 && renderer()->getViewType() != GLES2ViewType::kTop; i++) {
            GameAppIF::appChangeView();
            settle();
        }
        ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kTop);
        renderer()->setSelectedNode(nullptr);

        // The front locomotive: the lead car of the first train.
        GLKVector3 front;
        {
            GameAppIF::WorldLock lock;
            const std::vector<GameAppTrainNode *> all = worldCars();
            ASSERT_FALSE(all.empty()) << "the sample's cars";
            auto *lead = dynamic_cast<GameAppTrainNode *>(all.front()->getLeadTrain());
            ASSERT_NE(lead, nullptr);
            ASSERT_NE(lead->getCurrentTrack(), nullptr) << "the front locomotive stands on the rails";
            front = lead->getPosition();
        }
        ASSERT_NO_FATAL_FAILURE(clickAt(front));
        auto *clicked = dynamic_cast<GameAppTrainNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(clicked, nullptr) << "the click took the locomotive";
        // Train > Car.
        ASSERT_TRUE(GameAppIF::appAddTrainItem(1));
        settle();

        const std::vector<CarPlace> stood = carPlaces();
        BPRailwayTrack *piece = nullptr;
        {
            GameAppIF::WorldLock lock;
            piece = clicked->getLeadTrain()->getCurrentTrack();
        }
        ASSERT_NE(piece, nullptr);
        size_t onPiece = 0;
        for (const CarPlace &car : stood) onPiece += car.track == piece ? 1 : 0;
        ASSERT_GE(onPiece, 2u) << "the locomotive and more cars stand on the piece";
        renderer()->setSelectedNode(nullptr);
        ASSERT_NO_FATAL_FAILURE(clickAt(pointClearOfCars(piece, stood)));
        ASSERT_EQ(GameAppIF::appGetSelectedNode(), piece) << "the click took the piece under the cars";
        ASSERT_TRUE(c.cut ? GameAppIF::appCut() : GameAppIF::appRemoveSelectedItem());
        settle();
        frames(20);

        // With the piece gone, or back after Undo (then every car is on the rails).
        const auto expectCarsWhereTheyStood = [&](const std::vector<CarPlace> &now, const std::string &when,
                                                  bool pieceBack = false) {
            ASSERT_EQ(now.size(), stood.size()) << when << ": as many cars";
            for (size_t i = 0; i < now.size(); i++) {
                const std::string car = when + ": car " + std::to_string(i) + " from " + text(stood[i].position);
                EXPECT_GT(acrossTheGround(now[i].position, GLKVector3Make(0, 0, 0)), 1.0f)
                    << car << " stands at the origin " << text(now[i].position);
                EXPECT_LT(acrossTheGround(now[i].position, stood[i].position), stood[i].length)
                    << car << " now stands at " << text(now[i].position);
                if (stood[i].track == piece && !pieceBack) {
                    EXPECT_EQ(now[i].track, nullptr) << car << " left the rails with its piece";
                    EXPECT_LT(now[i].position.y, stood[i].position.y)
                        << car << " is set down on the ground under its rails, not left above it at "
                        << text(now[i].position);
                } else {
                    EXPECT_NE(now[i].track, nullptr) << car << " stays on the rails";
                }
            }
        };
        const std::vector<CarPlace> left = carPlaces();
        ASSERT_NO_FATAL_FAILURE(expectCarsWhereTheyStood(left, "after the edit"));
        if (std::string(c.sample) == "round_02" && !c.cut) {
            // The gap in the front line and the cars by it, from above and in front.
            GLKVector3 middle = GLKVector3Make(0, 0, 0);
            for (const CarPlace &car : left) middle = GLKVector3Add(middle, car.position);
            middle = GLKVector3MultiplyScalar(middle, 1.0f / (float)left.size());
            middle.z = stood.front().position.z;
            renderer()->setSelectedNode(nullptr);
            GameAppIF::appChangeView();
            settle();
            const GLKVector3 offset = GLKVector3Make(0, 14, 22);
            writePictureLooking(GLKVector3Add(middle, offset), GLKVector3Normalize(GLKVector3Negate(offset)),
                                "round_02_cars_of_a_removed_rail");
        }

        // Off the rails a car reads back at the pose it was written with. (On
        // them the open lays each car behind its lead at the coupling
        // distance, and the car just added stands a little farther back.)
        const auto expectOffRailsCarsWhereLeft = [&](const std::vector<CarPlace> &now, const std::string &when) {
            for (size_t i = 0; i < now.size() && i < left.size(); i++) {
                if (left[i].track != nullptr) continue;
                EXPECT_LT(GLKVector3Distance(now[i].position, left[i].position), 1e-2f)
                    << when << ": car " << i << " reads back where it was left, at " << text(left[i].position)
                    << ", not at " << text(now[i].position);
            }
        };
        ASSERT_TRUE(GameAppIF::appUndo());
        settle();
        ASSERT_NO_FATAL_FAILURE(expectCarsWhereTheyStood(carPlaces(), "undone", true));
        ASSERT_TRUE(GameAppIF::appRedo());
        settle();
        ASSERT_NO_FATAL_FAILURE(expectCarsWhereTheyStood(carPlaces(), "redone"));
        expectOffRailsCarsWhereLeft(carPlaces(), "redone");

        ScratchFolder scratch;
        const std::string path = scratch / "cars.tpe";
        ASSERT_NO_FATAL_FAILURE(saveAs(path));
        ASSERT_NO_FATAL_FAILURE(reopen(path));
        frames(20);
        const std::vector<CarPlace> reopened = carPlaces();
        ASSERT_NO_FATAL_FAILURE(expectCarsWhereTheyStood(reopened, "reopened"));
        expectOffRailsCarsWhereLeft(reopened, "reopened");
    }
}

} // namespace cars_under_a_removed_piece_gl_test
