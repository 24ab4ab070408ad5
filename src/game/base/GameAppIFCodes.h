// The codes the shell hands the facade by name: the player's train controls
// and the edit panel's tabs. Their values are the numbers the facade has
// always answered to.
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
