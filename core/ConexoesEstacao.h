#pragma once
// The station's three connections (station server, store, audit database)
// and how the start-up opens them from the configuration files. Each step
// throws EFalhaInicio with the cause in the operator's words.
#include "platform/Database.h"
#include "platform/RemoteSqlClient.h"

#include <QString>
#include <memory>
#include <stdexcept>

class TVigiaLoja;

// A start-up step that cannot go on; causa() says why (it may carry a
// "Detalhe:" line with the technical text).
class EFalhaInicio : public std::runtime_error {
public:
    explicit EFalhaInicio(const QString& causa);
    QString causa() const;
};

class TConexoesEstacao {
public:
    TConexoesEstacao();
    ~TConexoesEstacao();

    kv::db::Connection Conexao;
    kv::db::Connection ConnAuditoria;
    kv::RemoteSqlClient RESTDataBase;
    // Tells the operator, once, while the store or audit server is away.
    std::unique_ptr<TVigiaLoja> Vigia;

    // The configuration file is there and can be read.
    static void VerificarArquivo(const QString& arquivo);
    // Station server from ConfigGeral.ini [DADOS] SERVIDOR, PORTA, API_U, API_S.
    void ConectarServidor(const QString& configGeral);
    // Store from Config.ini [DADOS]. An embedded store file must exist
    // already: it is made when the station is set up, never here.
    void ConectarBanco(const QString& config);
    // Audit database beside the store (Config.ini [DADOS] BANCOAUDITORIA).
    void ConectarAuditoria(const QString& config);

    // An enciphered value of a configuration file; a value that does not
    // decipher, or deciphers to unreadable text (another cipher key), throws.
    static QString Decifrar(const QString& arquivo, const QString& secao, const QString& chave, const QString& valor);

private:
    kv::db::ConnectionSettings loja_;
};
