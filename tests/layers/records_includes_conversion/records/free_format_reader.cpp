// An upward include, for the include check's own test.
#include "conversion/convert_station.hpp"
