// An upward include, for the include check's own test.
#include "runtime/units.hpp"
