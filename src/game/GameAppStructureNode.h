// A structure of the game: a model body placed on the layout.
#pragma once

#include "physics/BPModelBody.h"

class GameAppStructureNode : public BPModelBody {
public:
    using BPModelBody::BPModelBody;
    ~GameAppStructureNode() override;

    const char *getClassName() const override { return "GameAppStructureNode"; }
};
