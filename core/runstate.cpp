#include "core/runstate.h"

RunStateRecord RunState;
