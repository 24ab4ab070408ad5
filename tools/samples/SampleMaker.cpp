#include "SampleMaker.h"

#include "core/CFileUtil.h"
#include "core/GLES2ShaderManager.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "game/facade/GameAppIF.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "platform/Platform.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace samplemaker {

namespace {

EGLDisplay surfacelessDisplay(std::string &why) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY) return display;
    EGLDisplay d = EGL_NO_DISPLAY;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (d == EGL_NO_DISPLAY) {
        why = "no surfaceless EGL display";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        why = "eglInitialize failed";
        return EGL_NO_DISPLAY;
    }
    display = d;
    return display;
}

// Midday: the sky sphere follows the local hour, the pictures do not.
int midday() { return 12; }

} // namespace

HeadlessGL::HeadlessGL(int width, int height) : _width(width), _height(height) {
    _display = surfacelessDisplay(_why);
    if (_display == EGL_NO_DISPLAY) return;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        _why = "eglBindAPI(EGL_OPENGL_API) failed";
        return;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                    EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                    EGL_DEPTH_SIZE,   24,              EGL_STENCIL_SIZE,    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(_display, configAttribs, &config, 1, &count) || count < 1) {
        // The surfaceless platform may offer configs without pbuffer support.
        const EGLint fallback[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (!eglChooseConfig(_display, fallback, &config, 1, &count) || count < 1) {
            _why = "no EGL config for desktop OpenGL";
            return;
        }
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     2,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    _context = eglCreateContext(_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (_context == EGL_NO_CONTEXT) {
        _why = "eglCreateContext failed";
        return;
    }
    if (!eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context)) {
        _why = "eglMakeCurrent without a surface failed";
        return;
    }
    glGenFramebuffers(1, &_frameBuffer);
    glGenRenderbuffers(1, &_color);
    glGenRenderbuffers(1, &_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, _color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        _why = "the frame buffer is not complete";
        return;
    }
    glViewport(0, 0, width, height);
    _ready = true;
}

HeadlessGL::~HeadlessGL() {
    if (_context == EGL_NO_CONTEXT) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (_frameBuffer) glDeleteFramebuffers(1, &_frameBuffer);
    if (_color) glDeleteRenderbuffers(1, &_color);
    if (_depth) glDeleteRenderbuffers(1, &_depth);
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(_display, _context);
}

void HeadlessGL::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glViewport(0, 0, _width, _height);
}

const std::vector<std::string> &sampleNames() {
    static const std::vector<std::string> names = {"round_01", "round_02", "station_01", "bridge_01"};
    return names;
}

void prepareFacade(double mediaTime) {
    Platform::SetMediaTime(mediaTime);
    GameAppTextureNode::setLocalHourFunction(midday);
    const std::string root = Platform::ResourceFolder();
    GameAppResourseManager::setResourcePath(root.c_str());
    std::string shaders;
    GameAppResourseManager::getShaderDirPath(shaders);
    GLES2ShaderManager::SetShaderFolderPath(shaders.c_str());
}

Session::Session(HeadlessGL &gl) : _gl(gl) {
    prepareFacade(_time);
    _gl.bind();
    GameAppIF::appSetupGL();
    GameAppIF::appSetupRenderer((float)_gl.width(), (float)_gl.height());
    frame(0.0);
    frame(0.0);
}

Session::~Session() {
    GameAppIF::appTearDownGL();
    GameAppTextureNode::setLocalHourFunction(nullptr);
    Platform::ResetMediaTime();
}

void Session::frame(double step, bool draw) {
    _time += step;
    Platform::SetMediaTime(_time);
    _gl.bind();
    GameAppIF::appUpdateGL((float)_gl.width(), (float)_gl.height());
    if (draw) {
        _gl.bind();
        GameAppIF::appDrawGL();
    }
}

void Session::settle(int maxFrames) {
    frame(1.0 / 30.0);
    for (int i = 0; i < maxFrames && !GLES2Node::isPendingSetupListEmpty(); i++) frame(1.0 / 30.0);
    // The post-load actions wait 0.1 s after the last set-up.
    for (int i = 0; i < 6; i++) frame(1.0 / 30.0);
}

namespace {

GameAppBPWorld *world() { return GameAppIF::getWorld(); }

// A line of pieces of the given types, each linked behind the one before it,
// closed into a loop when asked, added to the world and moved so that the
// middle of its end points lies at the centre.
std::vector<GameAppTrackNode *> layLine(const std::vector<int> &types, bool closed, GLKVector3 centre) {
    std::vector<GameAppTrackNode *> line;
    GameAppIF::WorldLock lock;
    for (int type : types) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
        if (piece == nullptr) return {};
        if (!line.empty()) {
            BPRailwayEndFrame end;
            if (line.back()->getEndFrame(1, end)) piece->setPosition(end.position);
            BPRailwayTrack::linkTracks(piece, 0, line.back(), 1);
        }
        line.push_back(piece);
    }
    if (closed) BPRailwayTrack::linkTracks(line.front(), 0, line.back(), 1);
    for (GameAppTrackNode *piece : line) world()->addNode(piece);
    GLKVector3 low = GLKVector3Make(1e9f, 0, 1e9f), high = GLKVector3Make(-1e9f, 0, -1e9f);
    for (GameAppTrackNode *piece : line) {
        for (int end = 0; end < 2; end++) {
            GLKVector3 p;
            if (!BPRailwayTrack::getEndWorldPosition(piece, end, &p)) continue;
            low.x = std::min(low.x, p.x);
            low.z = std::min(low.z, p.z);
            high.x = std::max(high.x, p.x);
            high.z = std::max(high.z, p.z);
        }
    }
    const GLKVector3 middle = GLKVector3Make((low.x + high.x) * 0.5f, 0.0f, (low.z + high.z) * 0.5f);
    std::set<const void *> visited;
    BPRailwayTrack::moveTrackGroupBy(line.front(), visited, GLKVector3Subtract(centre, middle));
    BPRailwayTrack::updateTrackProxies(false);
    return line;
}

// A locomotive on the piece with the given wagons coupled behind it, each
// added from the item bar as a player adds them.
bool addTrain(GameAppTrackNode *piece, int wagons) {
    {
        GameAppIF::WorldLock lock;
        GLES2Node::deselectAll();
        GameAppIF::getRenderer()->setSelectedNode(piece);
        if (!GameAppIF::appAddTrainItem(0)) return false;
    }
    for (int i = 0; i < wagons; i++) {
        GameAppIF::WorldLock lock;
        if (!GameAppIF::appAddTrainItem(1)) return false;
    }
    GameAppIF::WorldLock lock;
    GLES2Node::deselectAll();
    return true;
}

// A car from a model file on the piece, with wagons coupled behind it.
bool addModelTrain(GameAppTrackNode *piece, const std::string &model, int wagons) {
    {
        GameAppIF::WorldLock lock;
        GLES2Node::deselectAll();
        GameAppIF::getRenderer()->setSelectedNode(piece);
        if (!GameAppIF::appAddModelItem(2, model.c_str())) return false;
    }
    for (int i = 0; i < wagons; i++) {
        GameAppIF::WorldLock lock;
        if (!GameAppIF::appAddTrainItem(1)) return false;
    }
    GameAppIF::WorldLock lock;
    GLES2Node::deselectAll();
    return true;
}

struct Placed {
    const char *model;
    float x, z;
};

// Structures of the game's own models, each added like a model file from the
// browser, then moved to its place on the ground.
bool addStructures(const std::vector<Placed> &placed) {
    for (const Placed &p : placed) {
        GameAppIF::WorldLock lock;
        std::string path;
        GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindStructure, p.model, path);
        GLES2Node::deselectAll();
        if (!GameAppIF::appAddModelItem(1, path.c_str())) return false;
        auto *node = dynamic_cast<GameAppStructureNode *>(GameAppIF::getRenderer()->getSelectedNode());
        if (node == nullptr) return false;
        node->setPosition(GLKVector3Make(p.x, node->getPosition().y, p.z));
        node->requestTerrainPlacement();
        GLES2Node::deselectAll();
    }
    return true;
}

// The editable terrain lifted by the named height map, pressing the terrain
// button as a player does (the first press selects the terrain, each further
// one loads the next map), then fitted to the tracks when asked.
bool raiseTerrain(const std::string &heightMap, bool fitToTracks = true) {
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, false);
    GameAppIF::appAddTerrainItem();
    bool loaded = false;
    for (int i = 0; i < 4 && !loaded; i++) {
        GameAppIF::appAddTerrainItem();
        loaded = GameAppTerrainNode::getHeightMapFile(false) == heightMap;
    }
    if (!loaded || GameAppIF::appGetVTFTerrainNode() == nullptr) return false;
    if (fitToTracks) GameAppIF::appAdjustEditTerrainTrack(true);
    GameAppIF::WorldLock lock;
    GLES2Node::deselectAll();
    return true;
}

// The terrain brush in the given mode pressed the given number of times at
// a point, as a player taps the terrain with the height tool.
bool paintTerrain(int mode, GLKVector3 point, float radius, int strokes) {
    GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
    if (terrain == nullptr) return false;
    GameAppIF::appSetEditTerrainMode(mode);
    {
        GameAppIF::WorldLock lock;
        terrain->setBrushRadius(radius);
        terrain->setHeightStep(0.25f);
        terrain->setEditPoint(point);
    }
    for (int i = 0; i < strokes; i++) GameAppIF::appEditTerrainHeight(mode);
    {
        GameAppIF::WorldLock lock;
        terrain->requestReadBack(true);
    }
    GameAppIF::appSetEditTerrainMode(1);
    return true;
}

// A straight piece of the given length along x, at the factory pieces' height.
GameAppTrackNode *straightPiece(float length) {
    const float h = BPRailwayTrack::getMinimumHeight();
    const float half = length * 0.5f;
    return GameAppTrackNode::createBezierTrackNode(false, GLKVector3Make(-half, h, 0.0f),
                                                   GLKVector3Make(-half / 3.0f, h, 0.0f),
                                                   GLKVector3Make(half / 3.0f, h, 0.0f), GLKVector3Make(half, h, 0.0f));
}

// A straight made as the switch item makes its straight branches, with its
// handles at the middle.
GameAppTrackNode *straightLike(float length) {
    const float h = BPRailwayTrack::getMinimumHeight();
    const float half = length * 0.5f;
    return GameAppTrackNode::createBezierTrackNode(false, GLKVector3Make(0.0f, h, 0.0f), GLKVector3Make(half, h, 0.0f),
                                                   GLKVector3Make(half, h, 0.0f), GLKVector3Make(length, h, 0.0f));
}

GLKVector3 endOf(BPRailwayTrack *track, int end) {
    GLKVector3 p = GLKVector3Make(0, 0, 0);
    BPRailwayTrack::getEndWorldPosition(track, end, &p);
    return p;
}

// An item of the switch bar with its branch pieces, unturned.
struct Item {
    GameAppSwitchNode *node = nullptr;
    std::vector<BPRailwayTrack *> branches;
    // The branch whose far end lies furthest along the direction.
    BPRailwayTrack *arm(float dx, float dz) const {
        BPRailwayTrack *best = nullptr;
        float most = -1e9f;
        for (BPRailwayTrack *b : branches) {
            const GLKVector3 d = GLKVector3Subtract(endOf(b, 1), node->getPosition());
            const float along = d.x * dx + d.z * dz;
            if (along > most) most = along, best = b;
        }
        return best;
    }
    float reachOf(BPRailwayTrack *b) const {
        const GLKVector3 d = GLKVector3Subtract(endOf(b, 1), node->getPosition());
        return std::sqrt(d.x * d.x + d.z * d.z);
    }
};

// The item made at the origin; placed with its node at the position the
// measure gives (the item's branch lengths in hand).
bool makeItem(int kind, Item &item) {
    GameAppIF::WorldLock lock;
    item.node = GameAppIF::makeSwitchItem(kind);
    if (item.node == nullptr) return false;
    item.node->getTracks(item.branches);
    return true;
}

bool placeItem(Item &item, GLKVector3 position) {
    GameAppIF::WorldLock lock;
    GLES2Node::deselectAll();
    item.node->moveWithTracks(position);
    if (!GameAppIF::placeNewItem(item.node, false)) return false;
    GLES2Node::deselectAll();
    return true;
}

// The piece added to the world and joined behind the end of the line, as a
// player drags a new piece onto a free end.
bool follow(GameAppTrackNode *piece, BPRailwayTrack *last) {
    GameAppIF::WorldLock lock;
    if (piece == nullptr) return false;
    world()->addNode(piece);
    return BPRailwayTrack::linkTracks(piece, 0, last, 1);
}

// The far end of an item's branch dragged onto the end of the line: the item
// turns and moves to continue the line.
bool reach(BPRailwayTrack *branch, BPRailwayTrack *last) {
    GameAppIF::WorldLock lock;
    return BPRailwayTrack::linkTracks(branch, 1, last, 1);
}

// Selects the piece and presses an edit button on it.
bool pressOn(GameAppTrackNode *piece, bool (*button)()) {
    GameAppIF::WorldLock lock;
    GLES2Node::deselectAll();
    piece->setSelectable(true);
    GameAppIF::getRenderer()->setSelectedNode(piece);
    const bool done = button();
    GLES2Node::deselectAll();
    return done;
}

} // namespace

bool Session::build(const std::string &name) {
    if (name == "round_01") {
        // An oval of two straights a side and radius-20 quarter arcs.
        std::vector<GameAppTrackNode *> oval = layLine({0, 0, 1, 1, 0, 0, 1, 1}, true, GLKVector3Make(0, 0, 0));
        if (oval.size() != 8) return false;
        settle();
        if (!raiseTerrain("terrain_hightmap_02.png")) return false;
        settle();
        if (!addTrain(oval[1], 2)) return false;
        settle();
        if (!addStructures({{"toy_structure_house_01.dae", -14, 0},
                            {"toy_structure_house_02.dae", 8, -2},
                            {"toy_structure_house_03.dae", 24, 2},
                            {"tree_05.dae", -40, -34},
                            {"tree_06.dae", -22, -36},
                            {"tree_07.dae", 6, -38},
                            {"tree_05.dae", 28, -35},
                            {"tree_06.dae", 52, -26},
                            {"tree_07.dae", -58, 8}}))
            return false;
        settle();
        return true;
    }
    if (name == "round_02") {
        // A longer circuit: a lap counter and a crossing on each long side,
        // guard-rail curves at one end.
        std::vector<GameAppTrackNode *> circuit =
            layLine({0, 0, 7, 8, 0, 9, 9, 0, 8, 7, 0, 0, 1, 1}, true, GLKVector3Make(0, 0, 0));
        if (circuit.size() != 14) return false;
        settle();
        if (!raiseTerrain("terrain_hightmap_03.png")) return false;
        settle();
        if (!addTrain(circuit[1], 2)) return false;
        settle();
        std::string tank;
        GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, "steam_tank_01.dae", tank);
        if (!addModelTrain(circuit[10], tank, 1)) return false;
        settle();
        if (!addStructures({{"toy_structure_building_01.dae", -30, 0},
                            {"toy_structure_house_03.dae", -8, -2},
                            {"toy_structure_building_02.dae", 14, 0},
                            {"toy_structure_house_01.dae", 36, 2},
                            {"tree_06.dae", -70, -36},
                            {"tree_05.dae", -44, -40},
                            {"tree_07.dae", -18, -42},
                            {"tree_06.dae", 10, -41},
                            {"tree_05.dae", 38, -40},
                            {"tree_07.dae", 66, -34},
                            {"tree_05.dae", -86, 6},
                            {"tree_06.dae", 88, 14}}))
            return false;
        settle();
        return true;
    }
    if (name == "station_01") {
        // An oval through a switch whose branch leads to a siding with a
        // stopper; a level crossing on the same side, a signal opposite.
        Item lever, crossing, signal, stopper;
        if (!makeItem(0, lever) || lever.branches.size() != 3 || !makeItem(101, crossing) ||
            !makeItem(100, signal) || !makeItem(1, stopper))
            return false;
        BPRailwayTrack *stub = lever.arm(-1, 0), *main = lever.arm(1, -0.5f), *branch = lever.arm(0, 1);
        const float crossingHalf = crossing.reachOf(crossing.arm(-1, 0));
        const float signalHalf = signal.reachOf(signal.arm(1, 0));
        const float gapLength = 10.0f;
        if (!placeItem(lever, GLKVector3Make(-30, 0, 20))) return false;
        GameAppTrackNode *gap = straightPiece(gapLength);
        if (!follow(gap, main)) return false;
        GLKVector3 at = endOf(gap, 1);
        if (!placeItem(crossing, GLKVector3Make(at.x + crossingHalf, 0, at.z))) return false;
        if (!reach(crossing.arm(-1, 0), gap)) return false;
        BPRailwayTrack *last = crossing.arm(1, 0);
        for (int i = 0; i < 2; i++) {
            GameAppTrackNode *arc = GameAppTrackNode::createTrackNode(1);
            if (!follow(arc, last)) return false;
            last = arc;
        }
        at = endOf(last, 1);
        if (!placeItem(signal, GLKVector3Make(at.x - signalHalf, 0, at.z))) return false;
        if (!reach(signal.arm(1, 0), last)) return false;
        // The far side repeats the near side's straights piece for piece (a
        // piece's end falls a little short of its last handle, by how much
        // depends on its handles), so the last curve ends exactly where the
        // stub begins and every branch of the switch meets it at its place.
        GameAppTrackNode *longSide = straightPiece(gapLength);
        if (!follow(longSide, signal.arm(-1, 0))) return false;
        last = longSide;
        for (float length : {20.0f, 10.0f}) {
            GameAppTrackNode *copy = straightLike(length);
            if (!follow(copy, last)) return false;
            last = copy;
        }
        for (int i = 0; i < 2; i++) {
            GameAppTrackNode *arc = GameAppTrackNode::createTrackNode(1);
            if (!follow(arc, last)) return false;
            last = arc;
        }
        if (!reach(stub, last)) return false;
        GameAppTrackNode *siding = GameAppTrackNode::createTrackNode(0);
        if (!follow(siding, branch)) return false;
        at = endOf(siding, 1);
        if (!placeItem(stopper, GLKVector3Make(at.x + stopper.reachOf(stopper.branches[0]), 0, at.z))) return false;
        if (!reach(stopper.branches[0], siding)) return false;
        {
            GameAppIF::WorldLock lock;
            BPRailwayTrack::updateTrackProxies(false);
        }
        settle();
        if (!raiseTerrain("terrain_hightmap_01.png")) return false;
        settle();
        if (!addTrain(longSide, 2)) return false;
        settle();
        if (!addStructures({{"toy_structure_building_01.dae", -78, -26},
                            {"toy_structure_building_02.dae", 80, -30},
                            {"toy_structure_house_02.dae", -22, -40},
                            {"toy_structure_house_01.dae", 2, -42},
                            {"tree_05.dae", -60, 30},
                            {"tree_06.dae", 70, 34},
                            {"tree_07.dae", -40, -44},
                            {"tree_05.dae", 60, -46}}))
            return false;
        // A row of blocks of 10 with room between them, each upright with
        // its foot on the ground.
        std::vector<GLES2Node *> blocks;
        for (int i = 0; i < 3; i++) {
            GameAppIF::WorldLock lock;
            GLES2Node::deselectAll();
            if (!GameAppIF::appAddBlockItem()) return false;
            GLES2Node *block = GameAppIF::getRenderer()->getSelectedNode();
            if (block == nullptr) return false;
            block->setPosition(GLKVector3Make(23.0f + 12.0f * (float)i, block->getPosition().y, 4.0f));
            blocks.push_back(block);
            GLES2Node::deselectAll();
        }
        settle();
        {
            GameAppIF::WorldLock lock;
            auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(GameAppIF::getWorld()->getTerrainNode());
            if (terrain == nullptr) return false;
            for (GLES2Node *block : blocks) {
                block->setRotation(GLKQuaternionIdentity);
                GLKVector3 centre, size;
                if (!block->getWorldBoundingBox(&centre, &size)) return false;
                const GLKVector3 p = block->getPosition();
                const float ground = terrain->getDrawnHeightAt(p.x, p.z, 0.0f);
                block->setPosition(p.x, p.y + ground - (centre.y - 0.5f * size.y), p.z);
            }
        }
        settle();
        return true;
    }
    if (name == "bridge_01") {
        // A raised oval on bridges across a river valley, a truss bridge
        // over the river on the near side, a tunnel through a hill on the
        // far side.
        std::vector<GameAppTrackNode *> oval =
            layLine({0, 0, 0, 1, 1, 0, 0, 0, 1, 1}, true, GLKVector3Make(0, 0, 0));
        if (oval.size() != 10) return false;
        {
            GameAppIF::WorldLock lock;
            // The height of the joint in front of each piece: high over the
            // valley, down into the hill on the far side and up again.
            const float joint[10] = {8, 8, 8, 8, 8, 8, 8, 3, 3, 5.5f};
            for (size_t i = 0; i < oval.size(); i++) {
                oval[i]->setEndHeight(0, joint[i]);
                oval[i]->setEndHeight(1, joint[(i + 1) % oval.size()]);
            }
            BPRailwayTrack::updateTrackProxies(false);
        }
        settle();
        if (!raiseTerrain("terrain_hightmap_04.png", false)) return false;
        settle();
        // The hill over the far side's left straight: the raise brush
        // pressed again and again along it and behind it.
        for (float x : {-14.0f, -24.0f, -34.0f, -44.0f}) {
            for (float z : {-20.0f, -32.0f}) {
                if (!paintTerrain(2, GLKVector3Make(x, 0, z), 30.0f, 80)) return false;
                settle();
            }
        }
        if (!pressOn(oval[0], GameAppIF::appAddBridge)) return false;
        if (!pressOn(oval[0], GameAppIF::appAddTrussBridge)) return false;
        // The tunnel button steps through the kinds: pressed until the
        // brick one, on the pieces that run into the hill.
        for (int piece : {6, 7, 8}) {
            for (int press = 0; press < 4 && oval[(size_t)piece]->getTunnelType() != 1; press++) {
                if (!pressOn(oval[(size_t)piece], GameAppIF::appAddTunnel)) return false;
            }
        }
        GameAppIF::appFitTunnelsToTerrain();
        settle();
        if (!addTrain(oval[1], 2)) return false;
        settle();
        if (!addStructures({{"toy_structure_house_01.dae", 22, 2},
                            {"toy_structure_house_03.dae", 38, -4},
                            {"tree_05.dae", -70, 10},
                            {"tree_06.dae", 72, 12},
                            {"tree_07.dae", 10, -50},
                            {"tree_05.dae", 24, -54}}))
            return false;
        settle();
        return true;
    }
    std::fprintf(stderr, "make_samples: no sample named %s\n", name.c_str());
    return false;
}

bool Session::makeSample(const std::string &name, const std::string &path) {
    std::srand(1);
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false);
    if (!GameAppIF::appNewDocument(false)) {
        std::fprintf(stderr, "make_samples: no new document\n");
        return false;
    }
    settle();
    if (!GameAppIF::appSetEditMode(true, false)) {
        std::fprintf(stderr, "make_samples: no edit mode\n");
        return false;
    }
    settle();
    if (!build(name)) {
        std::fprintf(stderr, "make_samples: %s could not be built\n", name.c_str());
        return false;
    }
    settle();
    for (int pass = 0; pass < 2; pass++) {
        if (!GameAppIF::appSaveDocument(path.c_str(), false)) {
            std::fprintf(stderr, "make_samples: %s could not be saved\n", path.c_str());
            return false;
        }
        settle();
        std::srand(1);
        if (!GameAppIF::appOpenDocument(path.c_str(), false)) {
            std::fprintf(stderr, "make_samples: %s could not be opened\n", path.c_str());
            return false;
        }
        settle();
    }
    return true;
}

bool Session::capturePlay(const std::string &layout, const std::string &picture, int width, int height,
                          double runSeconds) {
    std::srand(1);
    GameAppIF::appSetEditMode(false, false);
    settle();
    if (!GameAppIF::appOpenDocument(layout.c_str(), false)) return false;
    settle();
    // Preference defaults of the game: shadows, lighting and the emission passes.
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    GameAppIF::appSetRenderFlags(flags, 11);
    const int frames = (int)(runSeconds * 30.0);
    for (int i = 0; i < frames; i++) frame(1.0 / 30.0, i + 4 >= frames);
    CFileUtil::RemoveFile(picture.c_str());
    if (!GameAppIF::appSaveScreenImage(width, height, picture.c_str(), 0.0)) return false;
    for (int i = 0; i < 10 && !CFileUtil::IsExistFile(picture.c_str()); i++) frame(1.0 / 30.0, true);
    return CFileUtil::IsExistFile(picture.c_str());
}

} // namespace samplemaker
