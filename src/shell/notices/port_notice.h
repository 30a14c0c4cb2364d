// The notice of a start that was skipped because another program holds one of the server's
// ports.
#pragma once

#include "config/server_id.h"
#include "ports/port_holder.h"

// "Apache 未启动：端口 80 已被 httpd.exe（PID 1234）占用", or "...已被其他程序占用" when the
// system does not say who holds it.
void ShowPortConflictNotice(ServerId server, const PortConflict& conflict);
