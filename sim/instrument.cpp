#include "sim/instrument.h"
