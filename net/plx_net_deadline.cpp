// The deadline of a connection, as the milliseconds a wait may still take.
#include "host_time.h"
#include "plx_net_connection.h"

int PlxNetRemainingMs(const PlxNetConnection *conn) {
  if (conn->deadlineNanos == 0) return -1;
  const int64_t left = conn->deadlineNanos - HostNanoClock();
  if (left <= 0) return 0;
  const int64_t ms = (left + 999999) / 1000000;
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}
