#include "conversion/output_set.hpp"

namespace conversion {

void open_output_set() {}
void close_output_set() {}

}  // namespace conversion
