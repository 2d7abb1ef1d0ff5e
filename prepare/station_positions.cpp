#include "prepare/station_positions.hpp"
