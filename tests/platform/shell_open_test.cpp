// What the desktop is asked to open: a local file by its own bytes (a name that is not UTF-8
// included), a URL as it is; and the warning when nothing can open it shows the name as text.

#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <ostream>

#include "platform/file_names.h"
#include "platform/recording_prompter.h"
#include "platform/recording_shell_opener.h"
#include "support/run_alone.h"
#include "support/test_application.h"

namespace {

struct TUrlCase {
  const char* Name;
  QByteArray Target;  // a file name's bytes, or a URL
  QByteArray Url;     // fully encoded
};

std::ostream& operator<<(std::ostream& os, const TUrlCase& c) { return os << c.Name; }

class ShellUrlTest : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(ShellUrlTest, NamesTheFileByItsBytes) {
  const TUrlCase& c = GetParam();
  const QUrl url = platform::ShellUrl(platform::FileNameFromBytes(c.Target));
  EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
  EXPECT_EQ(url.toEncoded().toStdString(), c.Url.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Targets, ShellUrlTest,
                         ::testing::Values(TUrlCase{"Plain", "/v/b c.avi", "file:///v/b%20c.avi"},
                                           TUrlCase{"Utf8", "/v/caf\xc3\xa9.avi", "file:///v/caf%C3%A9.avi"},
                                           TUrlCase{"Latin1", "/v/caf\xe9.avi", "file:///v/caf%E9.avi"},
                                           TUrlCase{"UrlSigns", "/v/a#1?.avi", "file:///v/a%231%3F.avi"},
                                           TUrlCase{"Address", "https://example.org/help?x=1",
                                                    "https://example.org/help?x=1"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(OpenOrTellTest, NothingToOpenAFileWithShowsItsNameAsText) {
  testing_support::TRecordingShellOpener opener;
  testing_support::TRecordingPrompter prompter;
  opener.Answer = false;
  const QString target = platform::FileNameFromBytes(QByteArray("/v/caf\xe9.avi"));
  EXPECT_FALSE(platform::OpenOrTell(nullptr, target, QStringLiteral("The file")));
  EXPECT_EQ(opener.Opened, QStringList{target});
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_TRUE(prompter.Messages[0].Text.endsWith(QStringLiteral("It is here:\r/v/caf\uFFFD.avi")))
      << prompter.Messages[0].Text.toStdString();
}

// The desktop's own opener, xdg-open, started for real: a stand-in on PATH records its argument
// and ends with the code the test gives it. Exit 4 (no program for the file) must reach the user
// as the warning, though the opener itself did start; exit 0 says nothing.
class XdgOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication<QCoreApplication>("platform_tests");
    ASSERT_TRUE(FBin.isValid());
    // The code is read before the argument is written: once the argument is there, the next
    // code can be given.
    const QByteArray script =
        "#!/bin/sh\ncode=$(cat \"$0.code\")\nprintf '%s' \"$1\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.arg\"\n"
        "exit $code\n";
    QFile file(FBin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(script), script.size());
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    FOldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(FBin.path()) + ":" + FOldPath);
  }
  void TearDown() override { qputenv("PATH", FOldPath); }

  void ExitWith(int code) {
    QFile file(FBin.filePath(QStringLiteral("xdg-open.code")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(code));
  }
  QString ArgumentFile() const { return FBin.filePath(QStringLiteral("xdg-open.arg")); }

  QTemporaryDir FBin;
  QByteArray FOldPath;
};

TEST_F(XdgOpenTest, AnOpenerThatFindsNoProgramIsToldOnScreen) {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer, once this case had started the openers through QProcess, the cases
  // run after it in the same process reported races between accesses made under one lock, and
  // the late-signal cases failed; each passes in a process of its own (which part of Qt's process
  // start the checker loses track of was not found). So it takes one when others follow it.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) return test_support::RunThisTestAlone();
#endif
  testing_support::TRecordingPrompter prompter;
  const QString target = platform::FileNameFromBytes(QByteArray("/v/caf\xe9.avi"));

  // Exit 0: played; the argument is the file's URL of its own bytes.
  ExitWith(0);
  EXPECT_TRUE(platform::PlayOrTell(nullptr, target));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ArgumentFile()); }, 30000));
  QFile argument(ArgumentFile());
  ASSERT_TRUE(argument.open(QIODevice::ReadOnly));
  EXPECT_EQ(argument.readAll(), QByteArray("file:///v/caf%E9.avi"));
  argument.close();
  QFile::remove(ArgumentFile());

  // Exit 4: the warning comes once the opener has ended, and it is the only one.
  ExitWith(4);
  EXPECT_TRUE(platform::PlayOrTell(nullptr, target));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.Messages.empty(); }, 30000));
  // Both openers have ended (each frees itself then).
  ASSERT_TRUE(QTest::qWaitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 30000));
  ASSERT_EQ(prompter.Messages.size(), 1u);
  EXPECT_EQ(prompter.Messages[0].Icon, platform::TPromptIcon::Warning);
  EXPECT_TRUE(prompter.Messages[0].Text.startsWith(
      QStringLiteral("The file could not be played: the desktop has no program to play it.")))
      << prompter.Messages[0].Text.toStdString();
  EXPECT_TRUE(prompter.Messages[0].Text.endsWith(QStringLiteral("/v/caf\uFFFD.avi")));
}

}  // namespace
