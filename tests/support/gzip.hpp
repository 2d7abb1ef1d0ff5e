// tests/support/gzip.hpp
//
// gzip bytes of a text, as one member, for tests that hand the preparer
// compressed files of their own.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// level is zlib's compression level (1 fastest, 9 smallest).
std::string gzip(std::string_view text, int level = 6);

}  // namespace testing_support
