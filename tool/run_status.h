// The statuses a run's actions end with, as main returns them: 0, status_failed (seen as 255),
// or 128 + the signal (SIGINT, SIGTERM, SIGHUP) that stopped a conversion or a reader.
#pragma once

#include "framework/io/qz_interrupt.h"

// A run that failed or was refused.
inline constexpr int status_failed = -1;

// The exit status of a run that a signal ended: 128 + the signal, as a shell shows it.
inline int interrupted_status() { return 128 + interrupt_signal(); }
