// The codes the shell hands the facade by name: the player's train controls,
// the edit panel's tabs and the game controls. Their values are the numbers
// the facade has always answered to.
#pragma once

// The player's train controls (GameAppIF::appUserControl); play mode only.
enum class GameAppUserControl : int {
    kArrowUp = 1,      // the up arrow: answered, nothing more
    kArrowDown = 2,    // the down arrow: answered, nothing more
    kCurrentSpeed = 3, // out: the current train's signed speed
    kTargetSpeed = 4,  // out: the current train's target speed
    kForward = 5,      // every train forward
    kBackward = 6,     // every train backward
    kStop = 7,         // every train stops
    kSpeedRatio = 8,   // in: every train's speed ratio, 0 .. 1
    kConsistCount = 9, // out: the number of consists
    kNextTrain = 10,   // the next consist becomes the current train
};

// The edit panel's tabs: which kind of node can be selected and edited.
enum class GameAppEditTab : int {
    kNone = 0, // play mode
    kAny = 1,  // edit mode before a tab is chosen: any node
    kTracks = 2,
    kStructures = 3,
    kTrains = 4,
    kTerrain = 5, // the terrain tools
};

// The game controls (GameAppIF::appGameControl and its other forms). The
// negative codes are queries that answer into the caller's record; 2 to 4 and
// 7 to 10 are queued for the drawing thread, the rest run at once.
enum class GameAppGameControl : int {
    kGroundTextureName = -200, // out text: the current ground texture's name
    kSkyTextureName = -199,    // out text: the current sky texture's name
    kSceneSetting = -100,      // out: the scene's first integer setting
    kGroundTextureIndex = -99, // out: the current ground texture's index
    kSkyTextureIndex = -98,    // out: the current sky texture's index
    kZero = -97,               // out: 0
    kSceneSetting2 = -96,      // out: the scene's second integer setting
    kGameInfo = 0,             // in: shows the game information view while non-zero
    kOverlayMargin = 1,        // in: the overlay's top margin
    kLapRace = 2,              // a lap race without a countdown
    kLapRaceStop = 3,          // stops the lap race
    kLapRaceCountdown = 4,     // a lap race after a countdown
    kIdle5 = 5,                // answered at once, nothing more
    kCharacter = 6,            // the character button outside edit mode: answered at once, nothing more
    kQueued7 = 7,              // 7 to 10: queued, nothing more
    kQueued8 = 8,
    kQueued9 = 9,
    kQueued10 = 10,
    kLastQueueable = 15, // codes from 0 to this one fit the request queue
};
