// tests/support/ndbc_headers.hpp
//
// The two header lines of NDBC's realtime2 files, as the tests' fixtures of
// that layout begin.
#pragma once

#include <string_view>

namespace testing_support {

inline constexpr std::string_view realtime_header =
    "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  "
    "TIDE\n"
    "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    "
    "ft\n";

}  // namespace testing_support
