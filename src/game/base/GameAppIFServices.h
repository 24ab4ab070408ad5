// The process-wide services the nodes use: the event hook and the game
// information, the game sounds, pause, the clock, the current world and
// document, the few facade calls that nodes make and the game information
// view. It sits below every node class and includes none; the nodes use
// it and never call up into the rest of the facade (GameAppIF.h).
#pragma once

#include "game/base/GameAppSound.h"
#include "platform/GLKMath.h"
#include "render/GLES2ViewType.h"

#include <string>

class BPRailwayTrain;
class GameAppBPWorld;
class GameAppDocument;
class GLES2Node;

// A game event's value and text (posted by the games, read by the shell).
struct GameAppIFGameInfo {
    int value = 0;
    std::string text;
};

namespace GameAppIF {

// The codes of the events the hook receives (appNotifyEvent).
// A match the player did not win (lost or drawn) has ended; posted as game
// information, with no node.
constexpr unsigned int kEventMatchNotWon = 1;
// The node was selected or deselected, or became the current train.
constexpr unsigned int kEventSelectionChanged = 4;
// The engine's progress on the node; the data points to the float ratio done.
constexpr unsigned int kEventProgress = 8;

GameAppDocument *getDocument(); // get or create
// The document once made, without the lock and without making it (it lives
// until the process ends); null before its first use.
GameAppDocument *peekDocument();
GameAppBPWorld *getWorld();

int appNotifyEvent(unsigned int code, GLES2Node *node, void *data);
void appPostGameInfo(int code, const GameAppIFGameInfo *info);

bool appIsPaused();

// The frame clock's time in seconds.
double now();

// The game sounds, each with its own source made on first use.
bool appPlaySound(GameAppSound id, const GLKVector3 *position);
bool appPlayButtonSound();

// The calls of the facade that the world, the document, the track, the trains
// and the football game make themselves.
// Runs the action set for after a load once its delay has passed (the world
// calls it after each update, telling whether nodes still wait to be added).
void runPostLoadAction(bool nodesPending);
void queueNightLight(bool night, bool keepModified);
void setViewType(GLES2ViewType viewType);
void appSetFollowCamera(bool on);
// Makes the node selectable, places it in front of the camera when asked
// (turning the shared placement angle), queues it into the world, selects it
// and marks the document modified.
bool placeNewItem(GLES2Node *node, bool place);

// The game information view that the trains and the football game write to.
// A train passed the lap counter.
void appPassLapCounter(BPRailwayTrain *train);
void appShowMessage(const char *text, double seconds);
bool appIsMessageVisible();
void appSetScore(int left, int right);

} // namespace GameAppIF
