// A chain between two existing blocks: a row of small link blocks held
// together by spring joints, so that the two blocks swing and pull on each
// other. The group owns the links and the joints (and the two end blocks when
// they had no parent); the constructor builds it completely.
#pragma once

#include "physics/BPNodeGroup.h"

#include <cstdint>

class BPBlock;

class BPBlockChainConnect : public BPNodeGroup {
public:
    // The links are blocks of the link type, size and colour, one chain step
    // (the largest link side plus the spacing) apart, from the first block's
    // attachment point (its position plus the start offset) toward the second
    // block's (its position plus the end offset). The spring parameter is kept
    // in every joint's limit record.
    BPBlockChainConnect(BPBlock *first, BPBlock *second, int32_t linkType, GLKVector3 startOffset,
                        GLKVector3 endOffset, GLKVector3 linkSize, GLKVector3 linkColour, float spacing,
                        float springParameter);
    ~BPBlockChainConnect() override;

    const char *getClassName() const override { return "BPBlockChainConnect"; }
};
