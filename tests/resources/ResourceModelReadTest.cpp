// Loads every shipped model through the game's COLLADA reader: each one gives
// finite, non-empty bounds, names only pictures beside it that exist, and the
// cars and wheels lie the way the train node draws them.
#include "formats/Collada.h"
#include "formats/GLModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace resource_model_read_test {

namespace fs = std::filesystem;

namespace {

const std::string kRoot = TINPLATE_SOURCE_RESOURCES;
const std::string kTrainModels = kRoot + "3dmodels/3dmodels_data/3dmodels_train/model/";

// The size and centre mean something only when ok is true. A file that fails to load, or bounds
// that are missing or invalid, leave it false.
struct Loaded {
    bool ok = false;
    GLModel::Vertexf3 size, centre;
};

// Size and centre are copied out of the box because the model is local and ends with this call.
// Picture paths are appended to images, so a caller wanting one model's pictures passes an empty
// list.
Loaded load(const std::string &path, std::vector<std::string> *images = nullptr) {
    Loaded r;
    GLModel model;
    if (!Collada::loadModel(path.c_str(), &model)) return r;
    const GLModel::Box *box = model.getBoundingBox();
    if (!box || !box->isValid()) return r;
    r.size = box->getSize();
    r.centre = box->getCenter();
    r.ok = std::isfinite(r.size.x) && std::isfinite(r.size.y) && std::isfinite(r.size.z);
    if (images)
        for (const auto &[id, file] : model.getImagePaths()) images->push_back(file);
    return r;
}

TEST(ResourceModelsRead, EveryModelLoadsWithBoundsAndItsPictures) {
    int count = 0;
    for (const auto &entry : fs::recursive_directory_iterator(kRoot)) {
        if (entry.path().extension() != ".dae") continue;
        SCOPED_TRACE(entry.path().string());
        ++count;
        std::vector<std::string> images;
        Loaded m = load(entry.path().string(), &images);
        // Stops the whole test at the first model that fails, since its size and picture list
        // would not be filled in.
        ASSERT_TRUE(m.ok);
        EXPECT_GT(m.size.x, 0.0f);
        EXPECT_GT(m.size.y, 0.0f);
        EXPECT_GT(m.size.z, 0.0f);
        for (const std::string &file : images) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // Without this floor, a wrong or nearly empty folder would pass with hardly a model checked.
    EXPECT_GE(count, 40);
}

TEST(ResourceModelsRead, CarsRunAlongXAndWheelsTurnAboutZ) {
    for (const char *car : {"toy_train_01", "toy_train_02", "steam_tank_01", "steam_tender_01", "steam_saddle_01"}) {
        Loaded m = load(kTrainModels + car + ".dae");
        ASSERT_TRUE(m.ok) << car;
        // A car 2 units deep in z must be more than 4 long in x.
        EXPECT_GT(m.size.x, 2 * m.size.z) << car;
    }
    for (const char *wheel : {"wheel_driving_01", "wheel_driving_02", "wheel_trailing_01", "wheel_00"}) {
        Loaded m = load(kTrainModels + wheel + ".dae");
        ASSERT_TRUE(m.ok) << wheel;
        // A round wheel facing along z has equal x and y extents, and its thickness stays under a
        // third of that: a wheel 0.9 across must be thinner than 0.3.
        EXPECT_NEAR(m.size.x, m.size.y, 0.01f) << wheel;
        EXPECT_LT(m.size.z, m.size.x / 3) << wheel;
    }
}

} // namespace

} // namespace resource_model_read_test
