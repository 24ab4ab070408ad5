// The sample tool, run as tools/make-samples runs it: two runs into two
// folders write the same layout bytes, so the committed samples can be made
// again exactly.
#include "core/CFileUtil.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int runTool(const std::string &folder) {
    const std::string command = std::string("ALSOFT_DRIVERS=null TINPLATE_RESOURCES='") + TINPLATE_SOURCE_RESOURCES +
                                "' '" + TINPLATE_MAKE_SAMPLES + "' '" + folder + "' > '" + folder + ".log' 2>&1";
    return std::system(command.c_str());
}

std::vector<std::string> layouts(const std::string &folder) {
    std::vector<std::string> names, out;
    CFileUtil::GetDirectoryList(folder.c_str(), names);
    for (const std::string &name : names) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tpe") == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SampleTool, TwoRunsWriteTheSameLayouts) {
    ScratchFolder scratch;
    const std::string first = scratch / "first", second = scratch / "second";
    ASSERT_EQ(runTool(first), 0) << "see " << first << ".log";
    ASSERT_EQ(runTool(second), 0) << "see " << second << ".log";
    const std::vector<std::string> names = layouts(first);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(names, layouts(second));
    // Every sample of the resource folder is one the tool makes.
    for (const std::string &name : layouts(std::string(TINPLATE_SOURCE_RESOURCES) + "sample/sample_data")) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string a, b;
        ASSERT_GT(CFileUtil::ReadFileToString((first + "/" + name).c_str(), a), 232);
        ASSERT_GT(CFileUtil::ReadFileToString((second + "/" + name).c_str(), b), 232);
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "the two runs differ";
    }
}
