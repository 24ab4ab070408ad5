// The game's bridges: the catalogue of bridge kinds (the user's bridge type
// 0..9 mapped to a kind, the cycle of kinds the edit menu steps through, and
// per kind the bridge builder's record, textures and colour), the
// process-wide current bridge type with its "Brdg" layout section, and a
// stand-alone bridge node on the railway's bridge pier.
#pragma once

#include "railway/BPRailwayBridgePier.h"

#include <cstdint>
#include <string>
#include <vector>

class BPRailwayTrack;
class GameAppBPWorld;
class GLES2World;

class GameAppBridgeNode : public BPRailwayBridgePier {
public:
    static constexpr int kSectionSize = 44;

    // A bridge on the track with the given type; the value goes to the pier.
    GameAppBridgeNode(BPPathPipe *track, int bridgeType, float value);
    ~GameAppBridgeNode() override;

    const char *getClassName() const override { return "GameAppBridgeNode"; }

    // ---- virtual operations, in slot order ----
    // Stores the type and takes the record, the texture (or the colour) of
    // its kind from the catalogue.
    virtual void setBridgeType(int type);
    virtual int getBridgeType() const { return _bridge_type; }
    virtual void initBridgePhysics();

    // ---- the current bridge type ----
    static int getCurrentBridgeType();
    static void setCurrentBridgeType(int type);

    // ---- the catalogue ----
    // Types 0..9 to their kinds; any other type gives 0.
    static int getBridgeKind(int type);
    // The kind after a kind (a value up to 99 is mapped as a type first); 0
    // after the last kind and for a value outside the cycle.
    static int getNextBridgeKind(int value);
    // The record, colour and texture paths of a kind; an unknown kind takes
    // the plain row.
    static void getBridgeParameters(int kind, BPRailwayBridgePierParam &record, GLKVector3 &colour,
                                    std::vector<std::string> &textures);
    static void getBridgeParametersForType(int type, BPRailwayBridgePierParam &record, GLKVector3 &colour,
                                           std::vector<std::string> &textures);
    static void initBridgeParameters(BPRailwayBridgePierParam &record);

    // ---- the "Brdg" section ----
    static bool archiveBridgeSection(GameAppBPWorld *world, std::string &out);
    // Takes the current bridge type from a 44-byte section; false for fewer
    // bytes, another tag or head length.
    static bool unarchiveBridgeSection(GameAppBPWorld *world, const uint8_t *bytes, int64_t length);

    // ---- the registries ----
    static GameAppBridgeNode *findBridgeOfTrack(BPRailwayTrack *track, int index);
    static bool isRegisteredBridge(const GameAppBridgeNode *node);
    // Unregisters every bridge node; the world then removes (remove) or
    // deletes them.
    static void removeAllBridges(GLES2World *world, bool remove);

    // ---- hooks (nothing to do for the game's bridges) ----
    static void trackDeleted(GLES2World *, bool) {}
    static void bridgeTypeChanged(GLES2World *, bool) {}
    static void trackMoved(BPRailwayTrack *, bool) {}

private:
    void unregister();

    int _bridge_type = 0;
    BPPathPipe *_registered_track = nullptr;
};
