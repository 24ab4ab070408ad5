// A two-ended link joining its owner to neighbouring links. End 1 of one link
// is joined to end 0 of the next, so chains (and rings) keep one direction.
#pragma once

#include <cstdint>

class GLES2Object;

class GLES2NodeLink {
public:
    explicit GLES2NodeLink(GLES2Object *owner = nullptr);
    // Frees both ends. A neighbour that still holds this link (at either of
    // its ends) is cleared too, so that no chain keeps a pointer to it.
    virtual ~GLES2NodeLink();

    GLES2NodeLink(const GLES2NodeLink &) = delete;
    GLES2NodeLink &operator=(const GLES2NodeLink &) = delete;

    GLES2Object *getLinkedOwnerOf() const;
    GLES2Object *getLinkedOwner(int end) const;
    GLES2Object *getFirstLinkedOwner() const { return getLinkedOwner(0); }
    GLES2Object *getSecondLinkedOwner() const { return getLinkedOwner(1); }
    GLES2NodeLink *getLink(int end) const;
    GLES2NodeLink *getFirstLink() const { return getLink(0); }
    GLES2NodeLink *getSecondLink() const { return getLink(1); }
    bool isLinkFree(int end) const;
    bool findLinkEnd(const GLES2NodeLink *neighbour, int *end) const;
    void setLink(int end, GLES2NodeLink *link);
    void clearLink(int end);
    bool connect(int end, GLES2NodeLink *other);
    static bool connectEnds(GLES2NodeLink *link, int end, GLES2NodeLink *other, int otherEnd);
    bool disconnect(int end);
    void swapEnds();
    GLES2NodeLink *findEnd(int direction) const;
    bool findDirectionTo(const GLES2NodeLink *other, int *direction) const;
    bool isChainConsistent() const;
    static bool IsChainConsistent(GLES2NodeLink *link);

    GLES2Object *getOwner() const { return _owner; }
    void setOwner(GLES2Object *owner);

private:
    static bool validEnd(int end) { return end == 0 || end == 1; }

    // The owner may be deleted first: it is trusted only while the object at
    // its address still carries the same id (a dead owner is forgotten on the
    // first look, hence mutable).
    mutable GLES2Object *_owner = nullptr;
    int64_t _ownerId = 0;
    GLES2NodeLink *_links[2] = {nullptr, nullptr};
};
