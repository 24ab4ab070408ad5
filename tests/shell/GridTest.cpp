// The thumbnail browser: the grid's shape, cells for pictures and for other
// files, the suffix filter, and clicks handing the file on (train
// thumbnails adding cars).
#include "shell/ControllerTestFixture.h"
#include "shell/ShellTestSupport.h"

#include "shell/CNSTableCellView.h"
#include "shell/CNSThumbnailView.h"
#include "shell/CNSThumbnailViewController.h"
#include "shell/Misc.h"

#include "core/CFileUtil.h"
#include "game/base/GameAppResourseManager.h"
#include "game/trains/GameAppTrainNode.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

namespace {

// Makes a 16 by 16 picture in one colour. The fill value is read as RGBA, and its last byte has no
// effect because the pixbuf is made without alpha.
void writePng(const std::string &path) {
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 16, 16);
    image->fill(0x3366ccff);
    image->save(path, "png");
}

} // namespace

// The list fills the grid row by row, so seven files in three columns need three rows and leave
// columns 1 and 2 of the last row blank.
TEST(Grid, SevenPicturesMakeThreeRowsAndOtherFilesShowTheirName) {
    ScratchFolder folder;
    for (int i = 0; i < 7; ++i) writePng(folder / ("picture_" + std::to_string(i) + ".png"));
    CNSThumbnailViewController browser;
    ASSERT_EQ(3, browser.tableView().numberOfColumns());
    browser.setDirectory(folder.path().c_str());
    EXPECT_EQ(folder.path(), browser.getDirectory());
    ASSERT_EQ(7u, browser.filePathList().size());
    ASSERT_EQ(3, browser.tableView().numberOfRows());
    for (int index = 0; index < 7; ++index) {
        // cellAt takes the column before the row: index 5 is column 2, row 1.
        CNSTableCellView *cell = browser.tableView().cellAt(index % 3, index / 3);
        ASSERT_NE(nullptr, cell);
        EXPECT_EQ(browser.filePathList()[index], cell->imageFile()) << index;
        EXPECT_FALSE(cell->textField().get_visible()) << index;
    }
    // Column 1 of row 2 stands for index 2 * 3 + 1 = 7, one past the last file. The cell still
    // exists, but it must be blank and have no file index.
    CNSTableCellView *empty = browser.tableView().cellAt(1, 2);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ("", empty->imageFile()) << "index 7 is past the list";
    EXPECT_EQ("", empty->textField().get_text());
    EXPECT_FALSE(empty->textField().get_visible());
    EXPECT_EQ(-1, browser.getFileIndex(1, 2));
    EXPECT_EQ(-1, browser.getFileIndex(-1, 0));

    // A file that is not a picture shows its index and name.
    CFileUtil::WriteFile((folder / "notes.txt").c_str(), "x", 1);
    // The upper-case suffix serves two checks: the bytes are no picture, so the cell must fall
    // back to text, and the "png" filter further down must still take the file.
    CFileUtil::WriteFile((folder / "big.PNG").c_str(), "not a picture", 13);
    browser.setDirectory(folder.path().c_str());
    ASSERT_EQ(9u, browser.filePathList().size());
    for (int index = 0; index < 9; ++index) {
        // The two files are found by name, so the test does not depend on where the list's order
        // puts them among the nine.
        const std::string name = CFileUtil::LastPathComponent(browser.filePathList()[index].c_str());
        if (name != "notes.txt" && name != "big.PNG") continue;
        CNSTableCellView *cell = browser.tableView().cellAt(index % 3, index / 3);
        EXPECT_EQ("", cell->imageFile()) << name;
        EXPECT_TRUE(cell->textField().get_visible()) << name;
        EXPECT_EQ("[" + std::to_string(index) + "] " + name, cell->textField().get_text());
    }

    // The suffix filter takes the suffix and its upper case.
    const std::vector<std::string> png{"png"};
    // The folder is set again once the filter is in place. Seven pictures and big.PNG make eight;
    // notes.txt drops out.
    browser.setFileSuffix(&png);
    browser.setDirectory(folder.path().c_str());
    EXPECT_EQ(8u, browser.filePathList().size());
    browser.setFileSuffix(nullptr);
    // A null folder empties the list and leaves the table without rows.
    browser.setDirectory(nullptr);
    EXPECT_TRUE(browser.filePathList().empty());
    EXPECT_EQ(0, browser.tableView().numberOfRows());
}

class GridInWindow : public ControllerTest {};

TEST_F(GridInWindow, ClicksOnATrainThumbnailAddACarEachTime) {
    editArea();
    std::string trains;
    GameAppResourseManager::getThumbnailDirPath(2, trains);
    std::vector<std::string> picked;
    CNSThumbnailViewController browser;
    // The path is recorded before the controller gets it, which lets the end of the test tell a
    // click that handed nothing on from a path that added no car.
    browser.setCallback([&](const std::string &path) {
        picked.push_back(path);
        _controller->callbackSelectThumbnailFile(path);
    });
    browser.setDirectory(trains.c_str());
    ASSERT_FALSE(browser.filePathList().empty());
    // Counts the root's train nodes under the world lock. The lock ends with the call, so it is
    // not held while a click or advance runs.
    auto cars = [] {
        GameAppIF::WorldLock lock;
        int count = 0;
        for (GLES2Node *child : world()->getRootNode()->getChildren())
            if (dynamic_cast<GameAppTrainNode *>(child)) ++count;
        return count;
    };
    auto click = [&](int col, int row) {
        // Aims at the middle of a cell: column 2, row 0 is hit 2.5 cells across and half a cell
        // down, well away from the borders.
        const double size = CNSThumbnailViewController::kCellSize;
        browser.tableView().mouseDown((col + 0.5) * size, (row + 0.5) * size);
    };
    const int before = cars();
    click(0, 0);
    EXPECT_TRUE(picked.empty()) << "not before the next turn of the main loop";
    advance(0.1);
    // The cell is already selected by now; a second click on it must still hand the path on.
    click(0, 0);
    advance(0.1);
    EXPECT_EQ((std::vector<std::string>(2, browser.filePathList()[0])), picked);
    EXPECT_EQ(before + 2, cars()) << "each click adds a car";
    EXPECT_TRUE(browser.tableView().cellAt(0, 0)->isSelectedCell());
    EXPECT_STREQ(browser.filePathList()[0].c_str(), browser.getSelectedFilePath());

    // A click past the files hands nothing on; a picture outside the model
    // folders adds nothing.
    ScratchFolder folder;
    writePng(folder / "toy_train_01.png");
    browser.setDirectory(folder.path().c_str());
    // The folder holds one file, so column 2 of row 0 would be index 2, past the list.
    click(2, 0);
    advance(0.1);
    EXPECT_EQ(2u, picked.size());
    EXPECT_EQ(nullptr, browser.getSelectedFilePath());
    click(0, 0);
    advance(0.1);
    EXPECT_EQ(3u, picked.size());
    EXPECT_EQ(before + 2, cars());
}

TEST(GridCell, SelectedCellIsBlueOthersWhite) {
    CNSTableCellView cell(20, 20);
    for (bool selected : {true, false}) {
        cell.setSelectedCell(selected);
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, 20, 20);
        auto cr = Cairo::Context::create(surface);
        cell.drawRect(cr->cobj(), 20, 20);
        // Cairo may hold back drawing, so the surface is flushed before its bytes are read
        // directly.
        surface->flush();
        // Reads the pixel at column 10, row 10: a pixel takes 4 bytes, hence the offset of 40.
        // RGB24 leaves the top byte unused, so it is masked off before comparing.
        const uint32_t p = *reinterpret_cast<const uint32_t *>(surface->get_data() + 10 * surface->get_stride() + 40);
        EXPECT_EQ(selected ? 0x3366ffu : 0xffffffu, p & 0xffffff) << selected;
    }
}
