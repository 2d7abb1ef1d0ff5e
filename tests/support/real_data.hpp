// tests/support/real_data.hpp
//
// Where the real NDBC files are: beside the project, never in it. A test
// target that reads them defines QUILLMORE_REAL_DATA; its tests skip with a
// message when the folder is absent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

inline std::string real_data_folder() {
#ifdef QUILLMORE_REAL_DATA
  return QUILLMORE_REAL_DATA;
#else
  return "";
#endif
}

}  // namespace testing_support

#define SKIP_WITHOUT_REAL_DATA()                                                              \
  if (testing_support::real_data_folder().empty() ||                                          \
      !std::filesystem::is_directory(testing_support::real_data_folder())) {                  \
    GTEST_SKIP() << "the real NDBC files are not at '" << testing_support::real_data_folder() \
                 << "'";                                                                      \
  }
