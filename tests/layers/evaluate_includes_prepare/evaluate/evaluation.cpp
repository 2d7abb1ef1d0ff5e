// An include across the layers, for the include check's own test.
#include "prepare/settings.hpp"
