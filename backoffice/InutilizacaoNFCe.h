#pragma once
// The NFC-e number voiding requests (INUTILIZAR_NFCE): the rows the
// operator keeps, the request handed to the emission service through the
// row's flags and its answer. A row the service voided ('P') is final: it is
// neither changed, deleted nor requested again.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kv::db {
class Connection;
}

struct TInutilizacao {
    int Ano = 0;
    int Modelo = 65;
    int Serie = 0;
    int NumeroInicial = 0;
    int NumeroFinal = 0;
    QString Justificativa;
    QString FlagRetorno; // trimmed: empty, 'P' or 'E'
    QString Mensagem;
    QString Protocolo;
    QString XmlRetorno;
    QDateTime DataRecibo;

    bool MesmaChave(const TInutilizacao& o) const
    {
        return Ano == o.Ano && Modelo == o.Modelo && Serie == o.Serie && NumeroInicial == o.NumeroInicial &&
               NumeroFinal == o.NumeroFinal;
    }
    bool Concluida() const { return FlagRetorno == QLatin1String("P"); }
};

struct TEmpresaInutilizacao {
    QString RazaoSocial, Cnpj, Ie;
};

class TInutilizacoesNFCe {
public:
    // empresa: CONTRIBUINTE.ID of the station's company; 0: the store's first company.
    TInutilizacoesNFCe(kv::db::Connection& conexao, int empresa);

    // Every row, by year and numbers.
    std::vector<TInutilizacao> Lista();
    std::optional<TInutilizacao> Ler(const TInutilizacao& chave);
    // The company's NFC-e series (SERIE_NFCE).
    int SerieEmpresa();
    TEmpresaInutilizacao Empresa();

    void Inserir(const TInutilizacao& i);
    // Changes the row of `antes`'s key; a voided row is refused.
    void Alterar(const TInutilizacao& antes, const TInutilizacao& depois);
    void Excluir(const TInutilizacao& i);
    // Numbers of the row's range and series that this company already had
    // authorised (cancelled ones included), ascending: the authority voids
    // none of them.
    std::vector<int> NumerosAutorizados(const TInutilizacao& i);
    // Writes the request flags; false when the row is gone or voided already.
    bool Pedir(const TInutilizacao& i);

private:
    kv::db::Connection& conexao_;
    int empresa_;
};
