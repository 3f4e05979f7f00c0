#pragma once
// Small database services every screen shares: keys from NUMERADOR, the
// operator's shift and salesperson, the server's clock, the audit log and
// the monthly stock picture.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace kv::db { class Connection; }

class TServicosLoja {
public:
    // dataECF: the station's fiscal date, kept by the data module.
    TServicosLoja(kv::db::Connection& loja, kv::db::Connection& auditoria, const QDate& dataECF);

    // The server's date and time, refreshed together by AtualizaDataHora.
    QString sqlDataHoje; // "dd/mm/yy"
    QDateTime sqlHoraHoje;
    QDate DataHoje() const;
    // Both values from one statement: read apart, a midnight between the two
    // reads would pair one day's date with the next day's time.
    void AtualizaDataHora();

    int CreateID(const QString& vTabela);
    int GetCaixaAberto(int idUsuario);
    int GetCaixaAbertoDia(int idUsuario);
    QDate GetCaixaAbertoData(int idUsuario);
    int GetVendedorVinculadoID(int idUsuario);
    QString GetVendedorVinculadoNOME(int idUsuario);
    void Log(const QString& funcao, int idFuncao, const QString& nomeUsuario, int idUsuario);
    // The day's stock snapshot (PRODUTOS_MES), once whichever station starts first.
    void SalvarEstoque();
    // Runs a snapshot that skips the rows already there, again when a station
    // starting at the same moment wrote them first.
    static void UmaVezPorDia(const std::function<void()>& tirar);
    // The forecourt's name for this station: ConfigGeral.ini [POSTO] TERMINAL
    // of the station folder (kv::stationFolder() when empty), else the host's
    // first IPv4 address.
    static QString GetTerminal(const QString& pasta = {});

private:
    void fotoEstoque();
    kv::db::Connection& loja_;
    kv::db::Connection& auditoria_;
    const QDate& dataECF_;
};
