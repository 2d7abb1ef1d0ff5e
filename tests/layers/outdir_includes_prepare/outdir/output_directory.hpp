// An upward include, for the include check's own test.
#include "prepare/output_directory.hpp"
