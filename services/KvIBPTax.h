#pragma once
// Tax-burden table (IBPT): approximate tax rates per product/service code,
// read from the institute's 13-field CSV, searched, exported, and the
// institute's web API for one product or service.
#include "services/KvHTTP.h"

#include <QDate>
#include <QHash>
#include <QIODevice>
#include <memory>
#include <vector>

class EKvIBPTax : public EKvException {
public:
    using EKvException::EKvException;
};

enum TKvIBPTaxTabela { tabNCM = 0, tabNBS = 1, tabLST = 2 };
enum TKvIBPTaxExporta { exTXT, exCSV, exDSV, exXML, exHTML };

class TKvIBPTaxRegistro {
public:
    QString NCM;
    QString Descricao;
    QString Excecao;
    TKvIBPTaxTabela Tabela = tabNCM;
    double FederalNacional = 0;
    double FederalImportado = 0;
    double Estadual = 0;
    double Municipal = 0;
};

// Owning list of rows.
class TKvIBPTaxRegistros {
public:
    TKvIBPTaxRegistro* New();
    int Count() const { return int(FItems.size()); }
    // Out of range raises std::out_of_range.
    TKvIBPTaxRegistro* GetObject(int i) const;
    void SetObject(int i, std::unique_ptr<TKvIBPTaxRegistro> r);
    TKvIBPTaxRegistro* operator[](int i) const { return GetObject(i); }
    void Clear() { FItems.clear(); }
    void Reserve(int n) { FItems.reserve(size_t(n)); }

private:
    std::vector<std::unique_ptr<TKvIBPTaxRegistro>> FItems;
};

struct TKvIBPTaxProdutoDTO {
    QString Codigo;
    QString UF;
    int EX = 0;
    QString Descricao;
    double Nacional = 0, Estadual = 0, Municipal = 0, Importado = 0;
    QDate VigenciaInicio, VigenciaFim;
    QString Chave, Versao, Fonte;
    double Valor = 0;
    // Fixed point with four decimals.
    double ValorTributoNacional = 0, ValorTributoEstadual = 0, ValorTributoMunicipal = 0, ValorTributoImportado = 0;
    QString JSON;
};

struct TKvIBPTaxServicoDTO {
    QString Codigo;
    QString UF;
    QString Descricao;
    QString Tipo;
    double Nacional = 0, Estadual = 0, Municipal = 0, Importado = 0;
    QDate VigenciaInicio, VigenciaFim;
    QString Chave, Versao, Fonte;
    double Valor = 0;
    double ValorTributoNacional = 0, ValorTributoEstadual = 0, ValorTributoMunicipal = 0, ValorTributoImportado = 0;
    QString JSON;
};

using TKvIBPTaxErroImportacao = std::function<void(const QString& ALinha, const QString& AErro)>;

class TKvIBPTax : public TKvHTTP {
    Q_OBJECT
public:
    explicit TKvIBPTax(QObject* AOwner = nullptr);
    ~TKvIBPTax() override;

    // The station's table of a state: <station>/IBPT/TabelaIBPTax{UF}.csv.
    static QString ArquivoTabela(const QString& AUF);

    QStringList Arquivo;
    const TKvIBPTaxRegistros& Itens() const { return FItens; }
    QDate VigenciaInicio() const { return FVigenciaInicio; }
    QDate VigenciaFim() const { return FVigenciaFim; }
    QString ChaveArquivo() const { return FChaveArquivo; }
    QString VersaoArquivo() const { return FVersaoArquivo; }
    QString Fonte;
    QString URLDownload;
    QString Token;
    QString CNPJEmpresa;
    // Scheme and host of the institute's web API.
    QString URLAPI = QStringLiteral("https://apidoni.ibpt.org.br");
    TKvIBPTaxErroImportacao OnErroImportacao;

    // A file name (Windows paths are mapped under the station folder); empty
    // downloads when nothing was opened yet.
    bool AbrirTabela(const QString& AFileName);
    bool AbrirTabela(QIODevice& AConteudoArquivo);
    bool AbrirTabela(const QStringList* AConteudoArquivo);
    bool DownloadTabela();

    TKvIBPTaxRegistro* Procurar(const QString& ACodigo, const QString& AEX, TKvIBPTaxTabela ATabela,
                                bool BuscaParcial = false) const;
    bool Procurar(const QString& ACodigo, QString& ex, QString& descricao, int& tabela, double& aliqFedNac,
                  double& aliqFedImp, double& aliqEstadual, double& aliqMunicipal, bool BuscaParcial = false) const;

    void Exportar(const QString& AArquivo, TKvIBPTaxExporta ATipo) const;
    void Exportar(const QString& AArquivo, const QString& ADelimitador, bool AQuoted) const;

    TKvIBPTaxProdutoDTO API_ConsultarProduto(const QString& ANCM, const QString& AUF, int AExcecao,
                                             const QString& ACodigoProprio, const QString& ADescricaoProduto,
                                             const QString& AUnidadeMedida, double AValorUnitario,
                                             const QString& AGtin);
    TKvIBPTaxServicoDTO API_ConsultarServico(const QString& ANBS_LC116, const QString& AUF,
                                             const QString& ADescricaoServico, const QString& AUnidadeMedida,
                                             double AValorUnitario);

    // Field splitting and number reading of the CSV (also used by the API).
    static QStringList SplitCSV(const QString& ALine);
    static double LerNumero(const QString& AText);

private:
    int Importar();
    void IndexarLinha(int row);
    const TKvIBPTaxRegistro* PrimeiroCodigo(const QString& ACodigo) const;
    void VerificarAberta() const;
    void VerificarAPI(const QString& ACodigo, const QString& AMsgCodigo, const QString& AUF) const;
    void EscreverAnsi(const QString& AArquivo, const QString& ATexto) const;

    TKvIBPTaxRegistros FItens;
    // Upper-cased trimmed code -> rows in table order; keeps exact lookups
    // fast on a full table while still returning the first match.
    QHash<QString, std::vector<int>> FIndice;
    QDate FVigenciaInicio, FVigenciaFim;
    QString FChaveArquivo, FVersaoArquivo;
};
