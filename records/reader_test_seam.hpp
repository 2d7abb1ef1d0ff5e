// records/reader_test_seam.hpp
//
// For tests only: the reader's quick path can be turned off, so that a test
// reads the same input by the careful path alone and compares the two. The
// converter never calls this; the quick path is on unless a test turns it off.
#pragma once

namespace records::test_seam {

void enable_quick_path(bool enabled);

}  // namespace records::test_seam
