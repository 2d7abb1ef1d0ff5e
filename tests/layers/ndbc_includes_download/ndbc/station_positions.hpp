// An upward include, for the include check's own test.
#include "download/http_fetch.hpp"
