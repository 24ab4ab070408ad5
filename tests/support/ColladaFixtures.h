// Small COLLADA documents built in code for the reader's tests, benchmark
// and fuzz seeds: two textured triangles, a quad polylist, lines, a textured
// phong effect with its 2x2 PNG, a Z-up model, a library node instanced
// twice, lights, and files that must not load.
#pragma once

#include <string>
#include <vector>

namespace ColladaFixtures {

// A whole document around the library and scene elements given.
std::string document(const std::string &body, const std::string &upAxis = "Y_UP", const std::string &asset = "");

// A "source" element of id with the numbers and the accessor stride.
std::string source(const std::string &id, const std::vector<float> &numbers, int stride);

// A "library_geometries" with one geometry "geo" over the positions of a
// unit square (positions source "geo-pos", vertices "geo-vtx") and the
// primitive element given.
std::string squareGeometry(const std::string &primitive, const std::string &extraSources = "");

// A visual scene "vs" with one node "n" instancing #geometry and binding
// mat0 to red, and the scene element pointing at it.
std::string sceneWithGeometry(const std::string &geometry = "geo");

// Two triangles with positions, normals and texture coordinates at offsets
// 0, 1 and 2 (18 indices), material red (phong, diffuse (1, 0, 0, 1)),
// author "Tin Smith".
std::string twoTriangles();
// One polylist quad (vcount 4, p 0 1 2 3).
std::string quadPolylist();
// Four lines (count 4, 8 indices).
std::string lines();
// Two triangles whose phong diffuse is the texture sampler "smp" ->
// surface "srf" -> image "img" at "textures/checker.png".
std::string texturedPhong();
// The same material over the geometry library given (its triangles bound to
// the material symbol "mat0", drawn by the scene as "geo").
std::string texturedPhong(const std::string &geometry);
// The 2x2 RGBA PNG that texturedPhong names.
std::string checkerPng();
// A square at z = 0..2 with up_axis Z_UP.
std::string zUp();
// A library node "part" (instancing "geo", triangles without normals or
// texture coordinates) placed by two scene nodes at x = first and second.
std::string libraryNodeInstancedTwice(float first = 0, float second = 10);
// Library lights: "pt" point, "sp" spot (falloff_angle 45), "dir"
// directional, "amb" ambient only; the scene places "sp" under a node whose
// matrix translates by (1, 2, 3).
std::string lights();

// A light a box document carries, placed by its own scene node at (x, y, z).
struct BoxLight {
    enum Kind { Point, Spot, Directional };
    Kind kind = Point;
    float x = 0, y = 0, z = 0;
    // Linear attenuation (point lights).
    float linear = 0;
    // A spot light whose node matrix gives no direction.
    bool zeroDirection = false;
};
// A closed red box from (0, 0, 0) to (sx, sy, sz) (twelve triangles of
// geometry "box"), with the up axis and lights given.
std::string box(float sx, float sy, float sz, const std::string &upAxis = "Y_UP",
                const std::vector<BoxLight> &lights = {});
// The same box, Y-up, without a material: it is drawn in the current colour.
std::string plainBox(float sx, float sy, float sz);

struct NamedDocument {
    const char *name;
    std::string bytes;
};
// Every document above, named for its file.
std::vector<NamedDocument> allDocuments();

// Files that must not load: truncated, undefined entity, billion laughs, an
// external entity naming markerPath, gzip-compressed XML.
std::vector<NamedDocument> brokenFiles(const std::string &markerPath);

} // namespace ColladaFixtures
