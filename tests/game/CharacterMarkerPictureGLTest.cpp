// The controlled figure's marker, by picture: a ring on the ground under its
// feet, with the ground showing around it, in play mode and in the editor.
#include "game/GameFacadeFixture.h"

#include "game/structures/GameAppCharacterNode.h"
#include "game/base/GameAppResourseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace character_marker_picture_gl_test {

using namespace gamefacadetest;

namespace {

class CharacterMarkerPicture : public PlayPictureTest {
protected:
    CharacterMarkerPicture() {
        _viewWidth = 640;
        _viewHeight = 360;
    }

    static std::string samplePath(const char *name) {
        return Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
    }

    // The largest difference in a colour channel over the 3 x 3 pixels around (x, y).
    int worstAround(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, GLKVector2 at) const {
        int worst = 0;
        for (int y = (int)at.y - 1; y <= (int)at.y + 1; y++) {
            for (int x = (int)at.x - 1; x <= (int)at.x + 1; x++) {
                if (x < 0 || y < 0 || x >= _viewWidth || y >= _viewHeight) continue;
                const size_t i = ((size_t)y * (size_t)_viewWidth + (size_t)x) * 4;
                for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)a[i + c] - (int)b[i + c]));
            }
        }
        return worst;
    }

    const uint8_t *pixelAt(const std::vector<uint8_t> &picture, GLKVector2 at) const {
        return &picture[((size_t)at.y * (size_t)_viewWidth + (size_t)at.x) * 4];
    }
};

struct MarkerCase {
    const char *name;
    bool editMode;
};

} // namespace

// The marker is a square texture whose corners are clear: around the ring
// the picture shows the ground as it is without the figure (neither a dark
// square nor the square's shadow), while the ring itself is drawn yellow.
TEST_F(CharacterMarkerPicture, TheGroundShowsAroundTheControlledFiguresRing) {
    startRenderer();
    const MarkerCase cases[] = {{"Play", false}, {"Edit", true}};
    // The sample is opened once, in play mode; the editor's case follows on
    // it after the play case's figure is gone.
    playPicture(samplePath("round_01"), "CharacterMarkerLayout");
    for (const MarkerCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.editMode) {
            ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
            settle();
        }
        // A figure on open ground in the lower middle of the view.
        const GLKVector3 foot = groundAt(GLKVector2Make(320.0f, 270.0f), 0.0f);
        std::string model;
        GameAppResourseManager::get3DModelFilePath("football_player_02.dae", model);
        auto *figure = GLES2Object::create<GameAppCharacterNode>(model.c_str(), 2, foot,
                                                                 GLKVector3Make(3.5f, 100.0f, 3.5f), 10.1f);
        {
            GameAppIF::WorldLock lock;
            world()->addNodeNow(figure);
            GameAppCharacterNode::SetControlled(figure);
        }
        // Updates that set the figure up; the picture is the frame drawn after them.
        for (int i = 0; i < 3; i++) frameAfter(0.0, i == 2);
        ASSERT_EQ(GameAppCharacterNode::GetControlled(), figure);
        const std::string name = std::string("CharacterMarker") + c.name;
        const std::vector<uint8_t> with = readTargetPicture(name);
        const GLKVector3 p = figure->getPosition();
        figure->setVisible(false);
        for (int i = 0; i < 3; i++) frameAfter(0.0, i == 2);
        const std::vector<uint8_t> without = readTargetPicture(name + "WithoutFigure");

        // The square's corners (it reaches 4 from the middle) lie outside the
        // ring; the fourth, far left, lies in the figure's own noon shadow.
        const float corners[3][2] = {{3.6f, -3.6f}, {-3.6f, 3.6f}, {3.6f, 3.6f}};
        for (const auto &corner : corners) {
            const GLKVector2 at = drawnAt(GLKVector3Make(p.x + corner[0], 0.1f, p.z + corner[1]));
            EXPECT_LE(worstAround(with, without, at), 24)
                << "the ground at the marker's corner (" << corner[0] << ", " << corner[1] << "), pixel (" << at.x
                << ", " << at.y << ")";
        }
        // The ring, 3.1 from the middle, beside the figure.
        const GLKVector2 ring = drawnAt(GLKVector3Make(p.x + 3.1f, 0.1f, p.z));
        const uint8_t *yellow = pixelAt(with, ring);
        EXPECT_GT((int)yellow[0], 150) << "ring pixel (" << ring.x << ", " << ring.y << ")";
        EXPECT_GT((int)yellow[1], 120);
        EXPECT_LT((int)yellow[2], (int)yellow[1] - 60);

        GameAppIF::WorldLock lock;
        world()->deleteNode(figure);
    }
}

} // namespace character_marker_picture_gl_test
