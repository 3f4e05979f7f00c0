#pragma once
// The dynamic BR Code a provider answers for a charge's location, written by
// the station's own writer so the stand-ins hand out codes a payer's app reads.
#include "pix/KvPIXBRCode.h"

#include <string>

namespace kvsim {

inline std::string brcodeDinamico(const std::string& location)
{
    TKvPIXQRCodeDinamico qr;
    qr.SetMerchantName(QStringLiteral("LOJA KORVI"));
    qr.SetMerchantCity(QStringLiteral("BRASILIA"));
    qr.SetURL(QString::fromStdString(location));
    return qr.AsString().toStdString();
}

} // namespace kvsim
