#pragma once
// For the cases that need a program the project's set-up installs (scripts/packages.txt): Debian's
// ffmpeg as the reference the engine is compared with, dbus-daemon for a bus of the test's own.
// Where it is missing or unfit, such a case is skipped with its reason, tagged "[installed tool
// missing: <tool>]", and the summaries list it as skipped. Where the set-up has run (./test.sh
// with CI=true sets CONVERTER_REQUIRE_TOOLS=1), a check that did not run is a fault of the
// machine: the case fails instead, with the same text.
// A case that skips for anything else (a device this machine may have, a file system without a
// flag) calls GTEST_SKIP itself; it is listed as skipped and never fails.

#include <gtest/gtest.h>

#include <string>

namespace test_support {

/// Whether CONVERTER_REQUIRE_TOOLS=1: a case that misses an installed tool fails.
bool InstalledToolsRequired();

/// The first line of the message of a case that misses tool.
std::string InstalledToolMissingText(const char* tool);

/// A skip, or a fatal failure when the tools are required.
::testing::TestPartResult::Type InstalledToolMissingResult();

}  // namespace test_support

/// Ends the current case for want of tool (a TEST body, a fixture's SetUp or a function returning
/// void): a skip, or a failure under CONVERTER_REQUIRE_TOOLS=1. Takes the reason through <<, as
/// GTEST_SKIP does: SKIP_WITHOUT_INSTALLED_TOOL("dbus-daemon") << "it is not installed";
#define SKIP_WITHOUT_INSTALLED_TOOL(tool)                                       \
  return GTEST_MESSAGE_(::test_support::InstalledToolMissingText(tool).c_str(), \
                        ::test_support::InstalledToolMissingResult())
