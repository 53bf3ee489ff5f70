// Reading libburn's CD-Text input sheets ("Album Title = ...") in the tests.
#pragma once

#include <sstream>
#include <string>

namespace discburn_test {

/// The value of "key = value" in libburn's text sheet (keys are padded with spaces); "(none)"
/// when the sheet lists none.
inline std::string SheetValue(const std::string& sheet, const std::string& key) {
  std::istringstream lines(sheet);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find(" = ");
    if (eq != std::string::npos && line.compare(0, key.size(), key) == 0 &&
        line.find_first_not_of(' ', key.size()) == eq + 1)
      return line.substr(eq + 3);
  }
  return "(none)";
}

}  // namespace discburn_test
