// What a train car draws besides its body: its wheels axle by axle, the side
// rods of a steam locomotive and the cab meters of the driving locomotive.
#include "game/trains/GameAppTrainNode.h"

#include "game/base/GameAppResourseManager.h"

#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "formats/GLModel.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESCircle.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESQuad.h"
#include "railway/BPRailwayPathPipe.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by i + 1 in drawGLCabMeters(), so this order must match the values and needle angles:
// the middle face belongs to the speed reading.
constexpr const char *kMeterFaces[3] = {"1002.png", "1003.png", "1004.png"};

} // namespace

// Keeps raw pointers into the model cache, so they are looked up again once the cache's removal
// count has moved, since a removed model may be one of them. Every draw that uses these pointers
// calls this first; while the count stands still it costs one comparison.
void GameAppTrainNode::resolveDrawingModels() {
    const uint64_t removals = GLModelCache::getRemovalCount();
    if (_drawingModelsCheckedAt == removals) return;
    // Stored as read before the lookups, so a removal that happens during them makes the next call
    // resolve again.
    _drawingModelsCheckedAt = removals;
    for (int group = 0; group < 3; group++) {
        _wheelModels[group] = nullptr;
        if (trainWheelInfo._axleCount[group] <= 0) continue;
        const std::string path = getTrainModelFilePath(getWheelModelFileName(trainWheelInfo._wheelModelType[group]));
        _wheelModels[group] = BPModelBody::getModelWithPath(path.c_str());
    }
    _meterModel = BPModelBody::getModelWithPath(getTrainModelFilePath("speedometer_01.dae").c_str());
    for (int i = 0; i < 3; i++) {
        GameAppResourseManager::getModelTextureFilePath(GameAppResourseManager::kModelKindTrain, kMeterFaces[i],
                                                        _meterFaces[i]);
        // The path has just been rewritten, so the texture found for the earlier one is dropped
        // and the next draw looks it up anew.
        _meterFaceTextures[i].forget();
    }
}

// ---- body and wheels ----

void GameAppTrainNode::drawBody(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    BPRailwayTrain::drawBody(renderer, parentMatrix);
    if (isMainLocomotive()) drawGLCabMeters();
}

void GameAppTrainNode::drawWheels(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    BPRailwayTrain::drawWheels(renderer, parentMatrix);
    if (_hasSmoke) drawGLSideRods();
}

void GameAppTrainNode::drawWheelModels() { drawGLWheelModelAll(); }

// Draws two wheels per axle, one on each side. The axle offsets lie in one flat list, group 0
// first, then 1, then 2: with axle counts 2, 3 and 1, the groups use entries 0-1, 2-4 and 5.
void GameAppTrainNode::drawGLWheelModelAll() {
    resolveDrawingModels();
    const TrainWheelInfo &w = trainWheelInfo;
    const GLKMatrix4 spin = GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(getWheelRotation()));
    const int axleCountSum = w._axleCount[0] + w._axleCount[1] + w._axleCount[2];
    // A mismatch is only reported. Drawing goes on, and the index check in the loop leaves out
    // axles that have no offset.
    if (axleCountSum > 0 && (int)w._wheelAxleOffset.size() != axleCountSum) {
        CMisc::Print(
            "Error GameAppTrainNode::drawGLWheelModelAll() : trainWheelInfo._wheelAxleOffset.size[%d] != axleCountSum[%d]\n",
            (int)w._wheelAxleOffset.size(), axleCountSum);
    }
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    // Radius before the group's scale: a track width of 1 gives 0.35, and a group scale of 2 makes
    // that 0.7. The wheels stand half a track width to either side.
    const float r = 0.35f * param.track_width;
    const float side = 0.5f * param.track_width;
    size_t next = 0;
    for (int group = 0; group < 3; group++) {
        const int count = w._axleCount[group];
        if (count <= 0) continue;
        GLModel *model = _wheelModels[group];
        const float scale = w._wheelScale[group];
        for (int axle = 0; axle < count; axle++) {
            // The index advances even when the axle is skipped, so a group without a model does
            // not shift the offsets of the groups after it.
            const size_t index = next++;
            if (model == nullptr || index >= w._wheelAxleOffset.size()) continue;
            const float x = w._wheelAxleOffset[index];
            const GLKVector3 size = GLKVector3MultiplyScalar(getWheelScale(), scale);
            drawWheelModel(model, spin, r * scale, GLKVector3Make(x, 0.0f, -side), size);
            drawWheelModel(model, spin, r * scale, GLKVector3Make(x, 0.0f, side), size);
        }
    }
}

// Draws one bar per side joining the first two axles of group 1. Only the crank offset turns with
// the wheels, not the bar itself, so the rod circles while staying parallel to the car.
void GameAppTrainNode::drawGLSideRods() {
    const TrainWheelInfo &w = trainWheelInfo;
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    if (!_hasSmoke || w._axleCount[1] < 2 || gl == nullptr || cube == nullptr) return;
    // Group 1 starts after the axles of group 0; a negative count is taken as none. The check on k
    // + 1 covers both entries read below.
    const size_t k = (size_t)std::max(0, w._axleCount[0]);
    if (k + 1 >= w._wheelAxleOffset.size()) return;
    const float o0 = w._wheelAxleOffset[k];
    const float o1 = w._wheelAxleOffset[k + 1];
    if (o0 - o1 == 0.0f) return;
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    const float h = param.rail_size;
    const float s1 = w._wheelScale[1];
    // Forward crossed with up gives the axle direction: forward (1, 0, 0) yields (0, 0, 1).
    const GLKVector3 axle = GLKVector3CrossProduct(getForwardAxis(), GLKVector3Make(0, 1, 0));
    const GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(-getWheelAngle(), axle.x, axle.y, axle.z);
    // At wheel angle 0 the rod hangs 0.3 * s1 below the pivot height; half a turn later it is as
    // far above it.
    const GLKVector3 crank = GLKQuaternionRotateVector3(turn, GLKVector3Make(0.0f, -0.3f * s1, 0.0f));
    // With offsets 1.5 and -0.5 the bar is centred at 0.5 and scaled to a length of 2.
    const float centre = 0.5f * (o0 + o1);
    gl->pushMatrix();
    gl->multMatrix(getCarMatrix(true, nullptr, nullptr));
    gl->translate(0.0f, s1 - getCenterOffset().y, 0.0f);
    gl->translate(crank.x, crank.y, crank.z);
    gl->glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    for (int sideSign = -1; sideSign <= 1; sideSign += 2) {
        gl->pushMatrix();
        gl->translate(centre, 0.0f, (float)sideSign * (0.5f * param.track_width + h));
        gl->scale(std::fabs(o0 - o1), 0.75f * h, 0.5f * h);
        cube->draw();
        gl->popMatrix();
    }
    // The colour is not part of the matrix stack, so it is put back to white by hand.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->popMatrix();
}

// ---- cab meters ----

void GameAppTrainNode::getCabMeterValues(float values[3]) const {
    const float top = getTargetSpeed();
    float f = 0.0f;
    // The sign is dropped, so reversing reads like driving forward: -30 against a target of 60
    // gives 0.5, and 90 is held at 1. A target of zero or less skips the division and leaves all
    // three readings at 0.
    if (top > 0.0f) f = std::clamp(std::fabs(getSignedSpeed()) / top, 0.0f, 1.0f);
    values[0] = f > 0.0f ? 0.75f : 0.0f;
    values[1] = f;
    values[2] = f > 0.0f ? 0.2f : 0.0f;
}

void GameAppTrainNode::getCabMeterNeedleAngles(float angles[3]) const {
    float values[3];
    getCabMeterValues(values);
    // Maps 0 to -120 degrees and 1 to 150, a sweep of 270; a reading of 0.5 gives 15.
    for (int i = 0; i < 3; i++) angles[i] = values[i] * 270.0f - 120.0f;
}

void GameAppTrainNode::drawGLCabMeters() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) return;
    resolveDrawingModels();
    GLModel *meter = _meterModel;
    const GLModel::Box *box = meter != nullptr ? meter->getBoundingBox() : nullptr;
    CGLESCircle *circle = CGLESCircle::getStandardGeometry();
    CGLESQuad *quad = CGLESQuad::getStandardGeometry();
    // The dials are sized and placed from the model's box, so without a valid one neither the
    // meter nor its dials are drawn.
    if (box == nullptr || !box->isValid() || circle == nullptr || quad == nullptr) return;
    const GLKMatrix4 m = getCarMatrix(true, nullptr, nullptr);
    const GLModel::Vertexf3 c = box->getCenter();
    const GLModel::Vertexf3 size = box->getSize();
    const bool zUp = meter->isUpAxisZ();
    // The meter sits one unit down along whichever axis is up in the model, and is turned half
    // round about that same axis below.
    const float ty = zUp ? 0.0f : -1.0f;
    const float tz = zUp ? -1.0f : 0.0f;

    gl->pushMatrix();
    gl->multMatrix(m);
    gl->translate(-2.0f, ty, tz);
    if (zUp) {
        gl->rotate(180.0f, 0, 0, 1);
    } else {
        gl->rotate(180.0f, 0, 1, 0);
    }
    gl->scale(0.5f, 0.5f, 0.5f);
    // The last transform reaches the vertices first: the model is centred on its box, then halved,
    // then turned. Without this shift it would turn and shrink about its own origin.
    gl->translate(-c.x, -c.y, -c.z);
    meter->drawModel(nullptr, false);
    gl->popMatrix();

    float angles[3];
    getCabMeterNeedleAngles(angles);
    const float u = 0.1f * size.x;
    gl->pushMatrix();
    gl->multMatrix(m);
    gl->translate(-2.0f, ty, tz);
    // The dials sit 2.25 * u apart, at 0.25, 2.5 and 4.75 times u for i = -1, 0 and 1.
    for (int i = -1; i <= 1; i++) {
        gl->pushMatrix();
        gl->translate(0.04f * size.z, 2.5f * u + 2.25f * u * (float)i, 0.22f * size.y);
        gl->rotate(45.0f, 0, 1, 0);
        gl->rotate(90.0f, 0, 0, 1);
        // The hub, then the dial.
        gl->pushMatrix();
        gl->glColor4f(0, 0, 0, 1);
        // A tiny lift off the dial's plane, so that the two surfaces do not coincide and flicker;
        // the face and needle get the same one.
        gl->translate(0.0f, 0.001f * u, 0.0f);
        gl->scale(0.1f * u, 1.0f, 0.1f * u);
        circle->draw();
        gl->popMatrix();
        gl->pushMatrix();
        gl->glColor4f(1, 1, 1, 1);
        gl->scale(u, 1.0f, u);
        circle->draw();
        gl->popMatrix();
        // The face.
        CGLESTexture *face =
            _meterFaceTextures[i + 1].find(_meterFaces[i + 1], CGLESTextureManager::GetMaxTextureSize());
        gl->pushMatrix();
        // When the texture cannot be bound the dial stays plain white, and the needle is still
        // drawn. The matrix pop stands outside the branch to keep the stack balanced either way.
        if (CGLESTextureManager::BindTextureAndEnable(face, 0)) {
            gl->translate(0.0f, 0.001f * u, 0.0f);
            gl->translate(0.0f, 0.0f, -0.3f * u);
            gl->rotate(90.0f, 1, 0, 0);
            gl->scale(-u, u, 1.0f);
            quad->draw();
            CGLESTexture::UnBindTextureUnit(0);
        }
        gl->popMatrix();
        // The needle.
        gl->pushMatrix();
        gl->glColor4f(0, 0, 0, 1);
        gl->translate(0.0f, 0.001f * u, 0.0f);
        gl->rotate(90.0f, 1, 0, 0);
        gl->rotate(angles[i + 1], 0, 0, 1);
        // Half of the 0.8 * u length, applied after the rotation, so the shift runs along the
        // needle and it swings about the dial's centre by its end.
        gl->translate(0.0f, 0.4f * u, 0.0f);
        gl->scale(0.05f * u, 0.8f * u, 1.0f);
        quad->draw();
        gl->popMatrix();
        gl->popMatrix();
    }
    gl->glColor4f(1, 1, 1, 1);
    gl->popMatrix();
}
