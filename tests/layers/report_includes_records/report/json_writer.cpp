// An upward include, for the include check's own test.
#include <records/free_format_writer.hpp>
