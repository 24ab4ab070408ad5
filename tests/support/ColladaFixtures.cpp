/*
 * Builds COLLADA 1.4.1 documents as strings, by joining library and scene fragments and wrapping
 * them in one root element. The fragments find each other only through fixed ids: the scene
 * instances "geo", its binding maps the symbol "mat0" to the material "red", and the primitives
 * read "geo-vtx", so an id changed in one fragment must change in the others. Text goes in
 * unescaped, so callers pass valid XML. The box documents have a geometry and scene of their own,
 * and the broken files start from a good document or from small hand-written ones. The only shared
 * state is the constant square.
 */
#include "support/ColladaFixtures.h"

#include "core/PngImageUtil.h"

#include <zlib.h>

#include <cstdio>

namespace ColladaFixtures {

namespace {

// Joins the values with single spaces and puts none at the ends; an empty list gives an empty
// string. %g keeps six significant digits, so 0.1234567 is written as 0.123457, and a test that
// compares such a value needs a tolerance.
std::string numbers(const std::vector<float> &values) {
    std::string out;
    char buffer[32];
    for (size_t i = 0; i < values.size(); ++i) {
        // The longest float in this form, such as " -1.17549e-38", takes 13 characters, well
        // inside the buffer.
        snprintf(buffer, sizeof buffer, "%s%g", i ? " " : "", static_cast<double>(values[i]));
        out += buffer;
    }
    return out;
}

// Corners 0 to 3 run counter-clockwise seen from +z: (0, 0), (1, 0), (1, 1), (0, 1), all at z = 0.
// The index lists in the fixtures count on this order.
const std::vector<float> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// The material's id must stay "red", the target that the scene's binding names.
std::string materialRed() {
    return "<library_effects><effect id=\"fx-red\"><profile_COMMON><technique sid=\"common\"><phong>"
           "<diffuse><color>1 0 0 1</color></diffuse><shininess><float>8</float></shininess>"
           "</phong></technique></profile_COMMON></effect></library_effects>"
           "<library_materials><material id=\"red\"><instance_effect url=\"#fx-red\"/></material>"
           "</library_materials>";
}

// Each corner takes three indices in offset order: position, normal, texture coordinate. "2 0 2"
// is thus corner 2 with the one shared normal and the third coordinate pair, (1, 1). Two triangles
// of three corners give the 18 indices.
std::string trianglesWithAllInputs() {
    return squareGeometry("<triangles count=\"2\" material=\"mat0\">"
                          "<input semantic=\"VERTEX\" source=\"#geo-vtx\" offset=\"0\"/>"
                          "<input semantic=\"NORMAL\" source=\"#geo-nrm\" offset=\"1\"/>"
                          "<input semantic=\"TEXCOORD\" source=\"#geo-uv\" offset=\"2\" set=\"0\"/>"
                          "<p>0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 3</p></triangles>",
                          source("geo-nrm", {0, 0, 1}, 3) + source("geo-uv", {0, 0, 1, 0, 1, 1, 0, 1}, 2));
}

} // namespace

// The asset text goes in front of up_axis because the schema wants contributor elements first. An
// empty asset leaves up_axis alone there.
std::string document(const std::string &body, const std::string &upAxis, const std::string &asset) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset>" +
           asset + "<up_axis>" + upAxis + "</up_axis></asset>\n" + body + "\n</COLLADA>\n";
}

// The array's count is in floats and the accessor's is in whole elements: the square's 12 values
// at stride 3 give 4. The division rounds down, so 7 values at stride 3 would give 2, and a stride
// of zero or less gives 0 instead of dividing by it.
std::string source(const std::string &id, const std::vector<float> &values, int stride) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(values.size()) +
           "\">" + numbers(values) + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(stride > 0 ? values.size() / static_cast<size_t>(stride) : 0) + "\" stride=\"" +
           std::to_string(stride) + "\"/></technique_common></source>";
}

// The order inside the mesh is the schema's: all sources, then the vertices element, then the
// primitive. Extra sources therefore come in by their own parameter and not as part of the
// primitive.
std::string squareGeometry(const std::string &primitive, const std::string &extraSources) {
    return "<library_geometries><geometry id=\"geo\" name=\"square\"><mesh>" + source("geo-pos", kSquare, 3) +
           extraSources + "<vertices id=\"geo-vtx\"><input semantic=\"POSITION\" source=\"#geo-pos\"/></vertices>" +
           primitive + "</mesh></geometry></library_geometries>";
}

// The binding is written for every document that uses this scene. It takes effect on primitives
// that carry the symbol "mat0"; the quad, the lines and the Z-up square name no material.
std::string sceneWithGeometry(const std::string &geometry) {
    return "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\" name=\"n\">"
           "<instance_geometry url=\"#" +
           geometry +
           "\"><bind_material><technique_common>"
           "<instance_material symbol=\"mat0\" target=\"#red\"/></technique_common></bind_material>"
           "</instance_geometry></node></visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#vs\"/></scene>";
}

// Also the source of the truncated and gzip files, so a change here changes those too.
std::string twoTriangles() {
    return document(materialRed() + trianglesWithAllInputs() + sceneWithGeometry(), "Y_UP",
                    "<contributor><author>Tin Smith</author></contributor>");
}

// The single input means one index per corner, so the vcount entries must add up to the length of
// p, here 4.
std::string quadPolylist() {
    return document(squareGeometry("<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" "
                                   "offset=\"0\"/><vcount>4</vcount><p>0 1 2 3</p></polylist>") +
                    sceneWithGeometry());
}

// Each pair of indices is one segment: 0-1, 1-2, 2-3 and 3-0, which closes the square's outline.
std::string lines() {
    return document(squareGeometry("<lines count=\"4\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" "
                                   "offset=\"0\"/><p>0 1 1 2 2 3 3 0</p></lines>") +
                    sceneWithGeometry());
}

std::string texturedPhong() { return texturedPhong(trianglesWithAllInputs()); }

// Keeps the ids "fx-red" and "red" of the plain material, so the same scene fragment binds it
// unchanged. The document holds only the relative image path; a test that wants the pixels has to
// put the PNG there itself.
std::string texturedPhong(const std::string &geometry) {
    std::string effects =
        "<library_images><image id=\"img\"><init_from>textures/checker.png</init_from></image></library_images>"
        "<library_effects><effect id=\"fx-red\"><profile_COMMON>"
        "<newparam sid=\"srf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"smp\"><sampler2D><source>srf</source></sampler2D></newparam>"
        "<technique sid=\"common\"><phong><diffuse><texture texture=\"smp\" texcoord=\"uv0\"/></diffuse>"
        "<specular><color>0.5 0.5 0.5 1</color></specular></phong></technique>"
        "<extra><technique profile=\"GOOGLEEARTH\"><double_sided>1</double_sided></technique></extra>"
        "</profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"red\"><instance_effect url=\"#fx-red\"/></material>"
        "</library_materials>";
    return document(effects + geometry + sceneWithGeometry());
}

// Opaque white and black on the first row, black and white on the second: 2 x 2 pixels of 4 bytes
// make the 16 bytes passed.
std::string checkerPng() {
    const unsigned char pixels[] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    std::string out;
    PngImageUtil::EncodePngData(pixels, sizeof pixels, 2, 2, 4, out);
    return out;
}

// The coordinates are those of the other square documents, with every corner at z = 0; only the
// declared axis differs.
std::string zUp() {
    return document(squareGeometry("<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" "
                                   "offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>") +
                        sceneWithGeometry(),
                    "Z_UP");
}

// The translation stands in each scene node and the shared part has none, so with the defaults the
// unit square spans x = 0..1 and 10..11.
std::string libraryNodeInstancedTwice(float first, float second) {
    return document(squareGeometry("<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#geo-vtx\" "
                                   "offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>") +
                    "<library_nodes><node id=\"part\" name=\"part\"><instance_geometry url=\"#geo\"/></node>"
                    "</library_nodes>"
                    "<library_visual_scenes><visual_scene id=\"vs\">"
                    "<node id=\"a\"><translate>" +
                    numbers({first, 0, 0}) +
                    "</translate><instance_node url=\"#part\"/></node>"
                    "<node id=\"b\"><translate>" +
                    numbers({second, 0, 0}) +
                    "</translate><instance_node url=\"#part\"/></node>"
                    "</visual_scene></library_visual_scenes>"
                    "<scene><instance_visual_scene url=\"#vs\"/></scene>");
}

// COLLADA matrices are written row by row, so the translation (1, 2, 3) is the fourth number of
// each of the first three rows. Only "sp" is instanced; the other three lights exist in the
// library alone.
std::string lights() {
    return document("<library_lights>"
                    "<light id=\"pt\"><technique_common><point><color>1 0.5 0.25</color>"
                    "<constant_attenuation>1</constant_attenuation><linear_attenuation>0.5</linear_attenuation>"
                    "<quadratic_attenuation>0.25</quadratic_attenuation></point></technique_common></light>"
                    "<light id=\"sp\"><technique_common><spot><color>1 1 1</color><falloff_angle>45</falloff_angle>"
                    "<falloff_exponent>2</falloff_exponent></spot></technique_common></light>"
                    "<light id=\"dir\"><technique_common><directional><color>0 1 0</color></directional>"
                    "</technique_common></light>"
                    "<light id=\"amb\"><technique_common><ambient><color>0.2 0.2 0.2</color></ambient>"
                    "</technique_common></light>"
                    "</library_lights>"
                    "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"lamp\">"
                    "<matrix>1 0 0 1 0 1 0 2 0 0 1 3 0 0 0 1</matrix><instance_light url=\"#sp\"/></node>"
                    "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>");
}

namespace {

// Common builder of the red and the plain box. The up axis is only declared: the corners are not
// turned to suit it.
std::string boxDocument(float sx, float sy, float sz, const std::string &upAxis, const std::vector<BoxLight> &lights,
                        bool red) {
    std::vector<float> corners;
    // The bits of the corner number choose the far side: 1 for x, 2 for y, 4 for z, so corner 5 is
    // (sx, 0, sz). The index list relies on this numbering, and its outward winding on positive
    // sizes, as one negative size mirrors the box.
    for (int i = 0; i < 8; ++i) {
        corners.push_back((i & 1) ? sx : 0);
        corners.push_back((i & 2) ? sy : 0);
        corners.push_back((i & 4) ? sz : 0);
    }
    // Two triangles per face, wound outwards.
    const char *indices = "0 2 3 0 3 1 4 5 7 4 7 6 0 1 5 0 5 4 2 6 7 2 7 3 0 4 6 0 6 2 1 3 7 1 7 5";
    std::string geometry = "<library_geometries><geometry id=\"box\" name=\"box\"><mesh>" +
                           source("box-pos", corners, 3) +
                           "<vertices id=\"box-vtx\"><input semantic=\"POSITION\" source=\"#box-pos\"/>"
                           "</vertices><triangles count=\"12\" material=\"mat0\"><input semantic=\"VERTEX\" "
                           "source=\"#box-vtx\" offset=\"0\"/><p>" +
                           indices + "</p></triangles></mesh></geometry></library_geometries>";
    // One pass fills both strings, so each light in the library has exactly one node that places
    // it.
    std::string library, nodes;
    for (size_t i = 0; i < lights.size(); ++i) {
        const BoxLight &light = lights[i];
        std::string id = "light" + std::to_string(i);
        // The kind serves as the element's name, in both the opening and the closing tag.
        std::string kind = light.kind == BoxLight::Point  ? "point"
                           : light.kind == BoxLight::Spot ? "spot"
                                                          : "directional";
        // Only a point light writes its linear attenuation; for the other kinds the field is
        // ignored. A directional light gets no extra elements.
        std::string extra;
        if (light.kind == BoxLight::Point) {
            extra = "<linear_attenuation>" + numbers({light.linear}) + "</linear_attenuation>";
        } else if (light.kind == BoxLight::Spot) {
            extra = "<falloff_angle>40</falloff_angle><falloff_exponent>1</falloff_exponent>";
        }
        library += "<light id=\"" + id + "\"><technique_common><" + kind + "><color>1 1 0.5</color>" + extra + "</" +
                   kind + "></technique_common></light>";
        // A COLLADA light shines along its node's negative z axis. A zero in the third diagonal
        // place maps that axis to (0, 0, 0) while the position stays. The flag acts on whichever
        // kind of light sets it.
        float dz = light.zeroDirection ? 0.0f : 1.0f;
        nodes += "<node id=\"" + id + "-node\"><matrix>" +
                 numbers({1, 0, 0, light.x, 0, 1, 0, light.y, 0, 0, dz, light.z, 0, 0, 0, 1}) +
                 "</matrix><instance_light url=\"#" + id + "\"/></node>";
    }
    // Without lights the element is left out altogether, as the schema allows no empty library.
    if (!library.empty()) library = "<library_lights>" + library + "</library_lights>";
    // The material library and its binding depend on the same flag, so neither appears without the
    // other. The triangles name "mat0" in both cases.
    return document((red ? materialRed() : "") + geometry + library +
                        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\" name=\"n\">"
                        "<instance_geometry url=\"#box\">" +
                        (red ? "<bind_material><technique_common><instance_material symbol=\"mat0\" "
                               "target=\"#red\"/></technique_common></bind_material>"
                             : "") +
                        "</instance_geometry></node>" + nodes +
                        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>",
                    upAxis);
}

} // namespace

std::string box(float sx, float sy, float sz, const std::string &upAxis, const std::vector<BoxLight> &lights) {
    return boxDocument(sx, sy, sz, upAxis, lights, true);
}

std::string plainBox(float sx, float sy, float sz) { return boxDocument(sx, sy, sz, "Y_UP", {}, false); }

// Uses the default arguments, and leaves out the boxes, which need sizes. The names are string
// literals because NamedDocument keeps only a pointer.
std::vector<NamedDocument> allDocuments() {
    return {{"two_triangles.dae", twoTriangles()},
            {"quad_polylist.dae", quadPolylist()},
            {"lines.dae", lines()},
            {"textured_phong.dae", texturedPhong()},
            {"z_up.dae", zUp()},
            {"library_node_twice.dae", libraryNodeInstancedTwice()},
            {"lights.dae", lights()}};
}

std::vector<NamedDocument> brokenFiles(const std::string &markerPath) {
    // Not const, since zlib's input pointer below is taken from data() as a writable one.
    std::string whole = twoTriangles();
    std::string gzip;
    {
        // A gzip stream of a whole document: the reader must not inflate it.
        z_stream z{};
        // Window bits of 15 plus 16 ask zlib for a gzip header and trailer; 15 alone would give a
        // zlib stream.
        deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // deflateBound needs the initialised stream. With room for the worst case, the single
        // deflate call with Z_FINISH can write everything.
        gzip.resize(deflateBound(&z, whole.size()) + 64);
        z.next_in = reinterpret_cast<Bytef *>(whole.data());
        z.avail_in = static_cast<uInt>(whole.size());
        z.next_out = reinterpret_cast<Bytef *>(gzip.data());
        z.avail_out = static_cast<uInt>(gzip.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer down to the bytes written, so that no padding follows the gzip trailer.
        gzip.resize(z.total_out);
        deflateEnd(&z);
    }
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA [\n<!ENTITY l0 \"ha\">\n";
    // Each entity names the one before it ten times: l1 is 10 times "ha", l2 is 100 times, and l12
    // would expand to 10^12 copies, about 2 TB, from a file of very few kilobytes.
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string("&l") + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";&l" + std::to_string(i - 1) + ";\">\n";
    laughs += "]>\n<COLLADA version=\"1.4.1\"><asset><author>&l12;</author></asset></COLLADA>\n";
    return {
        {"truncated.dae", whole.substr(0, whole.size() / 2)},
        {"undefined_entity.dae", "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\"><asset><author>&nobody;"
                                 "</author></asset></COLLADA>\n"},
        {"billion_laughs.dae", laughs},
        {"external_entity.dae", "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA [\n<!ENTITY ext SYSTEM \"file://" +
                                    markerPath +
                                    "\">\n]>\n<COLLADA version=\"1.4.1\"><asset><author>&ext;</author></asset>"
                                    "</COLLADA>\n"},
        {"gzip.dae", gzip},
    };
}

} // namespace ColladaFixtures
