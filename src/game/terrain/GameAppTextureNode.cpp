/*
 * Keeps the process-wide texture names for ground, sky and water, draws the sky sphere, and reads
 * and writes the "Txtr" and "Watr" sections. The names live in one map in the game's values; the
 * setters, the table helpers and the section readers meet there, and ground changes are then
 * passed on to the ground node. Sky drawing goes its own way: the local hour picks picture and
 * scale, and every draw ends in drawSkyInBoxes, which tries one rectangle over the view and falls
 * back to the sphere's triangles. Drawing needs the GL thread's instance and a game world, while
 * the name functions need neither.
 */
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppTextureNodeInternal.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/base/GameAppValues.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESKeptTexture.h"
#include "core/CGLESShader.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2Shader.h"
#include "geometry/CGLESRect2D.h"
#include "geometry/CGLESSphere.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace GameAppTextureNode {

namespace {

// The first entry of a table is its default, taken for an unset name or an index out of range, so
// the order of entries matters.
const char *const kGroundTextures[] = {"flooring_01.png"};
const char *const kSkyTextures[] = {"skybox_texture/skysphere_000.jpg", "skybox_texture/skysphere_001.jpg",
                                    "skybox_texture/skysphere_002.jpg", "skybox_texture/skysphere_003.jpg"};
// These counts are written by hand and bound every index and loop over the tables. A new entry is
// reached only when its count grows with it; the sky count also sizes the kept scales and kept
// textures.
constexpr int kGroundCount = 1;
constexpr int kSkyCount = 4;

// Byte sizes of the stored form: a 40-byte section head, then entries of 28 bytes with their name
// right behind. The parser refuses a section whose stored head size is not 40, so changing this
// turns away sections already written.
constexpr int32_t kSectionHeaderSize = 40;
constexpr int32_t kEntryHeaderSize = 28;

// The current texture names, among the game's values.
std::map<TextureCategory, std::string> &currentTextureNames() { return GameAppIF::gameValues().textureNames; }

// The hour from the system clock, or noon when the time can't be broken down, which gives the day
// sky.
int clockLocalHour() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 12;
    }
    return local.tm_hour;
}

// Not null at any time: setLocalHourFunction puts the clock's function back for null, so
// getLocalHour calls it unchecked.
LocalHourFunction sLocalHour = clockLocalHour;

namespace TextureSection = GameAppItemRecord::TextureSection;
namespace TextureEntry = GameAppItemRecord::TextureEntry;

// Null both for a null world and for a world of another kind, so one test of the result covers the
// two cases.
GameAppBPWorld *asGameWorld(BPWorld *world) { return dynamic_cast<GameAppBPWorld *>(world); }

} // namespace

// ---- tables and current names ----

const char *selectTableEntry(const char *const *table, int count, int index) {
    if (table == nullptr || count <= 0) {
        return nullptr;
    }
    // An index outside the table gives the first entry, not null: index 4 or -1 of the four skies
    // gives skysphere_000.jpg.
    return index >= 0 && index < count ? table[index] : table[0];
}

// With a single ground in the table the index makes no difference.
const char *getGroundTextureTableName(int) { return kGroundTextures[0]; }
const char *getSkyTextureTableName(int index) { return selectTableEntry(kSkyTextures, kSkyCount, index); }
const char *getWaterTextureTableName(int index) { return selectTableEntry(kWaterTextures, kWaterCount, index); }
int getGroundTextureCount() { return kGroundCount; }
int getSkyTextureCount() { return kSkyCount; }
int getWaterTextureCount() { return kWaterCount; }
const char *getWaterNormalMapName() { return kWaterNormalMap; }
const char *getWaterDudvMapName() { return kWaterDudvMap; }

std::string getCurrentTextureName(TextureCategory category) {
    // Looked up with find, since the map's index operator would add an empty entry on a mere read.
    auto &names = currentTextureNames();
    auto it = names.find(category);
    return it == names.end() ? std::string() : it->second;
}

void setCurrentTextureName(TextureCategory category, const std::string &name) {
    // An empty name is ignored, so a name once set can be replaced but not blanked here;
    // clearCurrentTextureNames does that. Reading a section leans on this: an empty entry leaves
    // the current name as it was.
    if (!name.empty()) {
        currentTextureNames()[category] = name;
    }
}

void clearCurrentTextureNames() { currentTextureNames().clear(); }

std::string getCurrentTextureNameOrDefault(TextureCategory category, const char *const *table, int count) {
    std::string name = getCurrentTextureName(category);
    const char *first = selectTableEntry(table, count, 0);
    // Reading has a side effect here: the default is stored as the current name, so a section
    // archived later holds it instead of an empty name.
    if (name.empty() && first != nullptr) {
        name = first;
        setCurrentTextureName(category, name);
    }
    return name;
}

void setCurrentTextureFromTable(TextureCategory category, const char *const *table, int count, int index) {
    if (table == nullptr || count < 1) {
        return;
    }
    // An index out of range selects the first entry, the same fallback as selectTableEntry.
    if (index < 0 || index >= count) {
        index = 0;
    }
    if (table[index] != nullptr) {
        setCurrentTextureName(category, table[index]);
    }
}

void setCurrentTextureToFirst(TextureCategory category, const char *const *table, int count) {
    if (table != nullptr && count > 0 && table[0] != nullptr) {
        setCurrentTextureName(category, table[0]);
    }
}

void selectNextTexture(TextureCategory category, const char *const *table, int count) {
    if (table == nullptr || count < 1) {
        return;
    }
    std::string name = getCurrentTextureName(category);
    // Stays 0 when no name is set or the name isn't in the table, so the cycle then starts at the
    // first entry.
    int next = 0;
    if (!name.empty()) {
        for (int i = 0; i < count; i++) {
            // The whole table text must match, folder included. From the last sky, i = 3, the step
            // i + 1 = 4 is not below 4 and wraps to 0.
            if (table[i] != nullptr && name == table[i]) {
                next = i + 1 < count ? i + 1 : 0;
                break;
            }
        }
    }
    setCurrentTextureFromTable(category, table, count, next);
}

// ---- sky ----

void setLocalHourFunction(LocalHourFunction function) { sLocalHour = function != nullptr ? function : clockLocalHour; }

int getLocalHour() { return sLocalHour(); }

// Sets only the stored name. The sky that is drawn follows the hour, through skyIndexForLocalTime.
void setSkyTextureByIndex(int index) { setCurrentTextureFromTable(kCategorySky, kSkyTextures, kSkyCount, index); }
void setSkyTextureName(const std::string &name) { setCurrentTextureName(kCategorySky, name); }
void resetSkyTexture() { setCurrentTextureToFirst(kCategorySky, kSkyTextures, kSkyCount); }
void selectNextSkyTexture() { selectNextTexture(kCategorySky, kSkyTextures, kSkyCount); }

int getCurrentSkyTextureIndex() {
    std::string name = getCurrentTextureName(kCategorySky);
    if (name.empty()) {
        return 0;
    }
    for (int i = 0; i < kSkyCount; i++) {
        // Looks for the name inside the table text, so a bare "skysphere_002.jpg" gives 2 though
        // the entry has a folder before it. The first match wins, and an unknown name gives 0.
        if (std::strstr(kSkyTextures[i], name.c_str()) != nullptr) {
            return i;
        }
    }
    return 0;
}

namespace {

// The sky table entry of the local hour.
int skyIndexForLocalTime() {
    // Hours 5 to 16 give entry 0, 17 gives 1, 18 gives 2, and 19 to 4 give 3. The result stays
    // within 0..3, which lets the callers index the sky table, scales and kept textures unchecked.
    int hour = getLocalHour();
    if (hour >= 5 && hour <= 16) {
        return 0;
    }
    if (hour == 17) {
        return 1;
    }
    return hour == 18 ? 2 : 3;
}

// The texture scale of a sky texture: the first rule whose text the name
// contains.
float skyTextureScaleOf(const char *name) {
    struct Rule {
        const char *text;
        float value;
    };
    static const Rule kRules[] = {
        {"skybox_00.png", 0.5f},     {"skybox_01.png", 0.5f},     {"skybox_02.png", 0.5f},
        {"skybox_03.png", 0.2f},     {"skybox_04.png", 0.1f},     {"skysphere_000.jpg", 1.0f},
        {"skysphere_001.jpg", 1.0f}, {"skysphere_002.jpg", 1.0f}, {"skysphere_003.jpg", 0.15f},
    };
    // The rules are tried in order. Of the sky table's entries, skysphere_003.jpg gets 0.15 and
    // the other three get 1; a name that no rule knows gets 1 as well.
    for (const Rule &rule : kRules) {
        if (std::strstr(name, rule.text) != nullptr) {
            return rule.value;
        }
    }
    return 1.0f;
}

// The scale of every sky table entry, worked out once: drawing the sky only
// indexes it.
float skyTextureScale(int index) {
    // Filled on the first call by the lambda, as a function's static is initialised once. The
    // index is not checked and must lie in 0..3.
    static const std::array<float, kSkyCount> kScales = [] {
        std::array<float, kSkyCount> scales{};
        for (int i = 0; i < kSkyCount; i++) {
            scales[i] = skyTextureScaleOf(kSkyTextures[i]);
        }
        return scales;
    }();
    return kScales[index];
}

} // namespace

const char *getSkyTextureNameForLocalTime() { return kSkyTextures[skyIndexForLocalTime()]; }

// The same scale in both directions, for the sky of the present hour; a caller holding the result
// across a change of hour has the old sky's scale.
GLKVector2 getSkySphereTextureScale() {
    const float v = skyTextureScale(skyIndexForLocalTime());
    return GLKVector2Make(v, v);
}

std::string getSkySphereGeometryName(GLKVector2 scale) {
    char text[96];
    // The name is the key under which the sphere is found again. A scale of 0.15 gives
    // "SkyBox_Sphere_0.150000_0.150000", and scales that agree to six decimals share one sphere.
    std::snprintf(text, sizeof text, "SkyBox_Sphere_%f_%f", (double)scale.x, (double)scale.y);
    return text;
}

namespace {

// The sky sphere's divisions (twice as many around as from pole to pole).
constexpr int kSkyDivisions = 36;
constexpr int kCoarseSkyDivisions = 18;
// How far the sky texture's disc reaches at the equator (its rim factor).
constexpr float kSkyDiscFactor = 0.9f;

// The sky sphere of a texture scale. The last sphere is kept with its scale
// and its liveness number, so that a frame looks nothing up by name while the
// hour keeps the same sky, and a geometry made at the address of a destroyed
// sphere (after a GL teardown and set-up) never passes for it.
// The sky sphere of a texture scale, its upper half first; upperHalf gets
// that half's vertex count (0 when the sphere was made without that order).
// The coarse sphere has half the divisions, for pictures seen only small and
// blurred (GLES2::isReducedDetail): the water's rippled reflection.
CGLESVertexBuffer *skySphereVertexBuffer(GLKVector2 scale, int64_t *upperHalf = nullptr, bool coarse = false) {
    struct Kept {
        GLKVector2 scale = {{-1.0f, -1.0f}};
        CGLESGeometry *geometry = nullptr;
        int64_t id = -1;
        int64_t upperHalf = 0;
    };
    // One slot for the fine and one for the coarse sphere, so that a frame drawing both the view
    // and the reflection doesn't push one out with the other.
    static Kept kept[2];
    Kept &k = kept[coarse ? 1 : 0];
    // Liveness is asked before the pointer is followed: the geometry may have been destroyed since
    // the last call, and getVertexBuffer on it would then read freed memory.
    if (k.geometry != nullptr && CGLESGeometry::isLiveGeometry(k.geometry, k.id) && scale.x == k.scale.x &&
        scale.y == k.scale.y) {
        CGLESVertexBuffer *buffer = k.geometry->getVertexBuffer();
        if (buffer != nullptr) {
            if (upperHalf != nullptr) *upperHalf = k.upperHalf;
            return buffer;
        }
    }
    std::string name = getSkySphereGeometryName(scale);
    // The suffix keeps the two spheres apart in the lookup by name; without it, whichever was made
    // first would serve both.
    if (coarse) name += "#coarse";
    CGLESGeometry *geometry = CGLESGeometry::findNameGeometry(name);
    if (geometry == nullptr) {
        geometry = new CGLESSphere(name, coarse ? kCoarseSkyDivisions : kSkyDivisions, false, 1.0f, kSkyDiscFactor,
                                   scale, true);
    }
    k.geometry = geometry;
    k.id = CGLESGeometry::getLiveGeometryId(geometry);
    k.scale = scale;
    CGLESVertexBuffer *buffer = geometry->findVertexBuffer();
    auto *sphere = dynamic_cast<CGLESSphere *>(geometry);
    // Stays 0 when the geometry found under the name is no CGLESSphere or has no buffer. The
    // caller then draws the whole sphere, which is right in any case, only slower.
    k.upperHalf = sphere != nullptr && buffer != nullptr ? sphere->getUpperHalfVertexCount() : 0;
    if (upperHalf != nullptr) *upperHalf = k.upperHalf;
    return buffer;
}

// Whether the one clip plane on keeps nothing under the plane y = 0 (the
// water reflection's): the sky's lower half is then cut away whole.
bool isClippedBelowGround(const GLES2 *gl) {
    // With exactly one plane (0, b, 0, d), b above 0 and d at most 0, what is kept lies at y >= -d
    // / b, which is not below 0. For example (0, 1, 0, -0.5) keeps y >= 0.5. A tilted plane or a
    // second one gives false.
    if (gl->getClipPlaneCount() != 1) return false;
    float plane[4];
    gl->getClipPlane(0, plane);
    return plane[0] == 0.0f && plane[2] == 0.0f && plane[1] > 0.0f && plane[3] <= 0.0f;
}

// The rectangle that covers the view, for the sky drawn over it.
CGLESGeometry *viewCover() {
    static const char *const kName = "GameAppTextureNode_SkyCover";
    static CGLESRect2D *kept = nullptr;
    static int64_t keptId = -1;
    // The kept pointer is used only while its geometry still lives under the same number;
    // otherwise the rectangle is looked up by name, then made anew.
    CGLESRect2D *rect = kept != nullptr && CGLESGeometry::isLiveGeometry(kept, keptId) ? kept : nullptr;
    if (rect == nullptr) {
        rect = dynamic_cast<CGLESRect2D *>(CGLESGeometry::findNameGeometry(kName));
    }
    if (rect == nullptr) {
        // The corners run from -1 to 1 both ways, the full width and height of clip space.
        rect = new CGLESRect2D(kName, false, -1.0f, 1.0f, 1.0f, -1.0f, GLKVector2Make(1.0f, 1.0f));
    }
    // A rectangle found by name may have no vertex buffer at the moment, so it is restored before
    // use.
    if (rect->getVertexBuffer() == nullptr) {
        rect->restoreVertexBuffer();
    }
    if (rect != kept) {
        kept = rect;
        keptId = CGLESGeometry::getLiveGeometryId(rect);
    }
    return rect;
}

// Boxes for the next cover drawn (see drawSkyInBoxes).
struct CoverBoxes {
    // Both pointers are borrowed from the caller of drawSkyInBoxes and read only during that draw.
    // Each box takes four ints, and restore takes four.
    const int *boxes = nullptr;
    int count = 0;
    const int *restore = nullptr;
};

// The water's reflection takes the sky as one rectangle over the view (kept
// to the part the reflection draws by its scissor), each pixel finding the
// sphere where its ray leaves it, rather than as the sphere's triangles: the
// rasteriser shades whole 4 x 4 blocks per triangle, so each edge of the
// sphere's many small triangles pays its blocks twice. The sphere is centred
// on the world's origin; with any other model matrix, or in any other
// program, it is drawn as triangles.
bool drawSkyOverView(GLES2 *gl, float radius, float textureScale, const GLKVector4 &colour, const CoverBoxes &within) {
    static const CGLESUniformName kSky("u_waterreflect_sky");
    static const CGLESUniformName kUnproject("u_waterreflect_sky_unproject");
    static const CGLESUniformName kEye("u_waterreflect_sky_eye");
    static const CGLESUniformName kDisc("u_waterreflect_sky_disc");
    static const CGLESUniformName kKeep("u_waterreflect_sky_keep");
    GLES2Shader *program = gl->getCurrentShader();
    // The radius test is written as a negation so that a NaN fails it too.
    if (program == nullptr || program->getShaderId() != GLES2ShaderId::kWaterReflect || !(radius > 0.0f) ||
        std::memcmp(gl->getModelMatrix().m, GLKMatrix4Identity.m, sizeof GLKMatrix4Identity.m) != 0) {
        return false;
    }
    bool invertible = false;
    // Each pixel's ray starts at the eye: a parallel projection has none.
    const GLKMatrix4 projection = gl->getProjectionMatrix();
    // The matrices are stored by columns, so m[11] = -1 with m[15] = 0 makes the clip w equal to
    // -z, the mark of a perspective view. A parallel projection has 0 and 1 there.
    if (projection.m[15] != 0.0f || projection.m[11] != -1.0f) {
        return false;
    }
    const GLKMatrix4 view = gl->getViewMatrix();
    const GLKMatrix4 unproject = GLKMatrix4Invert(GLKMatrix4Multiply(projection, view), &invertible);
    bool viewInvertible = false;
    const GLKMatrix4 eyeToWorld = GLKMatrix4Invert(view, &viewInvertible);
    CGLESGeometry *cover = viewCover();
    if (!invertible || !viewInvertible || cover == nullptr || cover->getVertexBuffer() == nullptr) {
        return false;
    }
    // The translation column of the inverted view matrix is the camera's place in the world.
    const GLKVector3 eyeAt = GLKVector3Make(eyeToWorld.m[12], eyeToWorld.m[13], eyeToWorld.m[14]);
    const float eyeFromCentre = GLKVector3Length(eyeAt);
    // Only from inside the sphere does each ray leave it at exactly one point ahead. The negated
    // comparison also turns away a radius that is NaN.
    if (!std::isfinite(eyeFromCentre) || !(eyeFromCentre < radius)) {
        return false;
    }
    // Under the clip plane y = 0 of the reflection the sky is cut away. Where
    // its ray leaves the sphere (between R - |eye| and R + |eye| from the eye)
    // at or above y = 0, the ray's slope is at least the lowest one from the
    // eye's height over the nearest of those distances; the far point of that
    // ray, between the far plane's nearest and farthest points from the eye,
    // then lies no lower than a level, which bounds the kept part of the view
    // by a plane. The fragments still test the plane themselves.
    float keep[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (isClippedBelowGround(gl)) {
        float plane[4];
        gl->getClipPlane(0, plane);
        GLKVector3 far[4];
        const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
        float farthest = 0.0f;
        for (int i = 0; i < 4; i++) {
            // Depth 1 is the far plane; its four corners are taken back into the world. The point
            // of the plane farthest from the eye is one of these corners.
            far[i] = GLKMatrix4MultiplyAndProjectVector3(unproject, GLKVector3Make(corners[i][0], corners[i][1], 1.0f));
            farthest = std::max(farthest, GLKVector3Distance(far[i], eyeAt));
        }
        const GLKVector3 normal = GLKVector3Normalize(
            GLKVector3CrossProduct(GLKVector3Subtract(far[1], far[0]), GLKVector3Subtract(far[2], far[0])));
        // The perpendicular distance from the eye to the far plane, the least any ray travels to
        // reach it.
        const float nearest = std::fabs(GLKVector3DotProduct(normal, GLKVector3Subtract(eyeAt, far[0])));
        const float level = -plane[3] / plane[1];
        const float height = eyeAt.y - level;
        // The lowest slope of a ray still kept. With the level at 0, radius 1000 and the eye at
        // (0, 10, 0), height is 10 and the slope -10 / 990, about -0.0101. With the eye at (0,
        // -10, 0) it is 10 / 1010, about 0.0099.
        const float slope = height >= 0.0f ? -height / (radius - eyeFromCentre) : -height / (radius + eyeFromCentre);
        // A falling ray gets lowest over the longest way, a rising one over the shortest. From y =
        // 10 with farthest 3000 the bound is about 10 - 30.3 = -20.3; from y = -10 with nearest
        // 2000 it is about -10 + 19.8 = 9.8.
        const float lowest = eyeAt.y + slope * (slope < 0.0f ? farthest : nearest);
        if (!std::isfinite(lowest) || !std::isfinite(nearest)) {
            return false;
        }
        // The plane (0, 1, 0, -lowest) is at or above 0 where y >= lowest. Without a clip plane
        // the start value (0, 0, 0, 1) holds everywhere.
        keep[1] = 1.0f;
        keep[3] = -lowest;
    }
    // The plane is taken with the homogeneous far point: its sign with that
    // point's w.
    const GLKVector4 farMiddle = GLKMatrix4MultiplyVector4(unproject, GLKVector4Make(0.0f, 0.0f, 1.0f, 1.0f));
    if (farMiddle.w < 0.0f) {
        for (float &k : keep) k = -k;
    }
    const float eye[4] = {eyeAt.x, eyeAt.y, eyeAt.z, radius};
    const float disc[2] = {textureScale, kSkyDiscFactor};
    // The refusals all lie above this line, before colour, lighting, culling or uniforms change,
    // so a false return lets the caller go on with the sphere. From here on the draw must run
    // through to the restoring lines.
    gl->glColor4f(colour.x, colour.y, colour.z, colour.w);
    gl->glDisable(GL_LIGHTING);
    // Culling is switched off so that the cover shows whichever way its triangles wind, and comes
    // back only if it was on.
    const bool culling = gl->glIsEnabled(GL_CULL_FACE);
    if (culling) gl->glDisable(GL_CULL_FACE);
    gl->updateMatrixUniforms();
    program->setUniform1i(kSky, 1);
    program->setUniformMatrix4fv(kUnproject, 1, unproject.m);
    program->setUniform4fv(kEye, 1, eye);
    program->setUniform4fv(kKeep, 1, keep);
    program->setUniform2f(kDisc, disc[0], disc[1]);
    // The far plane is where the view's cover lies: it is drawn where
    // nothing nearer was.
    glDepthFunc(GL_LEQUAL);
    // Boxes count only while the caller has the scissor test on; without it glScissor would limit
    // nothing and the cover would be drawn whole once per box.
    if (within.count > 0 && within.restore != nullptr && gl->glIsEnabled(GL_SCISSOR_TEST)) {
        // The rasteriser shades every 4 x 4 block a triangle covers: the
        // cover only over the boxes that are read.
        for (int i = 0; i < within.count; i++) {
            const int *box = within.boxes + 4 * i;
            glScissor(box[0], box[1], box[2], box[3]);
            cover->draw();
        }
        // The caller's own rectangle goes back, or its later draws would stay cut to the last box.
        glScissor(within.restore[0], within.restore[1], within.restore[2], within.restore[3]);
    } else {
        cover->draw();
    }
    // Depth test, colour and lighting go back to fixed values, not to what was found: GL_LESS,
    // white, lighting on. Code that draws the sky under other settings must set them again.
    glDepthFunc(GL_LESS);
    // The switch is a uniform of the reflection program, which other things are drawn with too;
    // left at 1 it would have them shaded as sky.
    program->setUniform1i(kSky, 0);
    if (culling) gl->glEnable(GL_CULL_FACE);
    gl->glEnable(GL_LIGHTING);
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return true;
}

} // namespace

CGLESVertexBuffer *getSkySphereVertexBuffer() { return skySphereVertexBuffer(getSkySphereTextureScale()); }

void drawSkyUnlessEditing(GLES2Renderer *renderer, BPWorld *world) {
    if (renderer != nullptr && !renderer->isEditMode()) {
        drawSky(world);
    }
}

void scissorTo(CGLESFrameBuffer *target, const GLKVector4 &rect) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || target == nullptr) {
        return;
    }
    const float w = (float)target->getWidth();
    const float h = (float)target->getHeight();
    // Fractions become pixels, widened by one. On an 800 x 600 target the rect (0.25, 0.5, 0.75,
    // 1) gives x = 199, y = 299, width 600 + 1 - 199 = 402 and height 600 + 1 - 299 = 302. The
    // lower left corner is held at 0; the upper right may pass the edge, which GL allows.
    const int x = std::max((int)std::floor(rect.x * w) - 1, 0);
    const int y = std::max((int)std::floor(rect.y * h) - 1, 0);
    gl->glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, (int)std::ceil(rect.z * w) + 1 - x, (int)std::ceil(rect.w * h) + 1 - y);
}

void drawSkyWithin(BPWorld *world, const GLKVector4 &rect) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESFrameBuffer *target = CGLESFrameBuffer::GetCurrentFrameBuffer();
    if (gl == nullptr || target == nullptr) {
        drawSky(world);
        return;
    }
    // Negated comparisons, so a rect with a NaN counts as empty too.
    if (!(rect.x < rect.z) || !(rect.y < rect.w)) {
        return;
    }
    scissorTo(target, rect);
    drawSky(world);
    // The scissor test is off afterwards whatever it was before, so a caller using its own must
    // switch it on again.
    gl->glDisable(GL_SCISSOR_TEST);
}

void drawSky(BPWorld *world) { drawSkyInBoxes(world, nullptr, 0, nullptr); }

void drawSkyInBoxes(BPWorld *world, const int *boxes, int boxCount, const int *restore) {
    static KeptTexture keptSky[kSkyCount];
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The sky casts no shadow, so a depth pass draws none. The cast also stops a null world before
    // getWorldSize is called on it.
    if (gl == nullptr || gl->isShadowDepthShaderCurrent() || asGameWorld(world) == nullptr) {
        return;
    }
    // The hour is read once for the whole draw, so that picture and scale belong to the same sky
    // even when the hour turns meanwhile.
    const int index = skyIndexForLocalTime();
    CGLESTexture *texture = keptSky[index].get(kSkyTextures[index], 0);
    if (texture == nullptr || !texture->bindTexture(0)) {
        return;
    }
    float radius = world->getWorldSize();
    GLKVector4 colour = GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f);
    // With the main light dimmed the sky takes that light's ambient colour, as lighting is off
    // while it is drawn and would not darken it. Without a light 0 a dark grey of 0.1 stands in.
    if (GLES2LightNode::isMainLightDimmed()) {
        GLES2LightNode *light = GLES2LightNode::getLightById(0);
        GLKVector3 ambient = light != nullptr ? light->getAmbient() : GLKVector3Make(0.1f, 0.1f, 0.1f);
        colour = GLKVector4Make(ambient.x, ambient.y, ambient.z, 1.0f);
    }
    const float scale = skyTextureScale(index);
    CoverBoxes within;
    within.boxes = boxes;
    // Without boxes the count is forced to 0, whatever was passed, so the cover is drawn in one
    // piece.
    within.count = boxes != nullptr ? boxCount : 0;
    within.restore = restore;
    // The texture must be bound before this, since both ways of drawing read it from unit 0; each
    // path unbinds it at its end.
    if (drawSkyOverView(gl, radius, scale, colour, within)) {
        texture->unBindTexture();
        return;
    }
    gl->pushMatrix();
    int64_t upperHalf = 0;
    CGLESVertexBuffer *sphere = skySphereVertexBuffer(GLKVector2Make(scale, scale), &upperHalf, gl->isReducedDetail());
    if (sphere != nullptr) {
        gl->scale(radius, radius, radius);
        gl->glColor4f(colour.x, colour.y, colour.z, colour.w);
        gl->glDisable(GL_LIGHTING);
        // Only a counter-clockwise front is turned round and later put back. A pass that already
        // has clockwise fronts keeps its setting.
        GLenum front = gl->getFrontFace();
        // The sphere is seen from inside.
        if (front == GL_CCW) {
            gl->glFrontFace(GL_CW);
        }
        gl->updateMatrixUniforms();
        // The upper half comes first in the buffer, so drawing just that many vertices leaves out
        // triangles the clip plane would cut away anyway. A count of 0 means the order is unknown,
        // and the whole sphere is drawn.
        if (upperHalf > 0 && isClippedBelowGround(gl)) {
            sphere->drawArraysVAO(GL_TRIANGLES, 0, upperHalf);
        } else {
            sphere->draw(GL_TRIANGLES);
        }
        if (front == GL_CCW) {
            gl->glFrontFace(GL_CCW);
        }
        gl->updateMatrixUniforms();
        gl->glEnable(GL_LIGHTING);
        gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    gl->popMatrix();
    texture->unBindTexture();
}

// ---- ground ----

void ensureGroundTextureName() {
    if (getCurrentTextureName(kCategoryGround).empty()) {
        setCurrentTextureName(kCategoryGround, kGroundTextures[0]);
    }
}

std::string getCurrentGroundTextureName() {
    return getCurrentTextureNameOrDefault(kCategoryGround, kGroundTextures, kGroundCount);
}

int getCurrentGroundTextureIndex() { return 0; }

void setGroundTextureByIndex(int index, GameAppTextureGround *ground) {
    // The name is stored before the node is touched, as applyGroundTexture reads it from there.
    // With a null ground only the name changes. The three setters below work the same way.
    setCurrentTextureFromTable(kCategoryGround, kGroundTextures, kGroundCount, index);
    applyGroundTexture(ground);
}

void setGroundTextureName(const std::string &name, GameAppTextureGround *ground) {
    setCurrentTextureName(kCategoryGround, name);
    applyGroundTexture(ground);
}

void resetGroundTexture(GameAppTextureGround *ground) {
    setCurrentTextureToFirst(kCategoryGround, kGroundTextures, kGroundCount);
    applyGroundTexture(ground);
}

void selectNextGroundTexture(GameAppTextureGround *ground) {
    selectNextTexture(kCategoryGround, kGroundTextures, kGroundCount);
    applyGroundTexture(ground);
}

void applyGroundTexture(GameAppTextureGround *ground) {
    std::string name = getCurrentGroundTextureName();
    if (ground != nullptr && !name.empty()) {
        // The ground gets its texture first because the terrain then takes its base texture from
        // this ground.
        ground->setGroundTexture(name);
        // The terrain presets are laid over the ground's own texture.
        GameAppTerrainNode::setTerrainBaseTextureFromGround(ground);
    }
}

GameAppTextureGround *createTextureGround(int32_t columns, int32_t rows, GLKVector3 size) {
    ensureGroundTextureName();
    // The larger cell count serves both directions, so on a grid of unequal sides the scale
    // follows the side with more cells.
    GLKVector2 scale = calcPlaneTextureScale(std::max(columns, rows), GLKVector2Make(size.x, size.z));
    auto *ground = GLES2Object::create<GameAppTextureGround>(columns, rows, size, scale);
    ground->setAlwaysDrawn(true);
    return ground;
}

GLKVector2 calcPlaneTextureScale(int32_t cells, GLKVector2 size) {
    ensureGroundTextureName();
    float n = (float)cells;
    // 40 cells across a width of 100 are 2.5 each, so the scale is 0.025 / 0.25 = 0.1. Width and
    // depth must be above 0, as they end up as divisors.
    return GLKVector2Make(0.025f / ((size.x / n) / 10.0f), 0.025f / ((size.y / n) / 10.0f));
}

// ---- normal maps ----

bool findNormalMapFile(const std::string &path, std::string &out) {
    // Cleared before any check, so a false return leaves no earlier answer behind;
    // findNormalMapFiles relies on this for its empty entries.
    out.clear();
    if (!fileExists(path)) {
        return false;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is sought in the last part of the path only, so one in a folder name is not taken
    // for an extension: "a.b/wall" keeps the base "wall".
    size_t dot = last.rfind('.');
    std::string base = dot == std::string::npos ? last : last.substr(0, dot);
    if (base.empty()) {
        return false;
    }
    // For "textures/wall.jpg" this tries "textures/wall_NRM.png" and then "textures/wall_NRM.jpg".
    // The source's own extension plays no part.
    for (const char *extension : {".png", ".jpg"}) {
        std::string candidate = folder + "/" + base + "_NRM" + extension;
        if (fileExists(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

bool findNormalMapFiles(const std::vector<std::string> &paths, std::vector<std::string> &out) {
    out.clear();
    bool found = false;
    std::string one;
    for (const std::string &path : paths) {
        // The call stands left of the or on purpose: the other way round it would be skipped after
        // the first hit, and the remaining paths would repeat an old answer.
        found = findNormalMapFile(path, one) || found;
        out.push_back(one);
    }
    return found;
}

// ---- sections ----

bool archiveTextureNameSection(const char *tag, const std::vector<TextureNameEntry> &entries, std::string &out) {
    // These refusals, and the one for length below, come before anything is appended, so out is
    // unchanged on false.
    if (tag == nullptr || std::strlen(tag) != 4 || entries.empty()) {
        return false;
    }
    // Summed in 64 bits, so that the check against the 32-bit fields can't itself overflow. Three
    // entries with one 15-letter name make 3 * 28 + 15 = 99 bytes, 139 with the head.
    int64_t entriesLength = 0;
    for (const TextureNameEntry &entry : entries) {
        entriesLength += kEntryHeaderSize + (int64_t)entry.second.size();
    }
    if (entriesLength > INT32_MAX - kSectionHeaderSize) {
        return false;
    }
    GameAppItemRecord::SectionWriter section(out, GameAppItemRecord::makeTag(tag), kSectionHeaderSize);
    for (const TextureNameEntry &entry : entries) {
        uint8_t bytes[kEntryHeaderSize] = {};
        GameAppItemRecord::Writer head(bytes, kEntryHeaderSize);
        head.putInt(TextureEntry::kCategory, (uint32_t)entry.first);
        // The name's offset counts from the start of its own entry, not from the section.
        head.putInt(TextureEntry::kNameOffset, kEntryHeaderSize);
        head.putInt(TextureEntry::kNameLength, (uint32_t)entry.second.size());
        out.append(reinterpret_cast<const char *>(bytes), kEntryHeaderSize);
        out += entry.second;
    }
    // The head is filled in last, since appending the entries may move the string's storage.
    GameAppItemRecord::Writer head = section.finish();
    head.putInt(TextureSection::kEntryCount, (uint32_t)entries.size());
    head.putInt(TextureSection::kFirstEntry, kSectionHeaderSize);
    head.putInt(TextureSection::kEntryBytes, (uint32_t)entriesLength);
    return true;
}

bool parseTextureNameSection(const uint8_t *data, int64_t length, std::string &tagOut,
                             std::vector<TextureNameEntry> &entriesOut) {
    const GameAppItemRecord::Reader section(data, length);
    // At least 40 bytes must be there before any head field is read; this also covers the four tag
    // bytes copied at the end.
    if (!section.holds(kSectionHeaderSize)) {
        return false;
    }
    if (section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        return false;
    }
    int32_t count = section.getInt(TextureSection::kEntryCount);
    std::vector<TextureNameEntry> entries;
    // A count of 0 or less is accepted as a section without entries; callers that need one check
    // for it themselves.
    if (count > 0) {
        int64_t at = section.getInt(TextureSection::kFirstEntry);
        // Every entry needs its 28 header bytes, so the count is bounded by
        // the length before anything is kept.
        if (at < 0 || (int64_t)count > length / kEntryHeaderSize) {
            return false;
        }
        for (int32_t i = 0; i < count; i++) {
            if (at + kEntryHeaderSize > length) {
                return false;
            }
            const GameAppItemRecord::Reader entry = section.at(at);
            int32_t category = entry.getInt(TextureEntry::kCategory);
            int64_t nameOffset = entry.getInt(TextureEntry::kNameOffset);
            int64_t nameLength = entry.getInt(TextureEntry::kNameLength);
            std::string name;
            if (nameLength > 0) {
                // The sums are 64-bit over 32-bit stored values, so a huge offset or length can't
                // wrap round and slip under the limit.
                if (nameOffset < 0 || at + nameOffset + nameLength > length) {
                    return false;
                }
                name.assign(reinterpret_cast<const char *>(entry.getBytes({nameOffset, nameLength})),
                            (size_t)nameLength);
            } else if (nameLength < 0) {
                return false;
            }
            entries.emplace_back(category, std::move(name));
            // The next entry follows header and name directly, whatever the name's offset says.
            // With the first at 40 and a 15-letter name, the second starts at 83.
            at += kEntryHeaderSize + (nameLength > 0 ? nameLength : 0);
        }
    }
    // The outputs are written only here, after every entry has passed, so a refusal halfway leaves
    // the caller's values alone.
    tagOut.assign((const char *)data, 4);
    entriesOut.swap(entries);
    return true;
}

bool archiveTextureSection(BPWorld *world, std::string &out) {
    // The world is needed but not read: the names belong to the process, not to one world.
    if (world == nullptr) {
        return false;
    }
    std::vector<TextureNameEntry> entries;
    for (TextureCategory category : {kCategoryGround, kCategorySky, kCategoryWater}) {
        // An unset name is stored as an empty one, and reading it back leaves the name current at
        // that time.
        entries.emplace_back(category, getCurrentTextureName(category));
    }
    return archiveTextureNameSection("Txtr", entries, out);
}

bool unarchiveTextureSection(BPWorld *world, const uint8_t *data, int64_t length) {
    std::string tag;
    std::vector<TextureNameEntry> entries;
    // The tag is compared after parsing, so a well-formed section of another kind is refused
    // before any name changes.
    if (world == nullptr || !parseTextureNameSection(data, length, tag, entries) || tag != "Txtr") {
        return false;
    }
    for (const TextureNameEntry &entry : entries) {
        // A ground name becomes a file name later: only a plain one is taken.
        if (entry.first == kCategoryGround && !entry.second.empty() &&
            !GameAppResourseManager::isPlainName(entry.second)) {
            continue;
        }
        setCurrentTextureName(entry.first, entry.second);
    }
    // Without a ground node the names are still taken over and wait in the map until a ground asks
    // for them.
    if (asGameWorld(world) != nullptr) {
        if (auto *ground = dynamic_cast<GameAppTextureGround *>(world->getGroundNode())) {
            applyGroundTexture(ground);
        }
    }
    return true;
}

bool archiveWaterSection(BPWorld *world, std::string &out) {
    GameAppBPWorld *game = asGameWorld(world);
    if (game == nullptr) {
        return false;
    }
    auto *water = dynamic_cast<GameAppTextureWater *>(game->getWaterNode());
    // What is stored is the texture the water node really carries, not the current name of the
    // water category.
    if (water == nullptr || water->getTextureFileName() == nullptr) {
        return false;
    }
    return archiveTextureNameSection("Watr", {TextureNameEntry(kCategoryWater, water->getTextureFileName())}, out);
}

bool unarchiveWaterSection(BPWorld *world, const uint8_t *data, int64_t length) {
    std::string tag;
    std::vector<TextureNameEntry> entries;
    if (world == nullptr || !parseTextureNameSection(data, length, tag, entries) || tag != "Watr" || entries.empty()) {
        return false;
    }
    GameAppBPWorld *game = asGameWorld(world);
    if (game == nullptr) {
        // The section itself is sound but this kind of world has no such water, so it counts as
        // read.
        return true;
    }
    auto *water = dynamic_cast<GameAppTextureWater *>(game->getWaterNode());
    // A world without water gets a node now, as the texture needs one to go to. The node is
    // fetched and cast again, because creation gives no result here.
    if (water == nullptr) {
        game->createWaterNode(false);
        water = dynamic_cast<GameAppTextureWater *>(game->getWaterNode());
        if (water == nullptr) {
            return true;
        }
    }
    const std::string &name = entries[0].second;
    bool result = water->setWaterTexture(name.c_str());
    // A name stored without its folder is tried again inside water_texture/. The plain-name check
    // keeps a name with a path of its own from being joined to that folder.
    if (!result && GameAppResourseManager::isPlainName(name)) {
        water->setWaterTexture(("water_texture/" + name).c_str());
    }
    water->prepareTextures();
    return result;
}

int findWaterTextureIndex(const char *name) {
    // The empty name needs its own check, since strstr finds an empty text in any string and would
    // answer 0.
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    for (int i = 0; i < kWaterCount; i++) {
        // The name may be just a part of the entry, such as the file name without its folder; the
        // first entry containing it wins.
        if (std::strstr(kWaterTextures[i], name) != nullptr) {
            return i;
        }
    }
    return -1;
}

} // namespace GameAppTextureNode
