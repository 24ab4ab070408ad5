// The facade on a headless GL context: set up with the game's shaders from
// the resource folder, frames at pinned media-clock times into a test target,
// torn down at the end of every test (the document and its world stay, as
// they do for the process).
#pragma once

#include "core/CFileUtil.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "game/document/GameAppDocumentWriter.h"
#include "game/facade/GameAppIF.h"
#include "game/facade/GameAppIFRequest.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "core/PngImageUtil.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"
#include "support/GLTestFixture.h"
#include "game/FreshGameValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gamefacadetest {

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 160;

// The section of a layout's bytes with the tag (empty when it has none),
// found by walking the sections after the header.
inline std::string sectionOf(const std::string &layout, const char *tag) {
    size_t at = (size_t)GameAppDocument::kHeaderSize;
    while (at + 8 <= layout.size()) {
        const uint32_t length = (uint32_t)CMisc::GetBigEndianInt(layout.data() + at + 4);
        if (length < 8 || at + length > layout.size()) {
            break;
        }
        if (layout.compare(at, 4, tag) == 0) {
            return layout.substr(at, length);
        }
        at += length;
    }
    return std::string();
}

class GameFacadeTest : public GLTest {
protected:
    GameFacadeTest() { _setupShaders = false; }

    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        _time = 1000.0;
        Platform::SetMediaTime(_time);
        // The game's values (the next house model, the placement angle,
        // the next block and figure) start fresh with the fixture
        // (_freshValues), as in a new process; so do the process's random
        // numbers (a house's or block's turn, a block's colours, the
        // figures' kicks): from their first, seed 1.
        std::srand(1);
        ::srandom(1);
        GameAppResourseManager::setResourcePath(resourceRoot().c_str());
        _target = std::make_unique<GLTestTarget>(_viewWidth, _viewHeight);
        if (_setUpFacade) {
            GameAppIF::appSetupGL();
        }
    }

    void TearDown() override {
        GameAppIF::appSetEventCallback(nullptr);
        GameAppIF::appSetPause(false);
        GameAppIF::appTearDownGL();
        // The facade's world lives on with the process; the lights its layouts
        // made go, so that later tests in this program start without light 0.
        if (GameAppBPWorld *gameWorld = GameAppIF::getWorld()) {
            if (GLES2Node *root = gameWorld->getRootNode()) {
                root->removeAllLights();
            }
        }
        // A request left in the queue is dropped by the next set-up's first drain.
        GameAppIF::clearRequestQueue();
        if (GLES2 *gl = GLES2::getInstance()) {
            gl->setGLThread();
        }
        _target.reset();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
        Platform::ResetMediaTime();
        // Nothing the test made waits for its set-up in the next test.
        EXPECT_EQ(GLES2Node::getPendingSetupCount(), 0u) << "nodes left waiting for their set-up";
        GLTest::TearDown();
    }

    // The resource root the facade reads (shaders, models); a test may point
    // it elsewhere before SetUp.
    virtual std::string resourceRoot() { return Platform::ResourceFolder(); }

    // One update at the time, drawn into the target when asked.
    void frameAt(double time, bool draw = false) {
        _time = time;
        Platform::SetMediaTime(time);
        _target->bind();
        GameAppIF::appUpdateGL((float)_viewWidth, (float)_viewHeight);
        if (draw) {
            _target->bind();
            GameAppIF::appDrawGL();
        }
    }
    void frameAfter(double seconds, bool draw = false) { frameAt(_time + seconds, draw); }

    // Renderer set-up and the frames that start the clock and run the new document.
    void startRenderer() {
        GameAppIF::appSetupRenderer((float)_viewWidth, (float)_viewHeight);
        frameAfter(0.0);
        frameAfter(0.0);
    }

    // The target as a PNG under the test output folder (NAME, ".png" added
    // where it is missing), read back in one go as readTargetPicture does.
    void writePicture(const std::string &name) {
        const std::string png = ".png";
        const bool named = name.size() >= png.size() && name.compare(name.size() - png.size(), png.size(), png) == 0;
        readTargetPicture(named ? name.substr(0, name.size() - png.size()) : name);
    }

    // A picture from `eye` looking along `direction`, the world's y up,
    // drawn as a frame of the game draws it and written as NAME.png.
    void writePictureLooking(GLKVector3 eye, GLKVector3 direction, const std::string &name) {
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = eye;
        camera.direction = direction;
        camera.up = GLKVector3Make(0, 1, 0);
        for (int i = 0; i < 3; i++) {
            frameAfter(0.05);
            renderer()->setCamera(camera);
            _target->bind();
            GameAppIF::appDrawGL();
        }
        writePicture(name);
    }

    // A picture of a piece from beside and above its middle, as play draws
    // it, written as NAME.png; edit mode comes back after it.
    void writePlayPictureOf(const BPRailwayTrack *piece, const std::string &name) {
        GLKVector3 start, middle, end;
        {
            GameAppIF::WorldLock lock;
            start = piece->getWorldTimePosition(0.0f);
            middle = piece->getWorldTimePosition(0.5f * piece->getEndTime());
            end = piece->getWorldTimePosition(piece->getEndTime());
        }
        const GLKVector3 along = GLKVector3Normalize(GLKVector3Subtract(end, start));
        const GLKVector3 offset = GLKVector3Make(-along.z * 30.0f, 18.0f, along.x * 30.0f);
        renderer()->setEditMode(false);
        writePictureLooking(GLKVector3Add(middle, offset), GLKVector3Normalize(GLKVector3Negate(offset)), name);
        renderer()->setEditMode(true);
        step();
    }

    // Where the frame draws a world point in the view, in the pointer's
    // pixels (y from the top), through the matrices it is drawn with; far
    // off for a point behind the eye.
    GLKVector2 drawnAt(GLKVector3 point) const {
        GameAppIF::WorldLock lock;
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection, view;
        EXPECT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        const GLKVector4 clip =
            GLKMatrix4MultiplyVector4(GLKMatrix4Multiply(projection, view), GLKVector4MakeWithVector3(point, 1.0f));
        if (!(clip.w > 0.0f)) return GLKVector2Make(-1e6f, -1e6f);
        return GLKVector2Make((clip.x / clip.w + 1.0f) * 0.5f * (float)_viewWidth,
                              (1.0f - clip.y / clip.w) * 0.5f * (float)_viewHeight);
    }

    // Whether the point is drawn inside the view.
    bool onScreen(GLKVector3 point) const {
        const GLKVector2 p = drawnAt(point);
        return p.x >= 0.0f && p.y >= 0.0f && p.x <= (float)_viewWidth && p.y <= (float)_viewHeight;
    }

    // The target, top row first, also written as NAME.png to the test output folder.
    std::vector<uint8_t> readTargetPicture(const std::string &name) {
        _target->bind();
        const std::vector<uint8_t> bottomUp = readPixels(0, 0, _viewWidth, _viewHeight);
        std::vector<uint8_t> rgba(bottomUp.size());
        const size_t row = (size_t)_viewWidth * 4;
        for (int y = 0; y < _viewHeight; y++) {
            std::copy_n(&bottomUp[(size_t)(_viewHeight - 1 - y) * row], row, &rgba[(size_t)y * row]);
        }
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name + ".png";
        EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), rgba.data(), _viewWidth, _viewHeight, 4,
                                                PngImageUtil::kFastestCompression));
        return rgba;
    }

    // How many pixels of two RGBA pictures of one size differ by more than 40
    // in a colour channel.
    static size_t changedPixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        size_t changed = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            int worst = 0;
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)a[i + c] - (int)b[i + c]));
            if (worst > 40) changed++;
        }
        return changed;
    }

    // One frame of 1/30 s (a test that draws into a target of its own steps there).
    virtual void step() { frameAfter(1.0 / 30.0); }
    // Frames until no node waits for its set-up, then the post-load action's delay.
    void settle() {
        step();
        for (int i = 0; i < 200 && !GLES2Node::isPendingSetupListEmpty(); i++) step();
        EXPECT_TRUE(GLES2Node::isPendingSetupListEmpty());
        for (int i = 0; i < 6; i++) step();
    }

    static GameAppDocument *document() { return GameAppIF::getDocument(); }
    static GameAppBPWorld *world() { return GameAppIF::getWorld(); }
    static GameAppBPRenderer *renderer() { return GameAppIF::getRenderer(); }
    // The cars of the world, in the order the layout writes them.
    static std::vector<GameAppTrainNode *> worldCars() {
        std::vector<GameAppTrainNode *> out;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *car = dynamic_cast<GameAppTrainNode *>(child)) out.push_back(car);
        }
        return out;
    }

    bool _setUpFacade = true;
    // The view size; a picture test may choose a larger one before SetUp.
    int _viewWidth = kWidth;
    int _viewHeight = kHeight;
    double _time = 0.0;
    std::unique_ptr<GLTestTarget> _target;
    FreshGameValues _freshValues;
};

// The facade with its renderer set up and the first frames run: the start
// most facade tests share.
class StartedFacadeTest : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        startRenderer();
    }
};

// Pictures of layouts in play mode at noon, as a freshly started game draws
// them; the world, the selection and the history are left as they were found.
class PlayPictureTest : public GameFacadeTest {
protected:
    static int noon() { return 12; }

    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        GameAppTextureNode::setLocalHourFunction(noon);
        GameAppTextureNode::clearCurrentTextureNames();
        document()->setNight(false);
        _undoWasEnabled = document()->isUndoEnabled();
    }
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::deselectAll();
        GameAppTextureNode::setLocalHourFunction(nullptr);
        // Play mode turned the history off; later tests of the process find it as it was.
        document()->setUndoEnabled(_undoWasEnabled);
        GameFacadeTest::TearDown();
    }

    // The layout opened in play mode, the trains standing, as the game's
    // preference defaults draw it; written to the test output folder as NAME.png.
    std::vector<uint8_t> playPicture(const std::string &layout, const std::string &name) {
        EXPECT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        std::srand(1);
        EXPECT_TRUE(GameAppIF::appOpenDocument(layout.c_str(), false));
        settle();
        const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
        GameAppIF::appSetRenderFlags(flags, 11);
        GameAppIF::appSetTrainsActive(false);
        for (int i = 0; i < 4; i++) frameAfter(1.0 / 30.0, true);
        return readTargetPicture(name);
    }

    // Where the view's pixel (x, y from the top) meets the plane at height y0.
    GLKVector3 groundAt(GLKVector2 at, float y0) const {
        GameAppIF::WorldLock lock;
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection, view;
        EXPECT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        bool invertible = false;
        const GLKMatrix4 inverse = GLKMatrix4Invert(GLKMatrix4Multiply(projection, view), &invertible);
        EXPECT_TRUE(invertible);
        const float u = at.x / (float)_viewWidth * 2.0f - 1.0f, v = 1.0f - at.y / (float)_viewHeight * 2.0f;
        const GLKVector4 n = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(u, v, -1, 1));
        const GLKVector4 f = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(u, v, 1, 1));
        const GLKVector3 from = GLKVector3Make(n.x / n.w, n.y / n.w, n.z / n.w);
        const GLKVector3 to = GLKVector3Make(f.x / f.w, f.y / f.w, f.z / f.w);
        return GLKVector3Lerp(from, to, (y0 - from.y) / (to.y - from.y));
    }

    bool _undoWasEnabled = true;
};

// While it lives, every undo snapshot finds the name of its file taken by
// another file, so that the write fails as on a full disk; those other files
// go with it.
class FailingSnapshotWrites {
public:
    FailingSnapshotWrites() {
        GameAppDocumentWriter::setWriteHook([this](const std::string &path, bool scratch) {
            std::lock_guard<std::mutex> guard(_lock);
            if (scratch && CFileUtil::WriteFile(path.c_str(), "other's", 7) == 7) _taken.push_back(path);
        });
    }
    ~FailingSnapshotWrites() {
        GameAppDocumentWriter::setWriteHook(nullptr);
        for (const std::string &path : _taken) CFileUtil::RemoveFile(path.c_str());
    }
    FailingSnapshotWrites(const FailingSnapshotWrites &) = delete;
    FailingSnapshotWrites &operator=(const FailingSnapshotWrites &) = delete;

private:
    std::mutex _lock;
    std::vector<std::string> _taken;
};

} // namespace gamefacadetest
