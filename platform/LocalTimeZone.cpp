#include "platform/LocalTimeZone.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace kv {

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // The leading colon is glibc's "a zone file follows"; Qt reads this value
    // as the system zone too.
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

} // namespace kv
