// Controls show the translation of the English text they are made with.
#include "shell/CNSBox.h"
#include "shell/CNSButton.h"
#include "shell/CNSSegmentedControl.h"
#include "shell/CNSTextField.h"

#include "support/ScratchFolder.h"

#include <clocale>
#include <gtest/gtest.h>
#include <libintl.h>

extern "C" int _nl_msg_cat_cntr; // bumped so the C library reads LANGUAGE again

TEST(LocalizedControls, JapaneseTextsReplaceTheEnglishKeys) {
    // Copied into a string, because a later setlocale call may overwrite the text its result
    // points to.
    const std::string previous = setlocale(LC_MESSAGES, nullptr);
    // gettext ignores LANGUAGE while the message locale is plain "C", so the cases below need
    // another locale to have any effect.
    ASSERT_NE(nullptr, setlocale(LC_MESSAGES, "C.UTF-8"));
    struct Case {
        const char *name;
        const char *language;
        const char *preferences, *cancel, *open, *save;
    };
    const Case cases[] = {
        {"japanese", "ja", "環境設定", "キャンセル", "開く", "保存"},
        {"english", "en", "Preferences", "Cancel", "Open", "Save"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv language("LANGUAGE", c.language);
        // Comes after LANGUAGE is set and before the first control is made; otherwise a
        // translation cached in the previous case could be returned.
        ++_nl_msg_cat_cntr;
        EXPECT_EQ(c.preferences, CNSBox("Preferences").title());
        EXPECT_EQ(c.preferences, CNSTextField("Preferences").stringValue());
        EXPECT_EQ(c.cancel, CNSButton("Cancel").title());
        CNSSegmentedControl segments({"Open", "Save"});
        ASSERT_EQ(2, segments.segmentCount());
        EXPECT_EQ(c.open, segments.labelForSegment(0));
        EXPECT_EQ(c.save, segments.labelForSegment(1));
        // A text without a translation shows itself.
        EXPECT_EQ("Tinplate layout 7", CNSTextField("Tinplate layout 7").stringValue());
    }
    // By now the last case's LANGUAGE is out of scope, so the lookups of later tests must start
    // afresh once more.
    ++_nl_msg_cat_cntr;
    setlocale(LC_MESSAGES, previous.c_str());
}
