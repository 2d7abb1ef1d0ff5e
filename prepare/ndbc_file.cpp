#include "prepare/ndbc_file.hpp"
