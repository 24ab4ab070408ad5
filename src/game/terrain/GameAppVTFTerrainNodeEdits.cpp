// The terrain node's edit requests: the queue any thread fills and the
// drawing thread empties during the node's update, and the commands it runs.
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "game/terrain/GameAppGroundBodies.h"

#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/terrain/GameAppVTFTerrainNodeInternal.h"

#include "core/CGLESFrameBuffer.h"
#include "platform/Platform.h"
#include "render/GLES2PaintFilter.h"

#include <algorithm>
#include <memory>

using namespace GameAppVTFTerrainNodeInternal;

// ---- edit requests ----

void GameAppVTFTerrainNode::setEditMode(int mode) { requestEditMode(mode); }

void GameAppVTFTerrainNode::editHeight(int mode) { requestStroke(mode); }

void GameAppVTFTerrainNode::clearHeight(bool readBack, bool queued) { requestClear(readBack, queued); }

void GameAppVTFTerrainNode::fitToTracks(bool cut) { requestFitToTracks(cut); }

void GameAppVTFTerrainNode::requestEditMode(int mode) { queueBrushCommand(kCommandEditMode, mode); }

void GameAppVTFTerrainNode::requestStroke(int mode) { queueBrushCommand(kCommandStroke, mode); }

// The brush's point, radius and step are copied when the request is made, and runStroke paints
// from these copies, so moving the brush afterwards doesn't shift a stroke that is already
// waiting. A tool change goes through here too, though runEditMode reads just the argument.
void GameAppVTFTerrainNode::queueBrushCommand(int type, int mode) {
    EditCommand command;
    command.type = type;
    command.time = Platform::MediaTime();
    command.argument = mode;
    command.point[0] = _editPoint.x;
    command.point[1] = _editPoint.y;
    command.point[2] = _editPoint.z;
    command.radius = _brushRadius;
    command.step = _heightStep;
    queueEditCommand(command);
}

// With queue false the clear runs inside this call, which draws into the edit frame buffer, so the
// caller must then be on the GL thread. With queue true it may come from elsewhere and waits for
// processEditQueue. The flag carries readBack through to runClear.
void GameAppVTFTerrainNode::requestClear(bool readBack, bool queue) {
    EditCommand command;
    command.type = kCommandClear;
    command.time = Platform::MediaTime();
    command.flag = readBack ? 1 : 0;
    if (queue) {
        queueEditCommand(command);
    } else {
        runClear(command);
    }
}

void GameAppVTFTerrainNode::requestFitToTracks(bool cut) {
    EditCommand command;
    command.type = kCommandFit;
    command.time = Platform::MediaTime();
    // The argument holds the pass constant rather than the bool, and runFitToTracks compares it
    // with kEditPassCut.
    command.argument = cut ? kEditPassCut : kEditPassFill;
    queueEditCommand(command);
}

// Like requestClear: queue false uploads within the call and needs the GL thread, queue true
// leaves it to the node's update.
void GameAppVTFTerrainNode::requestUpload(bool queue) {
    EditCommand command;
    command.type = kCommandUpload;
    command.time = Platform::MediaTime();
    if (queue) {
        queueEditCommand(command);
    } else {
        runUpload(command);
    }
}

void GameAppVTFTerrainNode::requestReadBack(bool queue) {
    EditCommand command;
    command.type = kCommandReadBack;
    command.time = Platform::MediaTime();
    if (queue) {
        queueEditCommand(command);
    } else {
        runReadBack(command);
    }
}

// A failed lock drops the command without telling the caller, so a request is not a promise that
// the edit will run.
void GameAppVTFTerrainNode::queueEditCommand(const EditCommand &command) {
    if (!_editQueueLock.lock()) {
        return;
    }
    // One command of a kind waits at a time: a stroke made while another
    // still waits is dropped, so strokes land at most once a frame. A tool
    // picked while another still waits takes its place: the terrain ends up
    // with the tool the player chose last, the one the edit tab shows.
    bool waiting = false;
    for (EditCommand &queued : _editQueue) {
        if (queued.type == command.type) {
            if (command.type == kCommandEditMode) {
                // The argument alone is replaced. The waiting command keeps its place in the queue
                // and its first time, so picking tools in quick succession doesn't push the change
                // further back.
                queued.argument = command.argument;
            }
            waiting = true;
            break;
        }
    }
    if (!waiting) {
        _editQueue.push_back(command);
    }
    _editQueueLock.unlock();
}

void GameAppVTFTerrainNode::clearEditQueue() {
    if (_editQueueLock.lock()) {
        _editQueue.clear();
        _editQueueLock.unlock();
    }
}

// Gives the tool the terrain will have once the queue has run: a waiting tool change wins over
// _editMode, which runEditMode sets later. If the lock fails, the current mode is the answer.
int GameAppVTFTerrainNode::getRequestedEditMode() {
    int mode = _editMode;
    if (_editQueueLock.lock()) {
        for (const EditCommand &queued : _editQueue) {
            if (queued.type == kCommandEditMode) {
                mode = queued.argument;
            }
        }
        _editQueueLock.unlock();
    }
    return mode;
}

bool GameAppVTFTerrainNode::hasPendingEdits() {
    // The lock is tried last, so an early way out through the other tests leaves nothing locked. A
    // node without a world or a frame buffer reports no pending edits even when commands wait.
    if (!isSetUp() || _editFrameBuffer == nullptr || getWorld() == nullptr || !_editQueueLock.lock()) {
        return false;
    }
    const bool pending = !_editQueue.empty();
    _editQueueLock.unlock();
    return pending;
}

// Hands out a copy taken under the lock, so the caller can walk it while other threads go on
// queueing. It is empty if the lock fails.
std::vector<GameAppVTFTerrainNode::EditCommand> GameAppVTFTerrainNode::getQueuedCommands() {
    std::vector<EditCommand> copy;
    if (_editQueueLock.lock()) {
        copy = _editQueue;
        _editQueueLock.unlock();
    }
    return copy;
}

// Moves the due commands out under the lock and runs them after letting it go. They must run
// unlocked: runFitToTracks queues a read-back, which takes the same lock again. What a command
// queues while running waits for a later call.
void GameAppVTFTerrainNode::processEditQueue() {
    if (!isSetUp() || _editFrameBuffer == nullptr) {
        return;
    }
    // The queue holds at most one command per type: a fixed array, no allocation.
    EditCommand due[8];
    int dueCount = 0;
    if (!_editQueueLock.lock()) {
        return;
    }
    if (_editQueue.empty()) {
        _editQueueLock.unlock();
        return;
    }
    double now = Platform::MediaTime();
    for (size_t i = 0; i < _editQueue.size();) {
        const EditCommand &command = _editQueue[i];
        // The test is strict: a command stamped 10.0 with a delay of 0.5 is not yet due at 10.5,
        // but is at 10.6. One that isn't due stays queued without holding up those behind it.
        if (now - command.time > command.delay && dueCount < 8) {
            due[dueCount++] = command;
            // The command is a reference into the queue, so it has to be copied before the erase.
            // The next one slides into place i, which is why i doesn't advance here.
            _editQueue.erase(_editQueue.begin() + (long)i);
        } else {
            i++;
        }
    }
    _editQueueLock.unlock();
    for (int i = 0; i < dueCount; i++) {
        const EditCommand &command = due[i];
        switch (command.type) {
        case kCommandEditMode: runEditMode(command); break;
        case kCommandClear: runClear(command); break;
        case kCommandStroke: runStroke(command); break;
        case kCommandFit: runFitToTracks(command); break;
        case kCommandUpload: runUpload(command); break;
        case kCommandReadBack: runReadBack(command); break;
        default: break;
        }
    }
}

// ---- running the commands (GL thread) ----

void GameAppVTFTerrainNode::selectForEditing() {
    // setupOnGLThread makes an unselected terrain unselectable, so this is switched on again
    // before the node is selected.
    GLES2Node::setSelectable(true);
    select();
}

bool GameAppVTFTerrainNode::runEditMode(const EditCommand &command) {
    if (!isSetUp()) {
        return false;
    }
    _editMode = command.argument;
    GLKVector3 centre;
    GLKVector3 size;
    if (getWorldBounds(&centre, &size)) {
        // Pulls the brush back over the terrain when a tool is picked: with the centre at 0 and a
        // width of 100, a point at x = 70 moves to 50. The height y is left as it is.
        _editPoint.x = std::min(std::max(_editPoint.x, centre.x - size.x * 0.5f), centre.x + size.x * 0.5f);
        _editPoint.z = std::min(std::max(_editPoint.z, centre.z - size.z * 0.5f), centre.z + size.z * 0.5f);
    }
    if (_editMode == kEditModeNone) {
        deselect();
    } else {
        selectForEditing();
    }
    return true;
}

// Levels the whole height frame to the base level. Without the flag the height image on the CPU
// side keeps the old ground until a later read-back.
bool GameAppVTFTerrainNode::runClear(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    const float colour[4] = {_baseLevel, _baseLevel, _baseLevel, 1.0f};
    fillFrameBufferColour(_editFrameBuffer.get(), colour);
    if (command.flag != 0) {
        // Passing false reads back at once, so the height image already holds the level ground
        // when the archive cache is updated.
        requestReadBack(false);
        updateArchiveCache();
    }
    return true;
}

bool GameAppVTFTerrainNode::runStroke(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    int mode = command.argument;
    const bool toTracks = mode == kEditModeRaiseToTracks || mode == kEditModeLowerToTracks;
    // Both limit masks are asked for, although a stroke uses one of them. While either is missing
    // nothing is painted; update() calls updateTrackMasks ahead of the queue, so a later stroke
    // may find them.
    if (toTracks && (_raiseLimitMask == nullptr || _lowerLimitMask == nullptr)) {
        invalidateTrackMasks();
        return true;
    }
    // Raising and lowering move the ground by at least 2/255: a step of 1/255 is lifted to that,
    // one of 5/255 stays. Other modes take the step as given, in alpha.
    float s = std::max(command.step, 2.0f / 255.0f);
    GLKVector3 point = GLKVector3Make(command.point[0], command.point[1], command.point[2]);
    float r = command.radius;
    CGLESTexture *brush = brushTexture();
    float colour[4] = {1.0f, 1.0f, 1.0f, command.step};
    if (mode == kEditModeLower || mode == kEditModeDig || mode == kEditModeLowerToTracks) {
        colour[0] = colour[1] = colour[2] = colour[3] = s;
    } else if (mode == kEditModeRaise || mode == kEditModeRaiseToTracks) {
        colour[3] = s;
    }
    bool result = paintBrushAt(_editFrameBuffer.get(), brush, mode, nullptr, colour, point, r);
    // Plain lowering paints the same spot again with the base level in the fill pass. Digging and
    // lowering to the tracks skip this.
    if (mode == kEditModeLower) {
        const float ground[4] = {_baseLevel, _baseLevel, _baseLevel, 1.0f};
        paintBrushAt(_editFrameBuffer.get(), brush, kEditPassFill, nullptr, ground, point, r);
    }
    // The stroke has already changed the ground; now the same spot is blended with the limit mask.
    // After raising, the lower of the two stays, so ground at 0.6 over a limit of 0.5 ends at 0.5;
    // after lowering, the higher stays.
    if (toTracks) {
        const bool raise = mode == kEditModeRaiseToTracks;
        CGLESFrameBuffer *mask = raise ? _raiseLimitMask.get() : _lowerLimitMask.get();
        GLKVector2 frameSize;
        GLKVector2 centre;
        GLKVector2 size;
        getBrushRect(_editFrameBuffer.get(), &frameSize, &centre, &size, point, r);
        if (frameSize.x > 0.0f && frameSize.y > 0.0f) {
            // Picks the part of the mask that lies under the brush, in fractions of the frame. In
            // a frame 256 wide and high, a brush of 64 centred on 128 gives a scale of 0.25 and a
            // shift of 0.375 in x and -0.625 in y.
            GLKMatrix4 matrix = GLKMatrix4Multiply(
                GLKMatrix4MakeTranslation((centre.x - size.x * 0.5f) / frameSize.x,
                                          -(centre.y + size.y * 0.5f) / frameSize.y, 0.0f),
                GLKMatrix4MakeScale(size.x / frameSize.x, size.y / frameSize.y, 1.0f));
            GLES2PaintFilter filter;
            const int blend = raise ? kBlendMin : kBlendMax;
            result = filter.paintBrush(_editFrameBuffer.get(), mask->getTexture(0), blend, &matrix, centre.x, centre.y,
                                       size.x, size.y, colour);
        }
    }
    return result;
}

bool GameAppVTFTerrainNode::runFitToTracks(const EditCommand &command) {
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    bool cut = command.argument == kEditPassCut;
    std::unique_ptr<CGLESFrameBuffer> mask(createTrackMask(cut ? kEditPassCut : kEditPassFill));
    if (mask != nullptr) {
        // Cutting keeps the lower of ground and mask, filling the higher, over the whole frame.
        paintTextureOver(_editFrameBuffer.get(), mask->getTexture(0), cut ? kBlendMin : kBlendMax);
        mask.reset();
        updateArchiveCache();
    }
    // Queued, not run here: the height image, the physics ground and what stands on it follow in a
    // later pass of the queue.
    requestReadBack(true);
    return true;
}

// The opposite way to runReadBack: the height image is turned into a texture and copied into the
// edit frame buffer, which is made anew if its size or pixel depth no longer fits.
bool GameAppVTFTerrainNode::runUpload(const EditCommand &) {
    if (_editFrameBuffer == nullptr || _heightImage == nullptr) {
        return false;
    }
    std::unique_ptr<CGLESTexture> texture(createTextureFromImage(_heightImage.get()));
    if (texture == nullptr) {
        return false;
    }
    CGLESTexture *current = getHeightTexture();
    if (current == nullptr || current->getWidth() != texture->getWidth() ||
        current->getHeight() != texture->getHeight() || current->getBytesPerPixel() != texture->getBytesPerPixel()) {
        releaseEditFrameBuffer();
        createEditFrameBuffer(texture->getWidth(), texture->getHeight(), texture->getBytesPerPixel());
    }
    // Creating the new frame buffer may have failed after the old one was released, so it is
    // tested again.
    if (_editFrameBuffer != nullptr) {
        copyTextureToFrameBuffer(_editFrameBuffer.get(), texture.get());
    }
    texture.reset();
    updateArchiveCache();
    return true;
}

bool GameAppVTFTerrainNode::runReadBack(const EditCommand &) {
    // The figures and blocks on the ground as it was, to follow it.
    GameAppGroundBodies standing;
    standing.collect(getWorld(), this);
    releaseHeightImage();
    if (_editFrameBuffer == nullptr) {
        return false;
    }
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::string bytes;
    if (_editFrameBuffer->readFrameBuffer(&width, &height, &bytesPerPixel, bytes)) {
        _heightImage.reset(HeightImage::NewImage(width, height, bytesPerPixel, bytes.data(), (int64_t)bytes.size()));
        // update() compares this count with the one its ground shape was built from, so a new
        // image has to raise it or the physics would keep the old heights.
        _heightImageVersion++;
    }
    updateArchiveCache();
    if (_heightImage != nullptr && _heightImage->hasData()) {
        // Tunnels and structures take their places from the terrain, so they are asked to follow
        // once the new heights are in.
        GameAppTrackNode::fitAllTunnelsToTerrain();
        GameAppStructureNode::requestTerrainPlacementForAll();
        // The collision ground takes the new heights before the bodies are
        // set on them: no step is to find a body inside the old ground.
        if (isSetUp()) {
            setupPhysics();
        }
        standing.standOnNewGround(this);
        return true;
    }
    _heightImage.reset();
    // Losing the image counts as a change too, so whatever was built from the old version is seen
    // to be out of date.
    _heightImageVersion++;
    return false;
}
