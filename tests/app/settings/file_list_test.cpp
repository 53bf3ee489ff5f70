#include "app/settings/file_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QDir>

#include "app/settings/temp_folder.h"
#include "platform/file_names.h"

namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
  QString Path(const char* name) const { return FTemp.filePath(QLatin1String(name)); }
  QTemporaryDir FTemp = testing_support::MakeTempFolder("fls");
};

TEST_F(FileListTest, SavedListReadsBackUnchanged) {
  const QStringList paths = {QStringLiteral("/home/user/My Videos/clip one.avi"),
                             QStringLiteral("/media/Jörg/Видео/日本 語.mkv"), QStringLiteral("/tmp/a.mp4")};
  ASSERT_TRUE(app::SaveFileList(Path("list.fls"), paths));
  EXPECT_EQ(ReadBytes(Path("list.fls")), (paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
  EXPECT_EQ(app::LoadFileList(Path("list.fls")), paths);
}

// A line that is not UTF-8 names its file by its bytes when that file exists (absolute, or relative
// to the list's folder); otherwise it is an old 8-bit list. Saved again, the bytes stay.
TEST_F(FileListTest, ALineThatIsNotUtf8KeepsItsBytesWhenTheyNameAFile) {
  const QByteArray folder = platform::FileNameToBytes(FTemp.path());
  FILE* file = std::fopen((folder + "/caf\xe9.avi").constData(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const QByteArray list = folder + "/caf\xe9.avi\ncaf\xe9.avi\r\n/nowhere/j\xf6rg.avi\n/tmp/\xc3\xa9.avi\n";
  ASSERT_TRUE(WriteBytes(Path("bytes.fls"), list));
  const QStringList paths = app::LoadFileList(Path("bytes.fls"));
  ASSERT_EQ(paths.size(), 4);
  EXPECT_EQ(platform::FileNameToBytes(paths[0]), folder + "/caf\xe9.avi");
  EXPECT_EQ(platform::FileNameToBytes(paths[1]), QByteArray("caf\xe9.avi"));
  EXPECT_EQ(paths[2], QStringLiteral("/nowhere/jörg.avi"));
  EXPECT_EQ(paths[3], QStringLiteral("/tmp/é.avi"));
  ASSERT_TRUE(app::SaveFileList(Path("again.fls"), paths));
  EXPECT_EQ(ReadBytes(Path("again.fls")),
            folder + "/caf\xe9.avi\ncaf\xe9.avi\n/nowhere/j\xc3\xb6rg.avi\n/tmp/\xc3\xa9.avi\n");
}

TEST_F(FileListTest, ReadsLegacyAndForeignFiles) {
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    QStringList Expected;
  };
  const TCase cases[] = {
      // A list from a Windows-era version: 8-bit text, CRLF.
      {"latin1.fls",
       QByteArray("/home/j\xF6rg/V\xED"
                  "deo 1.avi\r\n/tmp/b.avi\r\n"),
       {QStringLiteral("/home/jörg/Vídeo 1.avi"), QStringLiteral("/tmp/b.avi")}},
      {"crlf.fls",
       QByteArray("/a/\xC3\xA9t\xC3\xA9.avi\r\n/b/c d.avi\r\n"),
       {QStringLiteral("/a/été.avi"), QStringLiteral("/b/c d.avi")}},
      {"bom.fls", QByteArray("\xEF\xBB\xBF/a.avi\n"), {QStringLiteral("/a.avi")}},
      // Found by fuzzing: a mark behind a stray carriage return once stayed in the first path, and
      // the list read back after saving lost it.
      {"cr-bom.fls", QByteArray("\r\xEF\xBB\xBF/a.avi\r\n"), {QStringLiteral("/a.avi")}},
      {"noend.fls", QByteArray("/a.avi\n/b.avi"), {QStringLiteral("/a.avi"), QStringLiteral("/b.avi")}},
      {"empty.fls", QByteArray(), {}},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(WriteBytes(Path(c.Name), c.Bytes));
    EXPECT_EQ(app::LoadFileList(Path(c.Name)), c.Expected) << c.Name;
  }
  EXPECT_TRUE(app::LoadFileList(Path("missing.fls")).isEmpty());
}

// What is no list is refused before it is read whole, with the reason: a pipe or device is never
// opened (a pipe would hold the reader until someone writes), a file larger than any list of
// paths is not read at all (a 3 GB sparse file once took 19 GB), and a file with NUL bytes (a video
// renamed .fls) is no text.
TEST_F(FileListTest, WhatIsNoListIsRefusedWithItsReason) {
  enum class TKind { Missing, Folder, Pipe, Device, Nul, Sparse, AtTheLimit };
  struct TCase {
    const char* Name;
    TKind Kind;
    const char* Unreadable;
    const char* NotAList;
  };
  const TCase cases[] = {
      {"missing.fls", TKind::Missing, "no such file", ""},
      {"folder.fls", TKind::Folder, "is a folder", ""},
      {"pipe.fls", TKind::Pipe, "not a regular file (a pipe or socket)", ""},
      {"device.fls", TKind::Device, "not a regular file (a device)", ""},
      {"video.fls", TKind::Nul, "", "it holds NUL bytes, which no path has"},
      {"huge.fls", TKind::Sparse, "", "larger than 64 MiB"},
      {"limit.fls", TKind::AtTheLimit, "", ""},
  };
  for (const TCase& c : cases) {
    const QString path = Path(c.Name);
    const QByteArray bytes = platform::FileNameToBytes(path);
    switch (c.Kind) {
      case TKind::Missing:
        break;
      case TKind::Folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
      case TKind::Pipe:
        ASSERT_EQ(::mkfifo(bytes.constData(), 0600), 0);
        break;
      case TKind::Device:
        ASSERT_EQ(::symlink("/dev/zero", bytes.constData()), 0);
        break;
      case TKind::Nul:
        ASSERT_TRUE(WriteBytes(path, QByteArray("RIFF\x10\x00\x00\x00AVI LIST", 16) + "\n/a.avi\n"));
        break;
      case TKind::Sparse:
        ASSERT_TRUE(WriteBytes(path, "/a.avi\n"));
        ASSERT_EQ(::truncate(bytes.constData(), qint64(3) << 30), 0);
        break;
      case TKind::AtTheLimit: {
        // The largest list read: lines of a path up to the last byte.
        QByteArray list(app::kFileListMaxBytes, 'p');
        for (qsizetype at = 0; at < list.size(); at += 4000) list[at] = '/';
        for (qsizetype at = 3999; at < list.size(); at += 4000) list[at] = '\n';
        list.back() = '\n';
        ASSERT_TRUE(WriteBytes(path, list));
        break;
      }
    }
    app::TFileListError error;
    error.NotAList = QStringLiteral("left from before");
    const QStringList paths = app::LoadFileList(path, &error);
    EXPECT_EQ(error.Unreadable, QLatin1String(c.Unreadable)) << c.Name;
    EXPECT_EQ(error.NotAList, QLatin1String(c.NotAList)) << c.Name;
    EXPECT_EQ(error.Any(), c.Kind != TKind::AtTheLimit) << c.Name;
    if (c.Kind == TKind::AtTheLimit)
      EXPECT_EQ(paths.size(), app::kFileListMaxBytes / 4000 + 1) << c.Name;
    else
      EXPECT_TRUE(paths.isEmpty()) << c.Name;
  }
}

// A reading asked to stop (a signal that ends the program) ends within a piece of the work: a
// megabyte read or a thousand lines, however long the list, with nothing read and no error.
TEST_F(FileListTest, AReadingAskedToStopEndsWithinAPiece) {
  QByteArray list;
  for (int i = 0; i < 200000; ++i)
    list += "/videos/a rather long folder name/clip" + QByteArray::number(i) + ".avi\n";
  ASSERT_GT(list.size(), 8 << 20);
  ASSERT_TRUE(WriteBytes(Path("long.fls"), list));
  struct TCase {
    const char* Name;
    int AnswersBeforeStop;  // asks answered "go on" before the one that stops
    int MostAsks;           // the stop is the last ask
  };
  // 8+ MiB is read in pieces of at most a megabyte: the tenth ask comes while lines are decoded.
  const TCase cases[] = {
      {"AtOnce", 0, 1}, {"WhileRead", 3, 4}, {"WhileDecoded", 20, 21}, {"Never", -1, 1 << 30}};
  for (const TCase& c : cases) {
    int asks = 0;
    app::TFileListError error;
    const QStringList paths = app::LoadFileList(Path("long.fls"), &error, [&asks, &c] {
      ++asks;
      return c.AnswersBeforeStop >= 0 && asks > c.AnswersBeforeStop;
    });
    EXPECT_LE(asks, c.MostAsks) << c.Name;
    EXPECT_FALSE(error.Any()) << c.Name;
    EXPECT_EQ(paths.size(), c.AnswersBeforeStop < 0 ? 200000 : 0) << c.Name;
  }
}

}  // namespace
