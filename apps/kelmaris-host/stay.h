// --stay: the host keeps the module loaded after its call, until its standard input
// closes (end of file) or it gets SIGINT, SIGTERM or SIGHUP, so that another host process
// can use the same machine while this one holds the module.
#pragma once

namespace kelhost {

// Made before the host prints its output, so that a signal sent as soon as the output is
// seen is already caught; Wait then blocks until the release. The handlers in place before
// are put back when it is destroyed, unless a signal released the host: then the three
// signals stay ignored while the host ends.
class StayLoaded {
 public:
  StayLoaded();
  ~StayLoaded();
  StayLoaded(const StayLoaded&) = delete;
  StayLoaded& operator=(const StayLoaded&) = delete;

  // Blocks until stdin reaches its end or one of the signals has arrived (also before the
  // call); returns the signal number, or 0 for the end of stdin.
  int Wait();

 private:
  bool releasedBySignal_ = false;
};

}  // namespace kelhost
