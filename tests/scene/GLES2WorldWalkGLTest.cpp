// A drawing walk over many nodes shows each node as the node drawn by itself
// shows it: in its own material (or none), where it stands now.
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/PngImageUtil.h"
#include "geometry/CGLESGeometry.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2World.h"
#include "support/GLTestFixture.h"
#include "scene/SceneDrawTestUtil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Four rows of four boxes over the square (-1, -1)-(1, 1).
constexpr int kWalkCells = 4;
constexpr int kWalkCellPixels = 16;
constexpr int kWalkSize = kWalkCells * kWalkCellPixels;

// Red and Green differ from no material in their colour alone; Glowing also in
// what the default program takes from the material (a blue emission).
enum class WalkPaint { None, Red, Green, Glowing };

class GLES2WorldWalkGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        _world.initialize();
        for (int row = 0; row < kWalkCells; ++row) {
            for (int column = 0; column < kWalkCells; ++column) {
                auto *node = new GLES2GeometryNode(0, 1, false, 7, cellCentre(column, row),
                                                   GLKVector3Make(0.25f, 0.25f, 0.25f), GLKVector3Make(1, 1, 1),
                                                   GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
                node->setFrustumCullingDisabled(true);
                _world.addNode(node);
                _boxes.push_back(node);
            }
        }
        _world.update(nullptr, 0.016f);
        ASSERT_NE(_boxes.front()->getVertexBuffer(), nullptr);
        beginFlatDrawing(true);
        // A dim lamp that lights the faces seen here: a white box stays grey,
        // so that a glow shows on it too.
        GLES2 *gl = GLES2::getInstance();
        GLES2LightParameters light{};
        GLES2LightNode::getDefaultLightParameters(light);
        for (int i = 0; i < 3; ++i) light._diffuse[i] = 0.25f;
        const float position[4] = {-1.0f, 1.0f, -4.0f, 1.0f};
        memcpy(light._position, position, sizeof position);
        gl->setLight(0, light);
        gl->setLightCount(1);
        gl->setEnableMaterialEmission(true);
    }

    void TearDown() override {
        _world.deleteRootNode();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    static GLKVector3 cellCentre(int column, int row) {
        const float step = 2.0f / kWalkCells;
        return GLKVector3Make(-1.0f + step * (column + 0.5f), -1.0f + step * (row + 0.5f), 0.0f);
    }

    static std::vector<uint8_t> centrePixel(const GLTestTarget &target, int column, int row) {
        return target.pixel(column * kWalkCellPixels + kWalkCellPixels / 2, row * kWalkCellPixels + kWalkCellPixels / 2);
    }

    static void clearTarget() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static void paint(GLES2Node *node, WalkPaint paint) {
        switch (paint) {
        case WalkPaint::None: node->removeMaterial(); break;
        case WalkPaint::Red: node->setColor(1, 0, 0, 1); break;
        case WalkPaint::Green: node->setColor(0, 1, 0, 1); break;
        case WalkPaint::Glowing: {
            GLES2MaterialParameters record = GLES2NodeMaterial(1, 0, 0, 1).getMaterialRecord();
            record._emission[2] = 0.8f;
            record._emission[3] = 1.0f;
            node->setMaterial(new GLES2NodeMaterial(record));
            break;
        }
        }
    }

    static bool near(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(a[i] - b[i]) > 3) return false;
        }
        return true;
    }

    static std::string text(const std::vector<uint8_t> &rgba) {
        return std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]);
    }

    // The picture of the bound target, top row first.
    static void writePicture(const char *name) {
        std::vector<uint8_t> pixels(kWalkSize * kWalkSize * 4);
        glReadPixels(0, 0, kWalkSize, kWalkSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<uint8_t> flipped(pixels.size());
        for (int y = 0; y < kWalkSize; ++y) {
            memcpy(&flipped[(kWalkSize - 1 - y) * kWalkSize * 4], &pixels[y * kWalkSize * 4], kWalkSize * 4);
        }
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
        PngImageUtil::WritePngFile(path.c_str(), flipped.data(), kWalkSize, kWalkSize, 4);
    }

    GLES2World _world;
    std::vector<GLES2GeometryNode *> _boxes; // row by row from the bottom
};

} // namespace

// Each row is drawn left to right in one walk: runs of one material, a node
// without one after a node with one and the other way round, a change at
// every node. Every box must look as it does drawn by itself, and the walk
// must leave the material it found.
TEST_F(GLES2WorldWalkGLTest, AWalkDrawsEveryNodeAsItIsDrawnByItself) {
    GLTestTarget target(kWalkSize, kWalkSize);
    ASSERT_TRUE(target.isComplete());
    GLES2 *gl = GLES2::getInstance();
    const WalkPaint rows[kWalkCells][kWalkCells] = {
        {WalkPaint::Glowing, WalkPaint::Glowing, WalkPaint::Glowing, WalkPaint::Glowing},
        {WalkPaint::Glowing, WalkPaint::None, WalkPaint::Glowing, WalkPaint::None},
        {WalkPaint::None, WalkPaint::Glowing, WalkPaint::Red, WalkPaint::None},
        {WalkPaint::Red, WalkPaint::Green, WalkPaint::Glowing, WalkPaint::Red},
    };
    for (int row = 0; row < kWalkCells; ++row) {
        for (int column = 0; column < kWalkCells; ++column) {
            paint(_boxes[row * kWalkCells + column], rows[row][column]);
        }
    }

    // Each box by itself, outside any walk.
    std::vector<std::vector<uint8_t>> alone;
    for (int row = 0; row < kWalkCells; ++row) {
        for (int column = 0; column < kWalkCells; ++column) {
            clearTarget();
            _boxes[row * kWalkCells + column]->drawGL(nullptr, GLKMatrix4Identity);
            alone.push_back(centrePixel(target, column, row));
        }
    }
    // The check means something only when the material changes the picture.
    ASSERT_FALSE(near(alone[2 * kWalkCells + 1], alone[2 * kWalkCells + 2])) << "the glow does not show";

    const GLES2MaterialParameters before = gl->getMaterial();
    clearTarget();
    {
        GLES2::DeferredUploads walk(gl);
        for (GLES2GeometryNode *box : _boxes) box->drawGL(nullptr, GLKMatrix4Identity);
    }
    writePicture("world_walk_materials.png");
    for (int row = 0; row < kWalkCells; ++row) {
        for (int column = 0; column < kWalkCells; ++column) {
            const std::vector<uint8_t> walked = centrePixel(target, column, row);
            const std::vector<uint8_t> &expected = alone[row * kWalkCells + column];
            EXPECT_TRUE(near(walked, expected))
                << "row " << row << " column " << column << ": " << text(walked) << " drawn alone " << text(expected);
        }
    }
    const GLES2MaterialParameters after = gl->getMaterial();
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "the walk left another material";

    // Anything drawn after the walk, without a material of its own, is drawn
    // in the material the walk found.
    paint(_boxes[0], WalkPaint::None);
    clearTarget();
    _boxes[0]->drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_TRUE(near(centrePixel(target, 0, 0), alone[1 * kWalkCells + 1])) << text(centrePixel(target, 0, 0));
}

// A box moved or turned between two frames of the world is drawn where it
// went and as it stands now, and no longer where it was.
TEST_F(GLES2WorldWalkGLTest, AMovedNodeIsDrawnInItsNewPlaceInTheNextFrame) {
    GLTestTarget target(kWalkSize, kWalkSize);
    ASSERT_TRUE(target.isComplete());
    for (size_t i = 1; i < _boxes.size(); ++i) _boxes[i]->setVisible(false);
    GLES2GeometryNode *box = _boxes.front();
    paint(box, WalkPaint::Red);
    const std::vector<uint8_t> black = {0, 0, 0, 255};

    // The box's face is 8 pixels wide; turned by a quarter of a right angle
    // about the view axis its corner reaches 5.7 pixels from its centre along
    // a row, beyond the unturned face's 4: the pixel 4.5 to the right shows it.
    struct Frame {
        int column, row;
        bool turned;
    } frames[] = {
        {0, 0, false},
        {2, 1, false},
        {2, 1, true},
        {3, 3, true},
        {3, 3, false},
    };
    int lastColumn = -1, lastRow = -1;
    for (const Frame &frame : frames) {
        box->setPosition(cellCentre(frame.column, frame.row));
        box->setRotation(frame.turned ? GLKQuaternionMakeWithAngleAndAxis(float(M_PI / 4), 0, 0, 1)
                                      : GLKQuaternionIdentity);
        _world.update(nullptr, 0.016f);
        clearTarget();
        _world.draw(nullptr, INT32_MIN, INT32_MAX, GLKMatrix4Identity);
        const std::vector<uint8_t> here = centrePixel(target, frame.column, frame.row);
        EXPECT_GT(here[0], 100) << "column " << frame.column << " row " << frame.row << ": " << text(here);
        const std::vector<uint8_t> corner =
            target.pixel(frame.column * kWalkCellPixels + kWalkCellPixels / 2 + 4, frame.row * kWalkCellPixels + kWalkCellPixels / 2);
        EXPECT_EQ(corner != black, frame.turned) << "column " << frame.column << " row " << frame.row << ": "
                                                 << text(corner) << (frame.turned ? " turned" : " not turned");
        if (lastColumn >= 0 && (lastColumn != frame.column || lastRow != frame.row)) {
            EXPECT_EQ(centrePixel(target, lastColumn, lastRow), black)
                << "still drawn at column " << lastColumn << " row " << lastRow;
        }
        lastColumn = frame.column;
        lastRow = frame.row;
    }
}
