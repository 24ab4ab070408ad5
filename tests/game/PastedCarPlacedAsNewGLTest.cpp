// A car pasted or imported goes where a new car of its kind added in the
// same state goes (behind the selected train, else on the selected piece),
// not back into the car it was copied from. It stays there after Undo and
// Redo, and after a save and a reopen.
#include "game/EditLayoutFixture.h"

#include "game/base/GameAppValues.h"
#include "game/document/GameAppClipboard.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayTrack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace pasted_car_placed_as_new_gl_test {

using namespace gamefacadetest;

namespace {

// Where a car stands, and whether on rails.
struct CarPlace {
    GLKVector3 position;
    bool onRails = false;
};

// How the selected car is put back in: copied and pasted, or exported to an
// item and the item imported.
enum class Route { kCopyPaste, kImport };

// Where the copied car stands: a locomotive added on a straight in a new
// layout (on the second of two straights), or the second car of a train of
// round_02.
enum class Scene { kStraight, kTwoStraights, kRound02 };

class PastedCarPlacedAsNew : public EditLayoutTest {
protected:
    void TearDown() override {
        GameAppClipboard::clear();
        EditLayoutTest::TearDown();
    }
    // A layout opened with its trains standing.
    void openStanding(const std::string &path) {
        renderer()->setSelectedNode(nullptr);
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false)) << path;
        renderer()->setRenderFlag(GLES2RenderFlag::kPhysics, false);
        settle();
    }
    // The scene built afresh, its car selected; that car's kind and model.
    void build(Scene scene, int *trainType, std::string *modelPath) {
        GameAppIF::gameValues().placementAngle = 0.0f;
        if (scene != Scene::kRound02) {
            ASSERT_NO_FATAL_FAILURE(newLayout());
            ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
            settle();
            if (scene == Scene::kTwoStraights) {
                ASSERT_TRUE(GameAppIF::appAddTrackItem(0));
                settle();
            }
            ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
            settle();
        } else {
            ASSERT_NO_FATAL_FAILURE(
                openStanding(Platform::ResourceFolder() + "/sample/sample_data/round_02.tpe"));
            GameAppIF::WorldLock lock;
            GameAppTrainNode *second = nullptr;
            for (GameAppTrainNode *car : worldCars()) {
                if (car->getCurrentTrack() != nullptr && car->isEndCoupled(0) && car->isEndCoupled(1)) {
                    second = car;
                    break;
                }
            }
            ASSERT_NE(second, nullptr) << "a car inside a train of round_02";
            renderer()->setSelectedNode(second);
        }
        settle();
        auto *car = dynamic_cast<GameAppTrainNode *>(GameAppIF::appGetSelectedNode());
        ASSERT_NE(car, nullptr) << "the car is selected";
        *trainType = car->getTrainType();
        *modelPath = car->getModelPath();
    }
    // The first piece of the layout, not the one under the selected car,
    // removed; the car selected again.
    void removeFirstPiece() {
        GLES2Node *car = GameAppIF::appGetSelectedNode();
        {
            GameAppIF::WorldLock lock;
            auto *selected = dynamic_cast<GameAppTrainNode *>(car);
            ASSERT_NE(selected, nullptr);
            GameAppTrackNode *first = nullptr;
            for (GLES2Node *child : world()->getRootNode()->getChildren()) {
                first = dynamic_cast<GameAppTrackNode *>(child);
                if (first != nullptr) break;
            }
            ASSERT_NE(first, nullptr);
            ASSERT_NE(static_cast<BPRailwayTrack *>(first), selected->getCurrentTrack()) << "the car's own piece";
            renderer()->setSelectedNode(first);
        }
        ASSERT_TRUE(GameAppIF::appRemoveSelectedItem());
        settle();
        renderer()->setSelectedNode(car);
        settle();
    }
    // A new car of the kind added as the Train tab adds it: where it stands.
    static void addCarOfKind(int trainType, const std::string &modelPath) {
        if (trainType == 1) {
            ASSERT_TRUE(GameAppIF::appAddTrainItem(0));
        } else if (trainType == 4) {
            ASSERT_TRUE(GameAppIF::appAddTrainItem(1));
        } else {
            ASSERT_TRUE(GameAppIF::appAddModelItem(2, modelPath.c_str()));
        }
    }
    static std::vector<CarPlace> carPlaces() {
        GameAppIF::WorldLock lock;
        std::vector<CarPlace> places;
        for (GameAppTrainNode *car : worldCars()) {
            places.push_back({car->getPosition(), car->getCurrentTrack() != nullptr});
        }
        return places;
    }
    static CarPlace selectedCarPlace() {
        GameAppIF::WorldLock lock;
        auto *car = dynamic_cast<GameAppTrainNode *>(GameAppIF::appGetSelectedNode());
        EXPECT_NE(car, nullptr) << "the new car is selected";
        if (car == nullptr) return {GLKVector3Make(FLT_MAX, FLT_MAX, FLT_MAX), false};
        return {car->getPosition(), car->getCurrentTrack() != nullptr};
    }
    // Every car stands as one of `expected` does (on or off rails, within
    // 1e-2), as many of them, and no two cars stand within a car's width of
    // each other.
    static void expectCarsAsExpected(const std::vector<CarPlace> &expected, const std::string &when) {
        const std::vector<CarPlace> places = carPlaces();
        ASSERT_EQ(places.size(), expected.size()) << when << ": as many cars";
        for (size_t i = 0; i < places.size(); i++) {
            for (size_t k = i + 1; k < places.size(); k++) {
                EXPECT_GT(GLKVector3Distance(places[i].position, places[k].position), 1.0f)
                    << when << ": two cars stand in one another at " << text(places[i].position);
            }
        }
        for (const CarPlace &place : places) {
            const CarPlace *nearest = nullptr;
            for (const CarPlace &other : expected) {
                if (nearest == nullptr || GLKVector3Distance(place.position, other.position) <
                                              GLKVector3Distance(place.position, nearest->position)) {
                    nearest = &other;
                }
            }
            EXPECT_LT(GLKVector3Distance(place.position, nearest->position), 1e-2f)
                << when << ": a car stands at " << text(place.position) << ", the nearest expected at "
                << text(nearest->position);
            EXPECT_EQ(place.onRails, nearest->onRails) << when << ": the car at " << text(place.position);
        }
    }
    // Undo then Redo of the last edit.
    void undoRedo() {
        ASSERT_TRUE(GameAppIF::appUndo());
        settle();
        ASSERT_TRUE(GameAppIF::appRedo());
        settle();
    }
    // Save As and a reopen.
    void saveAndReopen() {
        const std::string path = _scratch / "car_put_in.tpe";
        ASSERT_NO_FATAL_FAILURE(saveAs(path));
        ASSERT_NO_FATAL_FAILURE(openStanding(path));
    }
    ScratchFolder _scratch;
};

} // namespace

// Each scene is built twice: once a new car of the copied car's kind is
// added, once the copied car is pasted or imported; the two land alike.
TEST_F(PastedCarPlacedAsNew, StandsWhereANewCarOfItsKindWould) {
    const struct {
        const char *name;
        Scene scene;
        Route route;
    } cases[] = {
        {"Copy, Paste of a locomotive on a straight", Scene::kStraight, Route::kCopyPaste},
        {"Copy, Paste of a car in a train of round_02", Scene::kRound02, Route::kCopyPaste},
        {"Export Item, Import Item of a locomotive on a straight", Scene::kStraight, Route::kImport},
        // The piece before the car's own goes between Copy and Paste.
        {"Copy, Remove the first piece, Paste", Scene::kTwoStraights, Route::kCopyPaste},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cars with a new car of the copied car's kind added, then after
        // Undo and Redo, then saved and reopened.
        std::vector<CarPlace> added[3];
        int trainType = 0;
        std::string modelPath;
        ASSERT_NO_FATAL_FAILURE(build(c.scene, &trainType, &modelPath));
        const size_t carCount = carPlaces().size();
        if (c.scene == Scene::kTwoStraights) {
            ASSERT_NO_FATAL_FAILURE(removeFirstPiece());
        }
        ASSERT_NO_FATAL_FAILURE(addCarOfKind(trainType, modelPath));
        settle();
        ASSERT_TRUE(selectedCarPlace().onRails) << "a new car of the kind goes on the rails";
        added[0] = carPlaces();
        ASSERT_EQ(added[0].size(), carCount + 1);
        ASSERT_NO_FATAL_FAILURE(undoRedo());
        added[1] = carPlaces();
        ASSERT_NO_FATAL_FAILURE(saveAndReopen());
        added[2] = carPlaces();

        ASSERT_NO_FATAL_FAILURE(build(c.scene, &trainType, &modelPath));
        std::string item;
        if (c.route == Route::kCopyPaste) {
            ASSERT_TRUE(GameAppIF::appCopy());
            settle();
            if (c.scene == Scene::kTwoStraights) {
                ASSERT_NO_FATAL_FAILURE(removeFirstPiece());
            }
            ASSERT_TRUE(GameAppIF::appPaste());
        } else {
            ASSERT_TRUE(GameAppIF::appExportSelectedItem(item));
            settle();
            GLES2Node *node = nullptr;
            ASSERT_TRUE(GameAppIF::appImportItem(item, &node));
        }
        settle();
        EXPECT_TRUE(selectedCarPlace().onRails) << "the car put in is on the rails";
        ASSERT_NO_FATAL_FAILURE(expectCarsAsExpected(added[0], "put in"));
        ASSERT_NO_FATAL_FAILURE(undoRedo());
        ASSERT_NO_FATAL_FAILURE(expectCarsAsExpected(added[1], "Undo, Redo"));
        ASSERT_NO_FATAL_FAILURE(saveAndReopen());
        ASSERT_NO_FATAL_FAILURE(expectCarsAsExpected(added[2], "saved and reopened"));
    }
}

} // namespace pasted_car_placed_as_new_gl_test
