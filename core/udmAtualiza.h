#pragma once
// Update data module: the client of the maker's update server. The update
// itself runs from the main data module's start-up.
#include "platform/RemoteSqlClient.h"

#include <QObject>

class TdmAtualiza : public QObject {
    Q_OBJECT
public:
    explicit TdmAtualiza(QObject* parent = nullptr);

    // Reads the update server's settings and connects its client when it is
    // not connected; errors are ignored.
    void DataModuleCreate();

    kv::RemoteSqlClient RESTDataBase;
    // Connects the update-server client over verified TLS; plain HTTP only
    // when the station's setting allows it and TLS did not answer.
    bool Conectar();
    // The update server's VERSOES row read by the last online check
    // (APP, VERSAO, SHA256); the "record" steps and the digest check use it.
    kv::RemoteSqlResult sqlVerVersaoOn;
    // Downloads may fall back to FTP without TLS or plain HTTP
    // (ConfigGeral.ini [ATUALIZACAO] SEMTLS=S); off by default.
    bool PermitirSemTLS = false;

    // Compares two version texts part by part as numbers ("1.10.0.0" is
    // newer than "1.9.0.0", older than "2.0.0.0"); missing parts count as 0
    // and a text that is not a version counts as "0". Negative, 0 or positive.
    static int CompararVersao(const QString& a, const QString& b);
};
