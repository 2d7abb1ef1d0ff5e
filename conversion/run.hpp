// conversion/run.hpp
//
// The run: load the catalogue, open the output set, convert every station in
// catalogue order, close the output set, release the catalogue. Every failure
// ends the process inside the step that meets it.
#pragma once

namespace conversion {

void run_conversion();

}  // namespace conversion
