/*
 * Defines the global record, which static storage zeroes before any code runs.
 */
#include "app/runtime_state.h"

RuntimeStateRecord RuntimeState;
