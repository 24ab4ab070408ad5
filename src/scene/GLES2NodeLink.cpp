#include "scene/GLES2NodeLink.h"

#include "core/CLiveRegistry.h"
#include "core/CMisc.h"
#include "scene/GLES2Object.h"

#include <set>

// Walks stop at a free end, on returning to the starting link, and on meeting
// any link already passed (a malformed chain that loops back into itself), so
// that no walk can run forever.

namespace {

// Every link in existence, so that a dying link touches only neighbours that
// still exist (a one-sided setLink may have left a pointer to a dead one).
using LiveLinks = CLiveRegistry<GLES2NodeLink>;

} // namespace

GLES2NodeLink::GLES2NodeLink(GLES2Object *owner) {
    setOwner(owner);
    LiveLinks::shared().enter(this);
}

GLES2NodeLink::~GLES2NodeLink() {
    LiveLinks::shared().remove(this);
    for (GLES2NodeLink *&neighbour : _links) {
        // Only the neighbour's own end pointers are written, under the lock
        // that keeps the neighbour from being freed meanwhile.
        LiveLinks::shared().withLive(neighbour, [this](GLES2NodeLink *live) {
            for (GLES2NodeLink *&back : live->_links) {
                if (back == this) {
                    back = nullptr;
                }
            }
        });
        neighbour = nullptr;
    }
}

void GLES2NodeLink::setOwner(GLES2Object *owner) {
    _owner = owner;
    _ownerId = GLES2Object::isLiveObject(owner) ? owner->getObjectId() : 0;
}

GLES2Object *GLES2NodeLink::getLinkedOwnerOf() const {
    if (!GLES2Object::isLiveObject(_owner, _ownerId)) {
        _owner = nullptr;
        return nullptr;
    }
    return _owner;
}

GLES2Object *GLES2NodeLink::getLinkedOwner(int end) const {
    GLES2NodeLink *link = getLink(end);
    if (link == nullptr) {
        return nullptr;
    }
    return link->getLinkedOwnerOf();
}

GLES2NodeLink *GLES2NodeLink::getLink(int end) const { return validEnd(end) ? _links[end] : nullptr; }

bool GLES2NodeLink::isLinkFree(int end) const { return getLink(end) == nullptr; }

bool GLES2NodeLink::findLinkEnd(const GLES2NodeLink *neighbour, int *end) const {
    if (neighbour == nullptr) {
        return false;
    }
    for (int i = 0; i < 2; i++) {
        if (_links[i] == neighbour) {
            if (end != nullptr) {
                *end = i;
            }
            return true;
        }
    }
    return false;
}

void GLES2NodeLink::setLink(int end, GLES2NodeLink *link) {
    if (validEnd(end)) {
        _links[end] = link;
    }
}

void GLES2NodeLink::clearLink(int end) { setLink(end, nullptr); }

bool GLES2NodeLink::connect(int end, GLES2NodeLink *other) {
    if (!validEnd(end)) {
        return false;
    }
    return connectEnds(this, end, other, 1 - end);
}

bool GLES2NodeLink::connectEnds(GLES2NodeLink *link, int end, GLES2NodeLink *other, int otherEnd) {
    if (link == nullptr || other == nullptr || !validEnd(end) || !validEnd(otherEnd)) {
        return false;
    }
    // Only opposite ends join; anything else would break the chain's direction.
    CMISC_FAIL_IF_MSG(end == otherEnd, "links join at opposite ends only", false);
    if (link->_links[end] != nullptr || other->_links[otherEnd] != nullptr) {
        return false;
    }
    link->_links[end] = other;
    other->_links[otherEnd] = link;
    return true;
}

bool GLES2NodeLink::disconnect(int end) {
    if (!validEnd(end) || _links[end] == nullptr) {
        return false;
    }
    GLES2NodeLink *neighbour = _links[end];
    int k;
    if (neighbour->_links[0] == this) {
        k = 0;
    } else if (neighbour->_links[1] == this) {
        k = 1;
    } else {
        return false;
    }
    CMISC_REPORT_IF(k == end, "the neighbour holds this link at the same end");
    CMISC_REPORT_IF(neighbour->_links[k] != this, "the neighbour does not hold this link");
    _links[end] = nullptr;
    neighbour->_links[k] = nullptr;
    return true;
}

void GLES2NodeLink::swapEnds() {
    GLES2NodeLink *first = _links[0];
    _links[0] = _links[1];
    _links[1] = first;
}

GLES2NodeLink *GLES2NodeLink::findEnd(int direction) const {
    // The chain is only walked; the end found is handed out as the caller's own.
    GLES2NodeLink *self = const_cast<GLES2NodeLink *>(this);
    if (!validEnd(direction)) {
        return self;
    }
    // A sound chain ends, or comes back here, within as many steps as there
    // are links; only a walk longer than that needs to remember its path.
    const size_t steps = LiveLinks::shared().size() + 1;
    GLES2NodeLink *current = self;
    for (size_t step = 0; step < steps; step++) {
        GLES2NodeLink *next = current->_links[direction];
        if (next == nullptr) {
            return current;
        }
        if (next == this) {
            return self;
        }
        current = next;
    }
    std::set<const GLES2NodeLink *> passed;
    passed.insert(this);
    current = self;
    while (current->_links[direction] != nullptr) {
        GLES2NodeLink *next = current->_links[direction];
        if (next == this) {
            return self;
        }
        if (!passed.insert(next).second) {
            return current;
        }
        current = next;
    }
    return current;
}

bool GLES2NodeLink::findDirectionTo(const GLES2NodeLink *other, int *direction) const {
    if (other == nullptr || other == this) {
        return false;
    }
    for (int d = 0; d < 2; d++) {
        std::set<const GLES2NodeLink *> passed;
        passed.insert(this);
        GLES2NodeLink *current = _links[d];
        while (current != nullptr && passed.insert(current).second) {
            if (current == other) {
                if (direction != nullptr) {
                    *direction = d;
                }
                return true;
            }
            current = current->_links[d];
        }
    }
    return false;
}

bool GLES2NodeLink::isChainConsistent() const { return IsChainConsistent(const_cast<GLES2NodeLink *>(this)); }

bool GLES2NodeLink::IsChainConsistent(GLES2NodeLink *link) {
    if (link == nullptr) {
        return false;
    }
    GLES2NodeLink *head = link->findEnd(0);
    GLES2NodeLink *tail = link->findEnd(1);
    std::set<const GLES2NodeLink *> passed;
    passed.insert(head);
    GLES2NodeLink *previous = head;
    while (previous != tail || previous == head) {
        GLES2NodeLink *next = previous->_links[1];
        if (next == nullptr) {
            break;
        }
        if (next->_links[0] != previous) {
            return false;
        }
        if (next == tail || !passed.insert(next).second) {
            break;
        }
        previous = next;
    }
    return true;
}
