// The physics library's debug drawing over the engine's GL state: points are
// marked with small wire shapes (unit cubes, a shared wire sphere) rather than
// drawn as true lines, so every line of the library's own shape drawing shows
// as two cubes at its ends.
#pragma once

#include <LinearMath/btIDebugDraw.h>

class GLDebugDrawer : public btIDebugDraw {
public:
    GLDebugDrawer();
    ~GLDebugDrawer() override;

    void drawLine(const btVector3 &from, const btVector3 &to, const btVector3 &color) override;
    void drawLine(const btVector3 &from, const btVector3 &to, const btVector3 &fromColor,
                  const btVector3 &toColor) override;
    using btIDebugDraw::drawSphere;
    void drawSphere(const btVector3 &position, btScalar radius, const btVector3 &color) override;
    using btIDebugDraw::drawTriangle;
    void drawTriangle(const btVector3 &a, const btVector3 &b, const btVector3 &c, const btVector3 &color,
                      btScalar alpha) override;
    void drawContactPoint(const btVector3 &point, const btVector3 &normal, btScalar distance, int lifeTime,
                          const btVector3 &color) override;
    void reportErrorWarning(const char *text) override;
    void draw3dText(const btVector3 &position, const char *text) override;
    void setDebugMode(int mode) override { _debug_mode = mode; }
    int getDebugMode() const override { return _debug_mode; }

private:
    int _debug_mode = 0;
};
