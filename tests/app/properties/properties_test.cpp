// The Properties window (sizes, texts of a generated clip's row) and the About box.

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/about/about.h"
#include "app/adding/adding_wiring.h"
#include "app/main_window/main_window_fixture.h"
#include "app/properties/properties.h"
#include "fixtures/media_fixtures.h"

namespace {

using testing_support::MainWindowFixture;
using testing_support::OnNextModal;

// One row of the size table: a byte count and the exact text FormatFileSize must give for it.
struct TSizeCase {
  int64_t Bytes;
  const char* Text;
};

// Lets gtest print a failing parameter as its byte count alone instead of the struct's raw bytes.
void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Bytes; }

class FormatFileSizeTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(FormatFileSizeTest, PicksTheUnit) {
  EXPECT_EQ(app::FormatFileSize(GetParam().Bytes), QString::fromLatin1(GetParam().Text)) << GetParam().Bytes;
}

// The cases sit on each unit's edges: 1023 stays in bytes and 1024 becomes 1 KB; 1535 rounds down
// to 1 KB while 1536 (1.5 KB) rounds up to 2; 1048575 still reads 1,024 KB and 1048576 is 1 MB;
// from 1073741824 the text is GB with two decimals and no thousands separator, so 5905580032 /
// 1073741824 = 5.5 gives "5.50 GB" and 2199023255552 gives "2048.00 GB".
INSTANTIATE_TEST_SUITE_P(Sizes, FormatFileSizeTest,
                         ::testing::Values(TSizeCase{0, "0 bytes"}, TSizeCase{1023, "1,023 bytes"},
                                           TSizeCase{1024, "1 KB"}, TSizeCase{1535, "1 KB"},
                                           TSizeCase{1536, "2 KB"}, TSizeCase{1048575, "1,024 KB"},
                                           TSizeCase{1048576, "1 MB"}, TSizeCase{1073741823, "1,024 MB"},
                                           TSizeCase{1073741824, "1.00 GB"}, TSizeCase{5905580032, "5.50 GB"},
                                           TSizeCase{2199023255552, "2048.00 GB"}),
                         [](const ::testing::TestParamInfo<TSizeCase>& info) {
                           // Names each case after its byte count, such as Bytes1536; every count
                           // in the table differs, so the names stay unique as gtest requires.
                           return "Bytes" + std::to_string(info.param.Bytes);
                         });

TEST_F(MainWindowFixture, PropertiesShowTheRowOfAGeneratedClip) {
  // Hooks up the adding and properties handlers before the queue is added and the Properties
  // button is clicked.
  app::WireAddingAndProperties(*Window);
  const QString clip = TempPath(QStringLiteral("clip.avi"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures::MediaFixtures().ClipAvi), clip));
  Window->DropQueue() = {clip};
  Window->AddQueuedFiles();
  ASSERT_EQ(Window->RowCount(), 1);
  // The Properties button acts on the selected row, so the one added row is selected first.
  Window->lw_Files()->topLevelItem(0)->setSelected(true);

  QMap<QString, QString> texts;
  bool hasIcon = false;
  QStringList labels;
  // The dialog blocks until it closes, so its values are read here and copied into locals; an
  // ASSERT in the lambda only returns from the lambda.
  OnNextModal([&](QWidget* modal) {
    auto* window = qobject_cast<app::Tfrm_Properties*>(modal);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Properties"));
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
      texts[edit->objectName()] = edit->text();
      EXPECT_TRUE(edit->isReadOnly()) << edit->objectName().toStdString();
    }
    for (QLabel* label : window->findChildren<QLabel*>())
      if (!label->text().isEmpty()) labels << label->text();
    hasIcon = !window->Image1()->pixmap().isNull();
    // OK closes the modal, which lets btn_PropertiesClick return to the checks below.
    QTest::mouseClick(window->btn_OK(), Qt::LeftButton);
  });
  Window->btn_PropertiesClick();

  EXPECT_EQ(texts.value("txt_Name"), QStringLiteral("clip.avi"));
  EXPECT_EQ(texts.value("txt_Source"), clip);
  // The size must match FormatFileSize of the real copy and end in KB, so the clip's size lies
  // between 1024 and 1048575 bytes.
  EXPECT_EQ(texts.value("txt_Size"), app::FormatFileSize(QFileInfo(clip).size()));
  EXPECT_TRUE(texts.value("txt_Size").endsWith(QStringLiteral(" KB"))) << texts.value("txt_Size").toStdString();
  // The type comes from the file name's extension only, not from the file's contents.
  EXPECT_EQ(texts.value("txt_Type"), QMimeDatabase().mimeTypeForFile(clip, QMimeDatabase::MatchExtension).comment());
  EXPECT_FALSE(texts.value("txt_Type").isEmpty());
  // The generated clip is expected to be 2 s long at 25 fps with a 64x48 picture.
  EXPECT_EQ(texts.value("txt_Duration"), QStringLiteral("00:00:02"));
  EXPECT_EQ(texts.value("txt_FrameRate"), QStringLiteral("25.000000 fps"));
  // The bitrate is the text of the row's column 6 in the main list.
  EXPECT_EQ(texts.value("txt_Bitrate"), Window->SubItem(0, 6));
  EXPECT_EQ(texts.value("txt_FrameSize"), QStringLiteral("64x48"));
  EXPECT_TRUE(hasIcon);
  EXPECT_EQ(labels, (QStringList{"Type:", "Source:", "Size:", "Duration:", "Frame rate:", "BitRate:", "Frame size:"}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "OK closes";
}

// ShowRow fills the window from the row's texts alone, so a missing file still gets a size, a type
// and an icon.
TEST_F(MainWindowFixture, PropertiesOfAFileThatIsGoneUseItsName) {
  app::Tfrm_Properties window(Window.get());
  window.ShowRow(QStringLiteral("gone.mkv"), {"00:01:00", "", "/no/such/folder/gone.mkv", "60000000", "2048", "-",
                                              "-", "-"});
  window.show();
  // The size comes from the row's "2048", which FormatFileSize turns into 2 KB.
  EXPECT_EQ(window.txt_Size()->text(), QStringLiteral("2 KB"));
  EXPECT_EQ(window.txt_Type()->text(),
            QMimeDatabase().mimeTypeForFile(QStringLiteral("gone.mkv"), QMimeDatabase::MatchExtension).comment());
  // A "-" in the row is shown as it stands.
  EXPECT_EQ(window.txt_FrameRate()->text(), QStringLiteral("-"));
  EXPECT_FALSE(window.Image1()->pixmap().isNull());
}

TEST_F(MainWindowFixture, AboutShowsNameVersionAndOpensTheHomePage) {
  QString version, name, rights, link;
  bool bold = false;
  qreal nameGrowth = 0, versionGrowth = 0;
  OnNextModal([&](QWidget* modal) {
    auto* about = qobject_cast<app::Tfrm_About*>(modal);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
    name = about->lbl_BA()->text();
    version = about->lbl_Version()->text();
    rights = about->lbl_Rights()->text();
    link = about->Label4()->text();
    bold = about->lbl_BA()->font().bold();
    // Font sizes are compared with the dialog's own font: the name must be 2 points larger and the
    // version 1.
    nameGrowth = about->lbl_BA()->font().pointSizeF() - about->font().pointSizeF();
    versionGrowth = about->lbl_Version()->font().pointSizeF() - about->font().pointSizeF();
    EXPECT_EQ(about->Label4()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(about->Image1()->pixmap().isNull());
    // Clicking the link asks Opener to open the home page; OK then closes the box.
    QTest::mouseClick(about->Label4(), Qt::LeftButton);
    QTest::mouseClick(about->btn_OK(), Qt::LeftButton);
  });
  Window->About1Click();

  EXPECT_EQ(name, QStringLiteral("Tarsel Video Converter"));
  EXPECT_EQ(version, QStringLiteral("Version 1.3"));
  EXPECT_TRUE(bold);
  EXPECT_DOUBLE_EQ(nameGrowth, 2);
  EXPECT_DOUBLE_EQ(versionGrowth, 1);
  // The licence the program is under (LICENSE), not a reservation of every right.
  EXPECT_TRUE(rights.contains(QStringLiteral("GNU General Public License"))) << rights.toStdString();
  EXPECT_FALSE(rights.contains(QStringLiteral("All rights reserved")));
  EXPECT_EQ(link, QString::fromLatin1(app::kHomePageText));
  EXPECT_EQ(Opener.Opened, QStringList{QString::fromLatin1(app::kHomePage)});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "OK closes";
}

// Without a browser the link cannot open the home page: a warning gives its address instead.
TEST_F(MainWindowFixture, AboutLinkThatNothingCanOpenGivesTheAddress) {
  // Opener now reports that it could not open the page, so the window must warn.
  Opener.Answer = false;
  OnNextModal([&](QWidget* modal) {
    auto* about = qobject_cast<app::Tfrm_About*>(modal);
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(about->Label4(), Qt::LeftButton);
    // Closes the box directly, without the OK button.
    about->accept();
  });
  Window->About1Click();
  const QString page = QString::fromLatin1(app::kHomePage);
  EXPECT_EQ(Opener.Opened, QStringList{page});
  ASSERT_EQ(Prompter.Messages.size(), 1u);
  EXPECT_EQ(Prompter.Messages[0].Icon, platform::TPromptIcon::Warning);
  EXPECT_EQ(Prompter.Messages[0].Caption, QStringLiteral("Warning"));
  // Line breaks are normalized before splitting, so the address must stand on a line of its own
  // whatever breaks the text uses.
  EXPECT_TRUE(
      platform::NormalizeLineBreaks(Prompter.Messages[0].Text).split(QLatin1Char('\n')).contains(page))
      << Prompter.Messages[0].Text.toStdString();
}

}  // namespace
