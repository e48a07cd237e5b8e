#include "sim/pty_host.h"
