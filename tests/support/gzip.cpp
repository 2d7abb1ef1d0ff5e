/*
 * Compresses text into one gzip member with zlib; window bits 16 + MAX_WBITS select the gzip
 * wrapper, and init or finish results other than success are recorded as test failures.
 */
#include "support/gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

namespace testing_support {

std::string gzip(std::string_view text, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus slack lets a single Z_FINISH call finish the whole stream.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace testing_support
