// Rewriting of the front end's names into the "::"-qualified form of debug information.
#include "context/debug_info_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace zelto;

// Both tests walk a table of names and compare the rewritten text exactly. QualifyDebugName turns
// each dot or slash into "::" and drops a backtick with the digits after it, if there are any;
// CleanDebugName removes display class markers before doing the same.
TEST(QualifyDebugName, SeparatorsBecomeScopesAndGenericAritiesGo) {
  const std::pair<const char *, const char *> cases[] = {
      {"System.Collections.Generic.List`1", "System::Collections::Generic::List"},
      {"Outer/Inner", "Outer::Inner"},
      {"A.B/C.D", "A::B::C::D"},
      {"Dictionary`12.Entry", "Dictionary::Entry"},
      {"Pair`2/Node`1", "Pair::Node"},
      {"Tick`", "Tick"},
      {"Mid`3x", "Midx"},
      {"..", "::::"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto &[name, expected] : cases)
    EXPECT_EQ(QualifyDebugName(name), expected) << name;
}

TEST(CleanDebugName, DropsDisplayClassMarkersThenQualifies) {
  // Only the complete marker goes, up to its last underscore: "<>c__DisplayClass_0`1" keeps the 0,
  // while "<>c__Display" is too short to match and stays.
  const std::pair<const char *, const char *> cases[] = {
      {"Ns.Outer/<>c__DisplayClass_0`1", "Ns::Outer::0"},
      {"<>c__DisplayClass_3<>c__DisplayClass_.x", "3::x"},
      {"Outer.<>c__DisplayClass_12/Lambda", "Outer::12::Lambda"},
      {"<>c__Display", "<>c__Display"},
  };
  for (const auto &[name, expected] : cases)
    EXPECT_EQ(CleanDebugName(name), expected) << name;
}
