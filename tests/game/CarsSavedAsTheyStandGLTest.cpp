// A layout with cars on its rails, run or edited under the cars, saved once:
// opened again it saves to the same bytes, every car where it stood.
#include "game/SampleLayoutFixture.h"

#include "core/CFileUtil.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayTrack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cars_saved_as_they_stand_gl_test {

using namespace gamefacadetest;
using sample_layouts_gl_test::samplePath;

namespace {

// Where a car stands, and whether on rails.
struct CarPlace {
    GLKVector3 position;
    bool onRails = false;
};

class CarsSavedAsTheyStand : public sample_layouts_gl_test::SampleLayoutTest {
protected:
    void SetUp() override {
        SampleLayoutTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        renderer()->setAutoRotate(false);
    }
    void TearDown() override {
        if (renderer() != nullptr) renderer()->setSelectedNode(nullptr);
        GLES2Node::deselectAll();
        for (const std::string &path : _saved) CFileUtil::RemoveFile(path.c_str());
        SampleLayoutTest::TearDown();
    }
    void frames(int count) {
        for (int i = 0; i < count; i++) frameAfter(0.05);
    }
    // Frames until no node waits for its set-up, no undo step is due and
    // the opened layout's frames have finished.
    void settle() {
        frames(4);
        for (int i = 0; i < 200 && (!GLES2Node::isPendingSetupListEmpty() || document()->isSnapshotDue() ||
                                    document()->isSettling());
             i++) {
            frames(1);
        }
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty() && !document()->isSnapshotDue() && !document()->isSettling())
            << "the frames never settled";
        frames(4);
    }
    // The layout opened in edit mode: its trains stand.
    void open(const std::string &path) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false)) << path;
        settle();
    }
    // The layout opened in play mode, its trains run a while and stopped,
    // then Edit.
    void openAndRun(const std::string &path) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(path.c_str(), false)) << path;
        settle();
        frames(40);
        GameAppIF::appSetTrainsActive(false);
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        settle();
    }
    // Saved under the test's own temporary name; the file's bytes.
    std::string save(const std::string &name) {
        const std::string path = Platform::TemporaryFolder() + name;
        _saved.push_back(path);
        EXPECT_TRUE(GameAppIF::appSaveDocument(path.c_str(), false));
        settle();
        std::string bytes;
        EXPECT_GT(CFileUtil::ReadFileToString(path.c_str(), bytes), 0) << path;
        return bytes;
    }
    // Undo or Redo, once its step has loaded.
    void stepHistory(bool redo) {
        const uint64_t loads = document()->getSnapshotLoadCount();
        ASSERT_TRUE(redo ? GameAppIF::appRedo() : GameAppIF::appUndo());
        for (int i = 0; i < 200 && document()->getSnapshotLoadCount() == loads; i++) frames(1);
        ASSERT_NE(document()->getSnapshotLoadCount(), loads) << (redo ? "Redo" : "Undo") << " never loaded";
        settle();
    }
    static std::vector<CarPlace> carPlaces() {
        GameAppIF::WorldLock lock;
        std::vector<CarPlace> places;
        for (GameAppTrainNode *car : worldCars()) places.push_back({car->getPosition(), car->getCurrentTrack() != nullptr});
        return places;
    }
    // The piece the first car on the rails stands on, selected.
    static GameAppTrackNode *selectPieceUnderACar() {
        GameAppIF::WorldLock lock;
        for (GameAppTrainNode *car : worldCars()) {
            if (auto *piece = dynamic_cast<GameAppTrackNode *>(car->getCurrentTrack())) {
                renderer()->setSelectedNode(piece);
                return piece;
            }
        }
        return nullptr;
    }
    std::vector<std::string> _saved;
};

} // namespace

// round_02's cars stand on its ring. They run a while, or the player turns
// the piece under a car (the ring turns with the cars on it) or removes it
// (the car leaves the rails), and maybe undoes and redoes that: the layout
// saved then is the one that saving it again after opening it gives, byte
// for byte, and every car stands where it stood when it was saved.
TEST_F(CarsSavedAsTheyStand, ALayoutWithCarsIsSavedAsItReadsBack) {
    enum class Edit { kNone, kRotate, kRemove };
    const struct {
        const char *name;
        bool run;     // the trains run a while first
        Edit edit;
        bool undoRedo; // then Undo and Redo
    } cases[] = {
        {"the trains ran a while", true, Edit::kNone, false},
        {"Rotate the ring under the cars", false, Edit::kRotate, false},
        {"Rotate the ring, Undo, Redo", false, Edit::kRotate, true},
        {"Remove the piece under a car", false, Edit::kRemove, false},
        {"Remove the piece, Undo, Redo", false, Edit::kRemove, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(samplePath("round_02")));
        const std::vector<CarPlace> opened = carPlaces();
        ASSERT_FALSE(opened.empty()) << "round_02's cars";
        if (c.run) {
            ASSERT_NO_FATAL_FAILURE(openAndRun(samplePath("round_02")));
        }
        if (c.edit != Edit::kNone) {
            ASSERT_NE(selectPieceUnderACar(), nullptr);
            // A turn of a line with a switch answers false though it turned.
            if (c.edit == Edit::kRotate) GameAppIF::appRotateSelectedItem();
            if (c.edit == Edit::kRemove) {
                ASSERT_TRUE(GameAppIF::appRemoveSelectedItem());
            }
            settle();
        }
        if (c.undoRedo) {
            ASSERT_NO_FATAL_FAILURE(stepHistory(false));
            ASSERT_NO_FATAL_FAILURE(stepHistory(true));
        }
        const std::vector<CarPlace> edited = carPlaces();
        ASSERT_EQ(edited.size(), opened.size());
        bool carsMoved = false;
        for (size_t i = 0; i < edited.size(); i++) {
            carsMoved |= !edited[i].onRails || GLKVector3Distance(edited[i].position, opened[i].position) > 1.0f;
        }
        EXPECT_TRUE(carsMoved) << "the cars ran or went with their rails";
        const std::string first = save("cars_saved_first.tpe");
        ASSERT_NO_FATAL_FAILURE(open(_saved.back()));
        const std::vector<CarPlace> reopened = carPlaces();
        const std::string second = save("cars_saved_second.tpe");
        EXPECT_FALSE(first.empty());
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at]) at++;
        EXPECT_TRUE(first == second) << "saved again to other bytes: " << first.size() << " and " << second.size()
                                     << ", the first difference at byte " << at;
        ASSERT_EQ(reopened.size(), edited.size()) << "as many cars";
        for (size_t i = 0; i < edited.size(); i++) {
            EXPECT_EQ(reopened[i].onRails, edited[i].onRails) << "car " << i;
            EXPECT_LT(GLKVector3Distance(reopened[i].position, edited[i].position), 1e-2f)
                << "car " << i << " stands where it stood";
        }
    }
}

} // namespace cars_saved_as_they_stand_gl_test
