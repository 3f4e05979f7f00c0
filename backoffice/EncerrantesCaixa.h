#pragma once
// The totalizer page of the cash conference: the initial readings taken
// from the previous till, the final readings captured from the pump
// automation ("C") or suggested from the till's fuelings ("S"), the gap
// fuelings that cover the litres a nozzle delivered between two recorded
// fuelings (listed in Dif.txt), and the totalizer slip.
#include "backoffice/LeiturasPosto.h"

#include <QDateTime>
#include <QStringList>
#include <functional>

struct TParametrosVenda;

// What the page needs of the station.
struct TServicosEncerrantes {
    // Connects the pump-automation channel without the probe: empty when
    // connected, else the failure.
    std::function<QString()> Conectar;
    // Sends one request line and returns the reply; throws on a failure of
    // the channel (its time limits included).
    std::function<QString(const QString&)> Pedir;
    // Rebuilds the conference report on screen.
    std::function<void()> GerarRelatorio;
    // Binds the fuelings without a till to the operator's open till.
    std::function<void()> VincularAbastecimentos;
    // Shows (true) or closes (false) the wait box.
    std::function<void(bool)> Espera;
    // The company header and the receipt printer (one copy, cut, logo).
    std::function<void(QStringList&)> Cabecalho;
    std::function<void(const QStringList&)> Imprimir;
    // Tells the operator (one "OK" button): an error under "Erro", else a
    // notice under "Aviso".
    std::function<void(const QString& texto, bool erro)> Avisar;
};

class TEncerrantesCaixa {
public:
    TEncerrantesCaixa(kv::db::Connection& c, int empresa, const TParametrosVenda& p, TServicosEncerrantes s);

    int IdCaixa = 0;
    int IdUsuario = 0; // the till's operator
    QDate DataECF;
    // Folder of Dif.txt.
    QString Pasta;

    // "Ler Inicial": from the previous till, else the nozzle register; the
    // nozzles left without a reading are named to the operator.
    void LerInicial();
    // "Captar Final" ("C") and "Sugerir Final" ("S"); any other mode captures.
    void ConferirEncerrantes(const QString& modo);
    // "Imprimir": the totalizer slip.
    QStringList TextoImpressao(const QDateTime& emissao);
    void Imprimir();

    // Litres to sell for a gap worth total at price: rounded to three
    // decimals they cover the value.
    static double LitrosAjustados(double dif, double preco);

private:
    // False when a failed connection or a reply that is no reading stopped
    // the capture; semResposta: the automation was silent and the fuelings
    // gave the reading.
    bool lerFinal(TLinhaBico& linha, const TBicoCadastro& bico, bool sugerir, bool& semResposta);
    void inserirDiferencas();

    kv::db::Connection& c_;
    int empresa_;
    const TParametrosVenda& p_;
    TServicosEncerrantes s_;
    TLeiturasPosto leituras_;
};
