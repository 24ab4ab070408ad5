// A fresh set of the game's values (GameAppValues) in place of the facade's
// for as long as it lives: the placement angle, the next block kind and
// figure team, the houses' next models, the current train, ball and figure,
// the terrain's preset and the rest start where a new process starts them,
// whichever tests ran before. The set in use before comes back when it goes.
// A fixture holds one as a member, so that it is in place from the fixture's
// construction to after its TearDown; a test that starts over as a new
// process would (after saving a layout, say) makes another one in its body.
#pragma once

#include "game/base/GameAppValues.h"

class FreshGameValues {
public:
    FreshGameValues() : _before(&GameAppIF::gameValues()) { GameAppIF::useGameValues(&_values); }
    ~FreshGameValues() { GameAppIF::useGameValues(_before); }
    FreshGameValues(const FreshGameValues &) = delete;
    FreshGameValues &operator=(const FreshGameValues &) = delete;

    GameAppValues &values() { return _values; }

private:
    GameAppValues _values;
    GameAppValues *_before;
};
