/*
 * Checks how app::ParseBatchArgs turns a command line and a working folder into a TBatchArgs:
 * whether batch mode applies, which road the first flag picks, the output folder, a .fls list, the
 * inputs, whether a trailing "x" sets SaveLogAndQuit, and the lines naming parameters it left
 * unread. Each case gets a fresh temporary folder holding a few empty files and two subfolders,
 * passed as the working folder. Expected values are written relative to that folder and turned
 * into cleaned absolute paths before comparing. A table drives the common cases; separate tests
 * cover the parameter limit, absolute paths, names that are not UTF-8, and inputs set apart in
 * Missing.
 */
#include "app/batch/batch_args.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/settings/temp_folder.h"
#include "platform/file_names.h"

namespace {

using app::TBatchRoad;

// Parameters after the program name; names are relative to the test's folder, which holds the
// files a.mp4, b.mkv, sub/c.avi and x, and the folder "folder".
struct TArgsCase {
  const char* Name;
  QStringList Params;
  bool BatchMode;
  TBatchRoad Road;
  const char* OutputFolder;  // relative to the test's folder, or nullptr when not in batch mode
  const char* ListFile;      // relative, or nullptr
  QStringList Inputs;        // relative
  // The cases show it set only when "x", in either case, is the last parameter; "x" earlier is
  // read as an input.
  bool SaveLogAndQuit;
  QStringList NotRead = {};  // the lines naming what the scan did not read; "WORK/" is the folder
};

class BatchArgsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held by pointer so the folder is made in SetUp, where ASSERT can stop the case;
    // QTemporaryDir removes it and its contents when the fixture is destroyed.
    FTemp = std::make_unique<QTemporaryDir>(testing_support::MakeTempFolder("batch_args"));
    ASSERT_TRUE(FTemp->isValid());
    QDir(FTemp->path()).mkpath(QStringLiteral("sub"));
    QDir(FTemp->path()).mkpath(QStringLiteral("folder"));
    // Files are created empty; the cases only need them to exist as regular files.
    for (const char* name : {"a.mp4", "b.mkv", "sub/c.avi", "x"}) {
      QFile file(FTemp->filePath(QString::fromUtf8(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
  // Cleaning drops a trailing slash, so "out/" becomes "<tmp>/out", and the check of OutputFolder
  // adds back exactly one: "<tmp>/out/".
  QString Abs(const QString& relative) const { return QDir::cleanPath(FTemp->filePath(relative)); }

  std::unique_ptr<QTemporaryDir> FTemp;
};

// Lets gtest show a failing case by its Name instead of dumping the struct's bytes.
void PrintTo(const TArgsCase& c, std::ostream* out) { *out << c.Name; }

class BatchArgsTest : public BatchArgsFolder, public ::testing::WithParamInterface<TArgsCase> {};

TEST_P(BatchArgsTest, ReadsTheParameters) {
  const TArgsCase& c = GetParam();
  // The program name comes first because the parser reads the parameters after it, numbering them
  // from 1.
  const app::TCommandLine commandLine(QStringList{QStringLiteral("/opt/converter/converter")} + c.Params);
  const app::TBatchArgs args = app::ParseBatchArgs(commandLine, FTemp->path());

  EXPECT_EQ(args.BatchMode, c.BatchMode);
  EXPECT_EQ(args.Road, c.Road);
  EXPECT_EQ(args.SaveLogAndQuit, c.SaveLogAndQuit);
  // A null OutputFolder in a case means the parser must leave the field empty.
  EXPECT_EQ(args.OutputFolder, c.OutputFolder ? Abs(QString::fromUtf8(c.OutputFolder)) + '/' : QString());
  EXPECT_EQ(args.ListFile, c.ListFile ? Abs(QString::fromUtf8(c.ListFile)) : QString());
  QStringList inputs;
  for (const QString& input : c.Inputs) inputs << Abs(input);
  EXPECT_EQ(args.Inputs, inputs);
  QStringList notRead;
  // Compared as full message text, so both the path and the reason in each line are checked.
  for (const app::TBatchArgs::TNotRead& param : args.NotRead) notRead << param.Line();
  // Replaces the "WORK/" prefix in a copy of the expected lines, e.g. "Not read: WORK/b.mkv ..."
  // becomes "Not read: <tmp>/b.mkv ...".
  EXPECT_EQ(notRead, QStringList(c.NotRead).replaceInStrings(QStringLiteral("WORK/"), FTemp->path() + '/'));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, BatchArgsTest, ::testing::Values(
    TArgsCase{"NoParameters", {}, false, TBatchRoad::None, nullptr, nullptr, {}, false},
    TArgsCase{"OneParameterIsNoBatch", {"-v"}, false, TBatchRoad::None, nullptr, nullptr, {}, false},
    TArgsCase{"XAloneIsNoBatch", {"x"}, false, TBatchRoad::None, nullptr, nullptr, {}, false},
    TArgsCase{"TwoParametersEmptyQueue", {"-v", "out"}, true, TBatchRoad::Convert, "out", nullptr, {}, false},
    TArgsCase{"AnyCase", {"-V", "out", "a.mp4", "X"}, true, TBatchRoad::Convert, "out", nullptr, {"a.mp4"}, true},
    TArgsCase{"ExtractSkipsMissingAndFolders", {"-a", "out/", "a.mp4", "missing.mp4", "folder", "sub/c.avi"},
              true, TBatchRoad::Extract, "out", nullptr, {"a.mp4", "sub/c.avi"}, false},
    // The scan still ends at an empty parameter (an unset shell variable), but what it leaves
    // is named; the empty one is never taken for the current folder.
    TArgsCase{"EmptyParameterEndsTheScanAndWhatFollowsIsNamed", {"-v", "out", "a.mp4", "", "b.mkv", "", "x"},
              true, TBatchRoad::Convert, "out", nullptr, {"a.mp4"}, true,
              {"Not read: parameter 4 (empty: the inputs end here)",
               "Not read: WORK/b.mkv (after the empty parameter 4)",
               "Not read: parameter 6 (empty, after the empty parameter 4)"}},
    TArgsCase{"EmptyFirstInput", {"-v", "out", "", "a.mp4"},
              true, TBatchRoad::Convert, "out", nullptr, {}, false,
              {"Not read: parameter 3 (empty: the inputs end here)",
               "Not read: WORK/a.mp4 (after the empty parameter 3)"}},
    TArgsCase{"EmptyLastInputBeforeX", {"-a", "out", "a.mp4", "", "x"},
              true, TBatchRoad::Extract, "out", nullptr, {"a.mp4"}, true,
              {"Not read: parameter 4 (empty: the inputs end here)"}},
    TArgsCase{"ListFileAnyCase", {"-a", "out", "sub/List.FLS", "x"},
              true, TBatchRoad::Extract, "out", "sub/List.FLS", {}, true},
    TArgsCase{"ListFileTakesNoFurtherInputsButNamesThem", {"-v", "out", "l.fls", "a.mp4", "", "sub/c.avi", "x"},
              true, TBatchRoad::Convert, "out", "l.fls", {}, true,
              {"Not read: WORK/a.mp4 (parameters after a .fls list are not read)",
               "Not read: parameter 5 (empty, parameters after a .fls list are not read)",
               "Not read: WORK/sub/c.avi (parameters after a .fls list are not read)"}},
    TArgsCase{"TrailingXIsNeverAnInput", {"-v", "out", "x"}, true, TBatchRoad::Convert, "out", nullptr, {}, true},
    TArgsCase{"XInTheMiddleIsAnInput", {"-v", "out", "x", "a.mp4"},
              true, TBatchRoad::Convert, "out", nullptr, {"x", "a.mp4"}, false},
    TArgsCase{"XAsOutputFolderIsAFolder", {"-v", "x"}, true, TBatchRoad::Convert, "x", nullptr, {}, false},
    TArgsCase{"UnknownRoadStillQueues", {"-q", "../elsewhere", "b.mkv"},
              true, TBatchRoad::None, "../elsewhere", nullptr, {"b.mkv"}, false},
    TArgsCase{"EmptyOutputFolderIsNoBatch", {"-v", "", "a.mp4"},
              false, TBatchRoad::None, nullptr, nullptr, {}, false}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST_F(BatchArgsFolder, ScanEndsAfterParameter999AndNamesTheRest) {
  QStringList params = {"-v", "out"};
  // Fills parameters 3 through 1001 with the same name; b.mkv then becomes parameter 1002 and "x"
  // parameter 1003.
  for (int i = 3; i <= 1001; ++i) params << QStringLiteral("a.mp4");
  params << QStringLiteral("b.mkv") << QStringLiteral("x");
  const app::TBatchArgs args = app::ParseBatchArgs(
      app::TCommandLine(QStringList{QStringLiteral("converter")} + params), FTemp->path());
  // Inputs run from parameter 3 up to KLastInputParam, so their count is that limit minus the two
  // parameters before them; repeated names are each counted.
  EXPECT_EQ(args.Inputs.size(), app::KLastInputParam - 2);
  EXPECT_TRUE(args.SaveLogAndQuit);
  // Parameters 1000, 1001 and 1002 are unread, while the trailing "x" at 1003 still sets
  // SaveLogAndQuit.
  ASSERT_EQ(args.NotRead.size(), 3);
  EXPECT_EQ(args.NotRead[0].Index, 1000);
  EXPECT_EQ(args.NotRead[0].Line(), "Not read: " + Abs("a.mp4") + " (parameters after 999 are not read)");
  EXPECT_EQ(args.NotRead[2].Index, 1002);
  EXPECT_EQ(args.NotRead[2].Line(), "Not read: " + Abs("b.mkv") + " (parameters after 999 are not read)");
}

TEST_F(BatchArgsFolder, AbsolutePathsStayAsTheyAre) {
  // With "/nonexistent" as the working folder, any joining of an absolute path to it would make
  // the comparisons below fail.
  const app::TBatchArgs args =
      app::ParseBatchArgs(app::TCommandLine(QStringList{"converter", "-v", Abs("out"), Abs("a.mp4")}),
                          QStringLiteral("/nonexistent"));
  EXPECT_EQ(args.OutputFolder, Abs("out") + '/');
  EXPECT_EQ(args.Inputs, QStringList{Abs("a.mp4")});
}

// Parameters as the shell passes them, in bytes that are not UTF-8 (a Latin-1 "é"): each names
// its own file, folder or missing name, and the output folder keeps its bytes.
TEST_F(BatchArgsFolder, ParametersThatAreNotUtf8NameTheirOwnFiles) {
  // FileNameToBytes gives the folder's path as file-system bytes, so the raw Latin-1 names can be
  // appended directly.
  const QByteArray base = platform::FileNameToBytes(FTemp->path());
  // POSIX calls on raw bytes give the folder and the file names that carry exactly these bytes.
  ASSERT_EQ(::mkdir((base + "/d\xe9j\xe0").constData(), 0755), 0);
  FILE* file = std::fopen((base + "/caf\xe9.mp4").constData(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const char* const argv[] = {"converter",  "-v",          "out\xe9", "caf\xe9.mp4",
                              "d\xe9j\xe0", "caf\xe9.mkv", "x",       nullptr};
  // Built from argc and an argv that ends with nullptr, as main receives them.
  const app::TBatchArgs args = app::ParseBatchArgs(app::TCommandLine(7, argv), FTemp->path());
  EXPECT_EQ(platform::FileNameToBytes(args.OutputFolder), base + "/out\xe9/");
  ASSERT_EQ(args.Inputs.size(), 1);
  EXPECT_EQ(platform::FileNameToBytes(args.Inputs[0]), base + "/caf\xe9.mp4");
  // Missing keeps the folder and the absent .mkv in the order they were named.
  ASSERT_EQ(args.Missing.size(), 2);
  EXPECT_EQ(platform::FileNameToBytes(args.Missing[0]), base + "/d\xe9j\xe0");
  EXPECT_EQ(platform::FileNameToBytes(args.Missing[1]), base + "/caf\xe9.mkv");
  EXPECT_TRUE(args.SaveLogAndQuit);
}

// Left out of the inputs, but kept apart: the batch did not convert them.
TEST_F(BatchArgsFolder, NamedInputsThatAreNoFileAreKeptApart) {
  // missing.mp4 and folder go to Missing in the order named; the files around them still reach
  // Inputs, and the trailing "x" is not an input.
  const app::TBatchArgs args = app::ParseBatchArgs(
      app::TCommandLine(QStringList{"converter", "-v", "out", "a.mp4", "missing.mp4", "folder", "b.mkv", "x"}),
      FTemp->path());
  EXPECT_EQ(args.Inputs, (QStringList{Abs("a.mp4"), Abs("b.mkv")}));
  EXPECT_EQ(args.Missing, (QStringList{Abs("missing.mp4"), Abs("folder")}));
}

}  // namespace
