// Builds the sample layouts through the game's facade on a headless GL
// context and writes them, with their thumbnails, into a folder:
//   make_samples FOLDER [--thumbnails] [--pictures PICTURES] [NAME...]
// Without names every sample is made. --pictures also writes each sample in
// play mode at 1280 x 720 and its thumbnail view as PNG files for a person to
// look at. make_samples --capture LAYOUT PICTURE draws one layout file as
// the game opens it. The media clock and rand are pinned, so
// two runs write the same layout bytes.
#include "SampleMaker.h"

#include "core/CFileUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    std::string folder;
    bool thumbnails = false;
    std::string pictures;
    std::string captureLayout, capturePicture;
    std::vector<std::string> names;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--thumbnails") {
            thumbnails = true;
        } else if (arg == "--capture" && i + 2 < argc) {
            captureLayout = argv[++i];
            capturePicture = argv[++i];
        } else if (arg == "--pictures" && i + 1 < argc) {
            pictures = argv[++i];
        } else if (folder.empty()) {
            folder = arg;
        } else {
            names.push_back(arg);
        }
    }
    if (!captureLayout.empty()) {
        // Only a picture of a layout as the game opens it.
        samplemaker::HeadlessGL gl(1280, 720);
        if (!gl.isReady()) return 1;
        samplemaker::Session session(gl);
        return session.capturePlay(captureLayout, capturePicture, 1280, 720) ? 0 : 1;
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: make_samples FOLDER [--thumbnails] [--pictures PICTURES] [NAME...]\n");
        return 2;
    }
    if (names.empty()) names = samplemaker::sampleNames();
    if (!CFileUtil::MakeDirectories(folder.c_str()) ||
        (thumbnails && !CFileUtil::MakeDirectories((folder + "/thumbnail").c_str()))) {
        std::fprintf(stderr, "make_samples: cannot make %s\n", folder.c_str());
        return 1;
    }
    samplemaker::HeadlessGL gl(1280, 720);
    if (!gl.isReady()) {
        std::fprintf(stderr, "make_samples: %s\n", gl.failure().c_str());
        return 1;
    }
    int failures = 0;
    {
        samplemaker::Session session(gl);
        for (const std::string &name : names) {
            const std::string path = folder + "/" + name + ".tpe";
            if (!session.makeSample(name, path)) {
                failures++;
                continue;
            }
            std::printf("%s\n", path.c_str());
            if (!pictures.empty()) {
                CFileUtil::MakeDirectories(pictures.c_str());
                if (!session.capturePlay(path, pictures + "/" + name + ".png", 1280, 720) ||
                    !session.capturePlay(path, pictures + "/" + name + "_thumbnail.png", 256, 256)) {
                    std::fprintf(stderr, "make_samples: no picture of %s\n", name.c_str());
                    failures++;
                }
            }
            if (!thumbnails) continue;
            const std::string picture = folder + "/thumbnail/" + name + ".jpg";
            if (!session.capturePlay(path, picture, 256, 256)) {
                std::fprintf(stderr, "make_samples: no thumbnail %s\n", picture.c_str());
                failures++;
                continue;
            }
            std::printf("%s\n", picture.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}
