#pragma once
// Local time read from the system's zone once per run.

namespace kv {

// With TZ unset, glibc checks /etc/localtime again (a file status call) on
// every local-time conversion, and Qt's server drivers convert each date and
// time they hand back that way: reading 100,000 rows from PostgreSQL spent
// most of its time there. Naming the same file in TZ keeps the system's zone
// and lets the C library read it once; a change of the system's zone is then
// seen at the next start. A TZ already set is left alone. Call first thing in
// main, before any thread starts (it sets an environment variable).
void pinLocalTimeZone();

} // namespace kv
