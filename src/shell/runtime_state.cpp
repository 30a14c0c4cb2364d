/*
 * Defines the single global runtime record, zeroed before any code runs.
 */
#include "shell/runtime_state.h"

RuntimeStateRecord RuntimeState;
