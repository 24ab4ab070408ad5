// The game's sounds by name. Each id has its own source and its own file in
// the sounds folder (two ids may share a file); the values are the numbers
// the sound table has always been indexed by.
#pragma once

enum class GameAppSound : int {
    kButton = 0,  // "shift_se_00.wav"
    kShift = 1,   // the same file on a source of its own
    kTarget = 2,  // "target_se.wav"
    kContact = 3, // the same file: a train or a character meets a body
    kLapPassed = 4,
    kBestLap = 5,
    kCarReady = 6, // the countdown race is ready to start
    kCarStart = 7,
    kCarBrake = 8,
    kCarCrash = 9,
    kCarChase = 10,
    kCountdown = 11, // each step of the race countdown
    kKick = 12,
    kGoal = 13,
    kWhistle = 14,
    kFinalWhistle = 15,
    kDash = 16,
    kTarget2 = 17, // "target_se.wav" once more
    kGong = 18,
    kGong2 = 19,
};

// The number of sound ids: 0 up to one below it play.
constexpr int kGameAppSoundCount = 20;
