// --stay: the host keeps the module loaded after its call, until its standard input
// closes (end of file) or it gets SIGINT, SIGTERM or SIGHUP, so that another host process
// can use the same machine while this one holds the module.
#pragma once

namespace kelhost {

// Blocks until stdin reaches its end or one of the signals arrives; returns the signal
// number, or 0 for the end of stdin.
int StayUntilReleased();

}  // namespace kelhost
