// An upward include, for the include check's own test.
#include "outdir/output_directory.hpp"
