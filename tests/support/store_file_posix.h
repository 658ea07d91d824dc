// Test support on POSIX: what a store file holds, read with the store's own
// reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/reg_format.h"

namespace mirvo_test {

// Parses the store file and hands out the values of the project key (none
// when the key is missing); fails when the file does not parse.
::testing::AssertionResult ReadProjectValues(
    const std::string& file, std::vector<mirvo::RegValue>* values);

// True when `value` is a REG_SZ holding a whole stamp and its zero.
bool IsStamp(const mirvo::RegValue& value);

// True when the store file parses and its project key holds a whole stamp
// named `name`.
bool HasStamp(const std::string& file, const std::string& name);

// The error line of a run that could not store its stamp: the system's
// message `reason` for `code`, and what the store says of the step that
// failed, when it says anything.
std::string ErrorLine(long code, const std::string& reason,
                      const std::string& detail);

// A store file whose project key holds `count` values "Old0", "Old1", ...
std::string StoreWithValues(int count);

}  // namespace mirvo_test
