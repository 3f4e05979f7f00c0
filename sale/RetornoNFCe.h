#pragma once
// What the station does with the emission service's answer before printing:
// the rate table of the approximate taxes (by NCM), the approximate-tax text,
// and reading the returned XML into the NF-e component with the emission
// type its protocol tells. Depends on the fiscal model only.
#include <QHash>
#include <QString>
#include <vector>

namespace kv {
class TKvNFe;
class TNFe;
}

struct TAliquotaIBPT {
    QString NCM;
    int Ex = 0;
    int Tabela = 0;
    double AliqFederal = 0;
    double AliqEstadual = 0;
    double AliqMunicipal = 0;
    double AliqInternacional = 0;
};

// The rates the sale form keeps in memory, built once from the state's
// IBPT file.
class TTabelaIBPTVenda {
public:
    bool Aberta() const { return aberta_; }
    void Abrir();
    void Fechar();
    void Adicionar(const TAliquotaIBPT& a);
    int Count() const { return int(linhas_.size()); }
    // First row of the code, trimmed and without regard to case; nullptr when none.
    const TAliquotaIBPT* Procurar(const QString& ncm) const;

    // Key and source of the loaded rate file, printed in the text.
    QString ChaveArquivo;
    QString Fonte;
    // Why the table could not be built, when it could not.
    QString Erro;

private:
    bool aberta_ = false;
    std::vector<TAliquotaIBPT> linhas_;
    QHash<QString, int> indice_;
};

struct TTributosAproximados {
    double Federal = 0;
    double Estadual = 0;
    double Municipal = 0;
    QString Texto;
};

// Totals over the document's items and the text printed under them. Raises
// std::runtime_error when the table was never built.
TTributosAproximados MontarTributosAproximados(const kv::TNFe& nfe, const TTabelaIBPTVenda& tabela);

// Empties the component's list and loads the answer's XML as one document;
// appends CR LF and the approximate-tax text to its additional information;
// normal emission with a protocol, offline contingency without one (on the
// document and on the component's setting). Raises on XML that holds no
// document.
TTributosAproximados CarregarRetornoNFCe(kv::TKvNFe& nfe, const QString& xml, const QString& protocolo,
                                        const TTabelaIBPTVenda& tabela);
