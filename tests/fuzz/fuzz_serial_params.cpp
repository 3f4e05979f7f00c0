// Serial parameters: any text read as a device's ParamsString. A value out
// of range is refused with the device's exception; what is accepted is
// written back as text that reads as itself.
#include "printing/KvDevice.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TKvDevice d;
    try {
        d.setParamsString(texto);
    } catch (const EKvDeviceError&) {
        return 0;
    }
    const QString escrito = d.ParamsString();
    TKvDevice e;
    e.setParamsString(escrito);
    if (e.ParamsString() != escrito)
        __builtin_trap();
    return 0;
}
