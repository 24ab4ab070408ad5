// Stencil part of an object: a stencil test applied while the object draws.
// The object's drawing never writes the stencil buffer itself.
#pragma once

#include <cstdint>

class GLES2NodeStencil {
public:
    GLES2NodeStencil(int32_t function, int32_t reference);
    virtual ~GLES2NodeStencil() = default;

    virtual void setEnabled(bool flag) { _enabled = flag; }
    virtual bool isEnabled() const { return _enabled; }
    virtual void apply();
    virtual void saveState();
    virtual void restoreState();

    int32_t getFunction() const { return _function; }
    int32_t getReference() const { return _reference; }
    uint32_t getMask() const { return _mask; }

    static void setStencilEnabled(bool flag);
    static bool isStencilEnabled();

private:
    bool _enabled = false;
    int32_t _function;
    int32_t _reference;
    uint32_t _mask = 0xFFFFFFFFu;
    bool _savedTestEnabled = false;
    int32_t _savedWriteMask = 0;
};
