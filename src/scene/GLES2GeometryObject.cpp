/*
 * Turns a shape type, a size, a texture scale and a division count into a named mesh, reusing a
 * registered one where it can. createGeometry copies the object's fields into a Description, and
 * createShapeGeometry picks the mesh class by type, prints the name and passes both to
 * findOrCreate, which looks in the registry before it constructs. The object keeps just the name
 * afterwards, and the mesh is looked up in the registry again when asked for.
 */
#include "scene/GLES2GeometryObject.h"

#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESPolyhedron.h"
#include "geometry/CGLESPrism.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/CGLESSphere.h"
#include "core/CMisc.h"
#include "scene/GLES2Object.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// The attribute has the compiler check the arguments against the format: 1 is the position of the
// format and 2 that of the first argument printed.
std::string printName(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Room for six "%f" fields of the largest floats (47 characters each): a
// truncated name would make different descriptions share one mesh.
constexpr size_t kNameCapacity = 512;

std::string printName(const char *format, ...) {
    char buffer[kNameCapacity];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// The steps every creator shares: a unique name when asked for, the
// registered mesh of the class when there is one, else a new mesh made by
// construct (the mesh registers itself under the name).
template <typename Mesh, typename Construct>
CGLESGeometry *findOrCreate(std::string name, bool unique, Construct construct) {
    if (unique) {
        std::string uniqueName;
        // The result goes to a second string because the first argument points into name's own
        // buffer.
        GLES2Object::makeUniqueName(name.c_str(), uniqueName);
        name = uniqueName;
    }
    CGLESGeometry *registered = CGLESGeometry::findNameGeometry(name);
    if (registered != nullptr) {
        if (dynamic_cast<Mesh *>(registered) != nullptr) {
            CMISC_REPORT_IF(unique, "a unique mesh name is already taken; the mesh of that name is shared");
            return registered;
        }
        // Another kind of mesh holds the name: a mesh made now could neither
        // be registered nor be found again by its name.
        CMisc::Print("CGLESGeometry::registerNameGeometry Error[%s]\n", name.c_str());
        return nullptr;
    }
    return construct(name);
}

} // namespace

GLES2GeometryObject::GLES2GeometryObject(int32_t shapeType, int32_t divisions, int32_t wireframe, GLKVector3 size,
                                         GLKVector3 colour, GLKVector2 textureScale)
    : _shapeType(shapeType), _size(size), _colour(colour), _textureScale(textureScale), _divisions(divisions),
      _wireframe(wireframe) {}

GLES2GeometryObject::~GLES2GeometryObject() = default;

CGLESGeometry *GLES2GeometryObject::getGeometry() const {
    if (_geometryName.empty()) {
        return nullptr;
    }
    // Looked up on each call instead of being stored, so the object holds no mesh pointer that
    // could outlive the mesh.
    return CGLESGeometry::findNameGeometry(_geometryName);
}

const char *GLES2GeometryObject::getGeometryName() const {
    return _geometryName.empty() ? nullptr : _geometryName.c_str();
}

void GLES2GeometryObject::setGeometryName(const char *name) {
    // A null or empty name is ignored, so a name set earlier is not wiped.
    if (name != nullptr && name[0] != '\0') {
        _geometryName = name;
    }
}

void GLES2GeometryObject::createGeometry() {
    Description description;
    description.shapeType = _shapeType;
    description.size = _size;
    description.textureScale = _textureScale;
    description.divisions = _divisions;
    CGLESGeometry *geometry = createShapeGeometry(description, false);
    if (geometry == nullptr) {
        return;
    }
    const char *name = geometry->getName();
    CMISC_REPORT_IF(name == nullptr || name[0] == '\0', "the shape's mesh has no name");
    setGeometryName(name);
}

CGLESGeometry *GLES2GeometryObject::createShapeGeometry(const Description &d, bool unique) {
    const GLKVector3 s = d.size;
    const GLKVector2 t = d.textureScale;
    const int type = d.shapeType;
    switch (type) {
    case ShapeRectangularSolid:
        return findOrCreate<CGLESCube>(
            printName("GLES2GeometryObject_RectangularSolid_%f_%f_%f_%f_%f", s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) { return new CGLESCube(name.c_str(), unique, s.x, s.y, s.z, t); });
    case ShapePrism3:
    case ShapePrism5:
    case ShapePrism6:
    case ShapePrism8: {
        static const int kSides[4] = {3, 5, 6, 8};
        // Relies on the four prism types being consecutive: type 3 gives index 2 and so 6 sides.
        int sides = kSides[type - ShapePrism3];
        return findOrCreate<CGLESPrism>(
            printName("GLES2GeometryObject_Prism_%d_%f_%f_%f_%f_%f", sides, s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) {
                // Half of x and the whole of y shape the prism, 1 and 3 for a size of (2, 3, 9). z
                // goes into the name alone, so prisms that differ just in z are separate meshes.
                return new CGLESPrism(name, std::max(sides, 3), unique, 0, s.x / 2.0f, s.y, t);
            });
    }
    case ShapePyramid:
        return findOrCreate<CGLESPyramid>(
            printName("GLES2GeometryObject_Pyramid_%f_%f_%f_%f_%f", s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) { return new CGLESPyramid(name, 4, unique, s.x / 2.0f, s.y, t); });
    case ShapeCylinderY:
    case ShapeCylinderX:
    case ShapeCylinderZ:
    case ShapeHalfCylinderY:
    case ShapeHalfCylinderX:
    case ShapeHalfCylinderZ: {
        // The three half cylinders follow the three whole ones in the same axis order, so one
        // comparison tells half from whole and the remainder by 3 gives the axis: type 10 is a
        // half cylinder, and (10 - 6) % 3 = 1 puts it along x.
        const bool half = type >= ShapeHalfCylinderY;
        // 0 along y, 1 along x, 2 along z.
        const int axis = (type - ShapeCylinderY) % 3 == 0 ? 0 : ((type - ShapeCylinderY) % 3 == 1 ? 1 : 2);
        static const char *const kFormats[3] = {
            "GLES2GeometryObject_Cylinder_%f_%f_%f_%d_%f_%f",
            "GLES2GeometryObject_Cylinder_x_%f_%f_%f_%d_%f_%f",
            "GLES2GeometryObject_Cylinder_z_%f_%f_%f_%d_%f_%f",
        };
        // The cylinder's length is read from the size along its own axis. Size (4, 2, 2) along x
        // gives radius 1 and height 4; upright, it gives radius 2 and height 2.
        float radius = axis == 0 ? s.x / 2.0f : s.y / 2.0f;
        float height = axis == 0 ? s.y : (axis == 1 ? s.x : s.z);
        char buffer[kNameCapacity];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The three formats take the same arguments in the same order, which this shared call
        // depends on. The 0 or 1 for half keeps a half cylinder from sharing the whole one's mesh.
        std::snprintf(buffer, sizeof(buffer), kFormats[axis], s.x, s.y, s.z, half ? 1 : 0, t.x, t.y);
#pragma GCC diagnostic pop
        const int divisions = d.divisions;
        return findOrCreate<CGLESCylinder>(buffer, unique, [&](const std::string &name) {
            return new CGLESCylinder(name, divisions, unique, axis, half, radius, height, 1.0f, t, false);
        });
    }
    case ShapeSphere:
        return findOrCreate<CGLESSphere>(
            printName("GLES2GeometryObject_Sphere_%f_%f_%f_%f_%f", s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) {
                const float radius = s.x / 2.0f;
                return new CGLESSphere(name, CGLESSphere::divisionsForRadius(d.divisions, radius), unique, radius, 0.0f,
                                       t);
            });
    case ShapeCapsule:
        return findOrCreate<CGLESCapsule>(
            printName("GLES2GeometryObject_Capsule_%f_%f_%f_%f_%f", s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) { return new CGLESCapsule(name, d.divisions, unique, s.x / 2.0f, s.y, t); });
    case ShapeCone:
        return findOrCreate<CGLESCone>(
            printName("GLES2GeometryObject_Cone_%f_%f_%f_%f_%f", s.x, s.y, s.z, t.x, t.y), unique,
            [&](const std::string &name) { return new CGLESCone(name, d.divisions, unique, 0, s.x / 2.0f, s.y, t); });
    case ShapeNone: CMISC_FAIL_MSG("no shape to make a mesh of", nullptr);
    default: break;
    }
    if (type >= ShapePolyhedronFirst && type <= ShapePolyhedronLast) {
        // Kinds count from 1: type 16 gives 1 and type 24 gives 9.
        const int kind = type - ShapeNone;
        // A polyhedron is sized by its largest side, and the name holds that value instead of x, y
        // and z, so sizes (4, 1, 1) and (2, 4, 3) of the same kind and texture scale share one
        // mesh with half size 2.
        const float halfSize = std::max({s.x, s.y, s.z}) / 2.0f;
        return findOrCreate<CGLESPolyhedron>(
            printName("GLES2GeometryObject_Polyhedron_%d_%f_%f_%f", kind, halfSize, t.x, t.y), unique,
            [&](const std::string &name) { return new CGLESPolyhedron(name, kind, unique, halfSize, t); });
    }
    return nullptr;
}
