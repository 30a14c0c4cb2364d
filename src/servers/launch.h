// Launching the two servers as windowless children, and stopping them through their shutdown
// events followed by a kill scan. Failures are reported in error boxes by the operations.
#pragma once

void StartApache();
void StartMySQL();
void StopApache();
void StopMySQL();
