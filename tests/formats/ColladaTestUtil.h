// Loading COLLADA text into a model for the reader's tests.
#pragma once

#include "formats/Collada.h"
#include "support/LogCapture.h"
#include "formats/GLModel.h"

#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// How many times part occurs in text (overlapping occurrences count).
inline size_t countOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ColladaTest : public ::testing::Test {
protected:
    // Writes the document as name in the scratch folder and reads it into
    // model; the reader is kept for its tables.
    bool load(const std::string &xml, const std::string &name = "model.dae") {
        path = folder.write(name, xml);
        reader = Collada::loadModel(path.c_str(), model.get());
        return reader != nullptr;
    }
    // Reads a fresh model from a document of the square geometry with the
    // primitive element; answers what the reader printed.
    std::string loadSquare(const std::string &primitiveXml, const std::string &sources) {
        model = std::make_unique<GLModel>();
        LogCapture::Start();
        bool loaded = load(ColladaFixtures::document(ColladaFixtures::squareGeometry(primitiveXml, sources)));
        std::string errors = LogCapture::Stop();
        EXPECT_TRUE(loaded);
        return errors;
    }
    // The triangle (or line) lists of the registered geometry "geo".
    GLModel::Primitive *primitive(size_t index = 0) const {
        auto *geometry = dynamic_cast<GLModel::Geometry *>(model->findItem("geo"));
        if (geometry == nullptr || index >= geometry->getChildren().size()) return nullptr;
        return dynamic_cast<GLModel::Primitive *>(geometry->getChildren()[index].get());
    }

    ScratchFolder folder;
    std::string path;
    std::unique_ptr<GLModel> model = std::make_unique<GLModel>(true);
    std::unique_ptr<Collada> reader;
};
