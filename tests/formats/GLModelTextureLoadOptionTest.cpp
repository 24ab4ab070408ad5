#include "formats/GLModel.h"

#include <gtest/gtest.h>

// The load option is what the model textures' binds hand to texture creation.
TEST(GLModelTextureLoadOption, IsHandedToModelTexturesAndNeverNegative) {
    const int saved = GLModel::getMaxTextureSize();
    struct Case {
        const char *name;
        int option;
        int handed;
    };
    const Case cases[] = {{"zero", 0, 0}, {"a size", 256, 256}, {"negative", -3, 0}};
    for (const Case &c : cases) {
        GLModel::SetTextureLoadOption(c.option);
        EXPECT_EQ(GLModel::getMaxTextureSize(), c.handed) << c.name;
    }
    GLModel::setMaxTextureSize(saved);
}
