#pragma once
// Parallel ports ("LPT1") and text files ("Impressao.txt", "FILE:x.prn"):
// each send opens the target, writes, flushes and closes it again. A folder
// as the port ("FILE:/var/spool/pdv/") keeps one file per connection.
#include "printing/KvDevice.h"

class TKvDeviceLPT : public TKvDeviceClass {
public:
    using TKvDeviceClass::TKvDeviceClass;
    QString ClassName() const override { return QStringLiteral("TKvDeviceLPT"); }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const QByteArray& data) override;
    void EnviarStringNormal(const QByteArray& data);

    // The file or device this port writes to, on this machine.
    static QString NomeArquivo(const QString& porta);

private:
    QString ArquivoDoTrabalho(const QString& pasta);
    QString fsAlvo;
};
