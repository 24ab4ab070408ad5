// The game's junction items: a switch with its lever and a click arrow,
// stoppers, a signal, a level crossing with gates, blinking lamps and a bell,
// and a marker crossing drawn as a box. Each is a railway switch with the
// models of its kind; it writes its own item record and the switches section
// of the layout document ("Swch").
#pragma once

#include "railway/BPRailwayTrackSwitch.h"

#include "core/CGLESKeptTexture.h"
#include "game/base/GameAppItemRecord.h"
#include "game/track/GameAppTrackNode.h"

#include <cstdint>
#include <string>
#include <vector>

class CGLESQuad;
class GLES2World;
class GLModel;
class OpenALSource;

class GameAppSwitchNode : public BPRailwayTrackSwitch {
public:
    // Item kinds (the switch type).
    enum { eTypeSwitch = 0, eTypeStopper = 1, eTypeStopper2 = 2, eTypeSignal = 100, eTypeCrossing = 101,
           eTypeMarker = 102 };
    static constexpr int kItemSize = 188;
    static constexpr int kSectionHeaderSize = 88;

    GameAppSwitchNode(int type, GLKVector3 position);
    GameAppSwitchNode(int type, const int layout[4], GLKVector3 position);
    // A type-0 switch that reads the record at set-up (kept only when the
    // length is at least one record).
    GameAppSwitchNode(const uint8_t *bytes, int64_t length);
    ~GameAppSwitchNode() override;

    // The item of the type with its branch layout: 2 tracks per side below
    // 100, 1 from 100 up.
    static GameAppSwitchNode *create(int type, GLKVector3 position);

    const char *getClassName() const override { return "GameAppSwitchNode"; }
    void update(GLES2Renderer *renderer, float timeStep) override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    // A switch carried by the pointer takes its lines along over the ground
    // as a carried line does: as high over it as they stood as the drag
    // began, then each piece fits its tunnels where it was let go.
    void dragBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    // The switch's lines set down on the ground where they are now (see
    // dragBegin). True when they moved.
    bool layCarriedGroupOnGround();
    void setupOnGLThread() override;
    void drawSwitch(GLES2Renderer *renderer, int type, GLKMatrix4 parentMatrix) override;
    float getTrackWidth() const override;
    GLKVector3 getStateColor(int position) const override;
    // The top of the tallest model the item stands up (its lever, stopper,
    // signal post or crossing), from its position.
    GLKVector3 getStandingTop() const;
    // What the item stands up beside its rails, as it covers the ground: a
    // lever, a stopper, a signal post, a crossing's sign, posts and gates, a
    // marker's box. Each lies along the way from `from` to `to` (one point
    // for a post), in the world at the item's height, reaches `reach` about
    // it and stands `height` over it, as high as the item's tallest model.
    struct Stand {
        GLKVector3 from, to;
        float reach, height;
    };
    void getStands(std::vector<Stand> &out) const;

    // ---- items ----
    virtual bool archiveItem(std::string &out) const;
    virtual bool unarchiveItem(const uint8_t *bytes, int64_t length);
    // ---- crossing and models ----
    virtual void updateCrossingGate(float timeStep);
    virtual bool resolveModelPath(const char *name, std::string &out) const;
    virtual void drawSwitchLever(GLES2Renderer *renderer);
    virtual void drawStopper(GLES2Renderer *renderer);
    virtual void drawSwitchArrow(GLES2Renderer *renderer);
    virtual void drawSignal(GLES2Renderer *renderer);
    virtual void drawLevelCrossing(GLES2Renderer *renderer);
    virtual void drawMarkerItem(GLES2Renderer *renderer);
    virtual void drawItemModel(const char *name, GLKVector3 offset, GLKVector3 fitSize, float angle);
    virtual void drawItemModelRotated(const char *name, GLKVector3 offset, GLKVector3 fitSize,
                                      GLKQuaternion rotation, GLKVector3 pivot);
    virtual void drawColoredBox(GLKVector3 offset, GLKVector3 size, GLKVector3 colour);
    virtual void drawStatusBox();

    void releaseBell();
    void playBell();

    // ---- the switches section ----
    static bool archiveSwitches(GLES2World *world, std::string &out);
    static bool unarchiveSwitches(GLES2World *world, const uint8_t *bytes, int64_t length);

    double getClickTime() const { return _click_time; }
    double getLampTime() const { return _lamp_time; }
    float getGateAngle() const { return _gate_angle; }
    const std::string &getModelFileName() const { return _model_file_name; }
    OpenALSource *getBellSource() const { return _bell_source; }
    // The record waiting for the set-up (empty once read).
    const std::string &getArchiveBytes() const { return _archive_bytes; }
    bool hasArchiveBytes() const { return !_archive_bytes.empty(); }
    // Reads the record waiting for the set-up, if any: the switch takes its
    // branch pieces from the world.
    void takeArchiveBytes();
    // Every switch of the world read in this frame, its set-up still to
    // come, takes its branches: a layout written before then would lose
    // them, or hold them as the read left them before their switch did.
    static void takeWaitingRecords(GLES2World *world);

private:
    // A model the drawings name, resolved once: the drawings pass fixed
    // names, so a slot is found by the name's address.
    struct ModelSlot {
        const char *name = nullptr;
        std::string path;
        GLModel *model = nullptr;
        uint64_t checkedAt = UINT64_MAX;
    };
    // Turns an offset by the item's rotation.
    GLKVector3 turned(GLKVector3 v) const;
    GLModel *findModel(const char *name);

    std::vector<ModelSlot> _models;
    std::string _arrow_texture_path;
    CGLESKeptTexture _arrow_texture;
    CGLESQuad *_arrow_quad = nullptr;
    int64_t _arrow_quad_id = -1;

    std::string _archive_bytes;
    std::string _model_file_name;
    double _click_time = 0.0;
    double _lamp_time = 0.0;
    float _gate_angle = 0.0f;
    OpenALSource *_bell_source = nullptr;
    bool _bell_missing = false;
    // What the current drag carries (storage kept from one step to the next).
    GameAppTrackNode::CarriedGroup _carried;
    GameAppItemRecord::LiveCount<GameAppSwitchNode> _liveCount;
};
