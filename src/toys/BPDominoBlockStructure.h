// A group for a row of dominoes. Its physical action pushes the first domino
// toward the second one. The caller adds the dominoes as children, the one to
// push first.
#pragma once

#include "toys/BPBlockStructure.h"

class BPDominoBlockStructure : public BPBlockStructure {
public:
    BPDominoBlockStructure(GLKVector3 position, GLKQuaternion rotation, float scale);
    ~BPDominoBlockStructure() override;

    const char *getClassName() const override { return "BPDominoBlockStructure"; }

    // Gives the first domino a velocity of 3 toward the second and wakes it;
    // always true.
    int actionPhysics() override;

    // An empty domino group at the position.
    static BPDominoBlockStructure *create(GLKVector3 position);
};
