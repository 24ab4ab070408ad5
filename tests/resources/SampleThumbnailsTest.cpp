// Every sample layout has its thumbnail beside it, where the file list looks
// for it: a 256 x 256 JPEG with a picture in it.
#include "core/JpegImageUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kSamples = std::string(TINPLATE_SOURCE_RESOURCES) + "sample/sample_data";

} // namespace

TEST(SampleThumbnails, EverySampleHasAPictureOfItself) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(kSamples)) {
        if (entry.path().extension() == ".tpe") names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified, so sorting keeps the checks and their messages in the same
    // order on each run.
    std::sort(names.begin(), names.end());
    // This also rules out an empty list, with which the loop below would check nothing.
    ASSERT_NE(std::find(names.begin(), names.end(), "round_01"), names.end()) << "the layout of the first start";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string path = kSamples + "/thumbnail/" + name + ".jpg";
        int width = 0, height = 0, components = 0;
        unsigned char *pixels = nullptr;
        ASSERT_TRUE(JpegImageUtil::LoadJpegFile(path.c_str(), &width, &height, &components, &pixels)) << path;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 256);
        // Fatal because the loop reads three bytes per pixel, whatever the stride.
        ASSERT_GE(components, 3);
        double sum = 0.0, squares = 0.0;
        const size_t count = (size_t)width * height;
        for (size_t i = 0; i < count; i++) {
            const unsigned char *p = pixels + i * components;
            const double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += l;
            squares += l * l;
        }
        // The loader hands over the pixel buffer, so it is released here, once the sums no longer
        // need it.
        std::free(pixels);
        const double mean = sum / count;
        // The standard deviation of brightness: pixels half at 100 and half at 120 have mean 110
        // and mean square 12200, giving sqrt(12200 - 12100) = 10, which passes. The max keeps
        // rounding on a flat picture from putting a negative number under the root.
        EXPECT_GT(std::sqrt(std::max(0.0, squares / count - mean * mean)), 8.0) << "not one flat colour";
    }
}
