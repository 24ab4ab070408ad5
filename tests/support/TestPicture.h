// Pictures tests draw, written where a developer looks at them: the build's
// test-output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes RGBA pixels as read back from GL (bottom row first) as a PNG, top row
// first, named `name` in the test picture folder. A failed write fails the
// running test.
void WriteTestPicture(const std::string &name, const std::vector<uint8_t> &glRows, int width, int height);
