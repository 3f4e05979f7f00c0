#pragma once
// Registers data module: profiles, users, salespeople and their cards, card
// brands, warehouses, tanks, pumps and nozzles, the document validator and
// the outside lookup of company, address and person data.
#include "services/KvValidador.h"
#include "platform/DataSet.h"
#include "platform/DatabaseFwd.h"

#include <QObject>
#include <QSqlRecord>

class TdmCadastros : public QObject {
    Q_OBJECT
public:
    // empresa: the company row the start-up read (its ID scopes the
    // salespeople and the forecourt registers).
    TdmCadastros(kv::db::Connection& loja, const kv::DataSet& empresa, QObject* parent = nullptr);
    ~TdmCadastros() override;

    // Opens the registers on the main connection; the salespeople are those
    // linked to the company row as it is now.
    void DataModuleCreate();

    kv::DataSet PERFIL{QStringLiteral("PERFIL")};
    kv::DataSet USUARIO{QStringLiteral("USUARIO")};
    kv::DataSet VENDEDOR{QStringLiteral("VENDEDOR")};
    kv::DataSet CARTAO_ID{QStringLiteral("CARTAO_ID")};
    kv::DataSet CF_BANDEIRA{QStringLiteral("CF_BANDEIRA")};
    kv::DataSet DEPOSITO{QStringLiteral("DEPOSITO")};
    kv::DataSet TANQUES{QStringLiteral("TANQUES")};
    kv::DataSet BOMBAS{QStringLiteral("BOMBAS")};
    kv::DataSet BICOS{QStringLiteral("BICOS")};

    // Identification cards of one salesperson still in use.
    void AbrirCartoes(int idVendedor);
    void AbrirPosto();

    // Rows of the forecourt registers carry the company before they are written.
    void TANQUESBeforePost(kv::db::Params& linha);
    void BOMBASBeforePost(kv::db::Params& linha);
    void BICOSBeforePost(kv::db::Params& linha);

    // Card brands with the acquirer's trade name and the price table's name.
    std::vector<QSqlRecord> SqlCFBandeira();
    std::vector<QSqlRecord> sqlAdquirente();
    static const QStringList& ColunasCFBandeira();
    void qryInsertCFBandeira(const kv::db::Params& valores);
    void qryUpdateCFBandeira(const kv::db::Params& valores);
    // Free query of the duplicate checks; every value goes in as a parameter.
    std::vector<QSqlRecord> sqlValidaCliente(const QString& sql, const kv::db::Params& params);

    // The last lookup: one row with the members of the answer's result, and
    // the state registrations of a CNPJ.
    kv::DataSet cdsHUBDEV{QStringLiteral("cdsHUBDEV")};
    kv::DataSet cdsHUBDEVIE{QStringLiteral("cdsHUBDEVIE")};

    TKvValidador* KvValidador1 = nullptr;

    // "OK" with data, "Erro" when the service has none, empty for an unknown
    // kind. Network and HTTP failures raise EKvHTTPError.
    QString HubDevConsulta(const QString& Texto, const QString& Tipo, const QString& Data = {},
                           const QString& Token = {});
    void CarregarJson(kv::DataSet& tabela, const QByteArray& json);

    // Service settings (ConfigGeral.ini [HUBDEV]: URL, TOKEN enciphered,
    // TIMEOUT in seconds), read at creation.
    QString HubDevURL;
    int HubDevTimeoutMs = 30000;
    void SetHubDevToken(const QString& token) { hubDevToken_ = token; }

private:
    int idEmpresa() const;
    kv::db::Connection& loja_;
    const kv::DataSet& empresa_;
    QString hubDevToken_;
};
