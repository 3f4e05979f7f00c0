#pragma once
// The NFC-e coupons of one station as the management screen reads and
// changes them: the list of a period, a coupon's items, payments and
// customer, the requests to the emission service with their answer, the
// rows a reprint needs and the corrections of a pending coupon. Every read
// and write is of this station's rows (COO and the station serial): the
// emission service answers a request on the row it was written on.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <vector>

class QSqlRecord;

namespace kv {
class DataSet;
namespace db {
class Connection;
}
} // namespace kv

// The list's filter as the screen's search panel holds it.
struct TFiltroNFCe {
    QDate Inicio;
    QDate Fim;
    QString Situacao = QStringLiteral("TODOS"); // TODOS, AUTORIZADO, PENDENTE, CANCELADO
    QString Pesquisa = QStringLiteral("TODOS"); // TODOS, SEQUÊNCIAL, NUMERO NFCE, CHAVE NFCE
    QString Texto;
};

// The answer columns of a coupon row.
struct TRespostaNFCe {
    bool Existe = false;
    QString Flag; // trimmed: empty while pending, 'P' or 'E'
    QString Mensagem;
    QString Protocolo;
};

// What the reprint reads of the coupon row.
struct TCupomNFCe {
    bool Existe = false;
    QString XmlRetorno;
    QString XmlCancelamento;
    QString Cancelado; // as stored, trimmed; NULL reads as empty
    QString Protocolo;
    QString Chave;
    QDateTime DataHora;
    int IdCaixa = 0;
    QString NomeUsuario; // user of the coupon's till
};

struct TReceberVale {
    QString Cliente; // FK_CLIENTE
    QString Vale;
    double Valor = 0;
    int Cupom = 0;
    QString RazaoSocial;
};

struct TPagamentoCarteira {
    QString Carteira;
    double Valor = 0;
};

struct TComprovanteCartao {
    QString Via1;
    QString Via2;
};

class TNotasNFCe {
public:
    TNotasNFCe(kv::db::Connection& conexao, const QString& serial);

    const QString& Serial() const { return serial_; }
    kv::db::Connection& Conexao() const { return conexao_; }

    // The list: this station's fiscal coupons of the period that have items.
    // A search text that is not a whole number under "SEQUÊNCIAL" or
    // "NUMERO NFCE" is refused with std::invalid_argument (an empty one is 0).
    void Pesquisar(kv::DataSet& lista, const TFiltroNFCe& filtro);
    // The list's statement and parameters (also for the benchmark).
    QString SqlPesquisa(const TFiltroNFCe& filtro, QVariantMap& params) const;

    void Itens(kv::DataSet& ds, int coo);
    void Pagamentos(kv::DataSet& ds, int coo);
    void Cliente(kv::DataSet& ds, int coo);
    // The stored XML (empty when none).
    QString Xml(int coo);

    // Answer columns of the coupon row.
    TRespostaNFCe Resposta(int coo);
    // Status query and recovery requests, on the coupon row only. A row
    // that was not written (it is not this station's) is reported as false.
    bool PedirConsulta(int coo);
    bool PedirRecuperacao(int coo, const QString& chave, const QString& nota);

    TCupomNFCe Cupom(int coo);
    // The coupon's open store-credit receivables, by due date.
    std::vector<TReceberVale> Vales(int coo);
    // Wallet payments not cancelled, by time.
    std::vector<TPagamentoCarteira> Carteiras(int coo);
    std::vector<TComprovanteCartao> ComprovantesCartao(int coo);

    // Corrections of a pending coupon.
    // Adds line 1, cash, of 'valor' when the coupon has no payment line;
    // false when it already had one.
    bool IncluirDinheiro(int coo, double valor);
    void ExcluirPagamento(int coo, int item);
    struct TClienteCupom {
        int IdCliente = 0;
        QString CpfCnpj, Nome, Endereco, Numero, Complemento, Bairro, Cep, Uf, Cidade, Placa, Hodometro;
        int CodMun = 0;
    };
    // The customer columns; INFADICIONALNFCE stays as stored.
    void AtualizarCliente(int coo, const TClienteCupom& c);

private:
    QVariantMap chave(int coo) const;

    kv::db::Connection& conexao_;
    QString serial_;
};
