/*
 * Builds what SKIP_WITHOUT_INSTALLED_TOOL passes to GTEST_MESSAGE_ for a missing tool: the tagged
 * reason text, and either a skip or a fatal failure, chosen by CONVERTER_REQUIRE_TOOLS.
 */
#include "support/installed_tool.h"

#include <cstdlib>
#include <cstring>

namespace test_support {

bool InstalledToolsRequired() {
  const char* value = std::getenv("CONVERTER_REQUIRE_TOOLS");
  // Only exactly "1" requires the tools; unset, empty or "true" leave such cases skipping.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string InstalledToolMissingText(const char* tool) {
  std::string text = std::string("[installed tool missing: ") + tool + "]";
  if (InstalledToolsRequired())
    text += " the set-up installs it (CONVERTER_REQUIRE_TOOLS=1), so this check must run";
  return text;
}

::testing::TestPartResult::Type InstalledToolMissingResult() {
  return InstalledToolsRequired() ? ::testing::TestPartResult::kFatalFailure
                                  : ::testing::TestPartResult::kSkip;
}

}  // namespace test_support
