// An upward include, for the include check's own test.
#include "prepare/preparation.hpp"
