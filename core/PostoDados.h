#pragma once
// The fuel-station services of the main data module: price and product of a
// nozzle, binding loose fuelings to the operator's till, the handlers of the
// fuelings view and of the till's nozzle and tank readings, the daily fuel
// stock picture, and the connection of the pump-automation channel.
#include "platform/TcpLineClient.h"

#include <QDate>
#include <QString>
#include <functional>

namespace kv::db { class Connection; }

namespace kv { class DataSet; }

class TPostoDados {
public:
    // dataECF: the station's fiscal date, kept by the data module.
    TPostoDados(kv::db::Connection& loja, const QDate& dataECF) : loja_(loja), dataECF_(dataECF) {}

    // The pump-automation channel (port 5088; time limits from
    // ConfigGeral.ini [POSTO] TEMPOCONEXAO / TEMPOLEITURA, in ms).
    kv::TcpLineClient IdTCPClient1;
    QString vPostoIP;
    QString vPostoHOST;

    // The operator logged in on the sale form, and its tills.
    std::function<int()> OperadorAtual;
    std::function<int(int idUsuario)> CaixaAbertoDia;
    std::function<int(int idUsuario)> CaixaAberto;
    // The company row's ID (stamped on new nozzle readings).
    std::function<int()> Empresa;
    // This station's address.
    std::function<QString()> Terminal;

    // 0 when the nozzle, its product or its price is unknown.
    double GetPrecoBico(const QString& nrBico);
    int GetProdutoBico(const QString& nrBico);
    // Binds fuelings to the operator's open till: with idAbast below 1 every
    // loose fueling up to the fiscal date (unless two or more tills are open
    // on that date), else that one fueling.
    void AtualizaCaixaPost(int idAbast);
    // Inserts the day's missing TANQUES_ESTOQUE rows.
    void SalvarEstoqueCombustivel();
    // Connects the channel (probing it when vtesta); never throws: the text
    // is empty on success, else the failure.
    QString ConectaPosto(bool vtesta);

    void sqlAbastecBeforePost(kv::DataSet& ds);
    void sqlAbastecCalcFields(kv::DataSet& ds);
    void CAIXA_BICOSAfterInsert(kv::DataSet& ds);
    static void CAIXA_BICOSCalcFields(kv::DataSet& ds);
    static void CAIXA_TANQUESBeforePost(kv::DataSet& ds);

private:
    void fotoTanques();
    kv::db::Connection& loja_;
    const QDate& dataECF_;
};
