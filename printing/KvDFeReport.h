#pragma once
// Base classes of the fiscal-document printers: the report settings and
// number formats (TKvDFeReport), the DANFE switches and text hooks that turn
// fields of the NF-e model into printed text (TKvDFeDANFeReport), and the
// small text helpers every DANFE layout shares.
#include "fiscal/KvDFeDANFeReportBase.h"
#include "fiscal/dfConversao.h"

#include <QString>

namespace kv {
class TNFe;
struct TpagCollectionItem;
}

// ---- text helpers of the DANFE layouts ----

// Number with a Delphi-style mask (",0.00", "+,0.00", "###,###,##0.000"),
// always with decimal comma and "." grouping; an empty mask means ",0.00".
QString FormatarValorBr(const QString& mascara, double valor);
// ",0.000" for 3; "0" for 0 or less.
QString MascaraDecimais(int n);
// Padded with ch up to width, or cut to its first width characters.
QString CompletarDireita(const QString& texto, int largura, QChar ch = u' ');
QString CompletarEsquerda(const QString& texto, int largura, QChar ch = u' ');
QString Centralizar(const QString& texto, int largura, QChar ch = u' ');
// Columns separated by 'separador' spread so that the line is exactly width long.
QString DistribuirColunas(const QString& texto, int largura, QChar separador = u'|', QChar preenchimento = u' ');
// Word wrap to width columns, lines joined by CR LF, no final line break.
QString DividirEmLinhas(const QString& texto, int largura);
QString ZerosEsquerda(qint64 valor, int digitos);
QString SomenteDigitos(const QString& texto);

// Decimal places and masks of quantities, unit prices and rates.
class TCasasDecimais {
public:
    kv::TDetFormato Formato = kv::TDetFormato::tdetInteger;
    QString MaskqCom = QStringLiteral(",0.00");
    QString MaskvUnCom = QStringLiteral(",0.00");
    QString MaskAliquota = QStringLiteral(",0.00");

    int qCom() const { return FqCom; }
    void setqCom(int v);  // 0..4
    int vUnCom() const { return FvUnCom; }
    void setvUnCom(int v);  // 0..10
    int Aliquota() const { return FAliquota; }
    void setAliquota(int v);  // 0..4

private:
    int FqCom = 2;
    int FvUnCom = 2;
    int FAliquota = 2;
};

// Placement of an expanded logo; kept for report templates only.
struct TExpandeLogoMarcaConfig {
    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;
    bool Esticar = true;
};

class TKvDFeReport {
public:
    TKvDFeReport() = default;
    virtual ~TKvDFeReport() = default;
    TKvDFeReport(const TKvDFeReport&) = delete;
    TKvDFeReport& operator=(const TKvDFeReport&) = delete;

    QString Impressora;
    bool MostraPreview = true;
    bool MostraSetup = false;
    bool MostraStatus = true;
    bool UsaSeparadorPathPDF = false;
    QString Logo;
    QString Sistema = QStringLiteral("Emissor de documentos fiscais");
    QString Usuario;
    QString Site;
    QString Email;
    double MargemInferior = 8.0;
    double MargemSuperior = 8.0;
    double MargemEsquerda = 6.0;
    double MargemDireita = 5.1;
    bool ExpandeLogoMarca = false;
    TExpandeLogoMarcaConfig ExpandeLogoMarcaConfig;
    TCasasDecimais CasasDecimais;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;

    int NumCopias() const { return FNumCopias; }
    // A negative count is ignored.
    void setNumCopias(int v);

    // Folder of PDF output: the stored folder, else <station>/pdf/.
    QString PathPDF();
    // A name with an extension goes to NomeDocumento; the folder keeps a trailing separator.
    void setPathPDF(const QString& valor);
    const QString& NomeDocumento() const { return FNomeDocumento; }
    // A folder part moves to PathPDF; a bare name gets ".pdf".
    void setNomeDocumento(const QString& valor);
    const QString& ArquivoPDF() const { return FArquivoPDF; }

    virtual QString MontarPathPDF(const QString& APath);
    virtual QString FormatarQuantidade(double dValor, bool dForcarDecimais = true);
    virtual QString FormatarValorUnitario(double dValor);
    virtual QString FormatarAliquota(double dValor);

protected:
    QString FArquivoPDF;

private:
    int FNumCopias = 1;
    QString FPathPDF;
    QString FNomeDocumento;
};

enum class TdfTributos { trbNenhum, trbNormal, trbSeparadamente };
enum class TinfAdcProd { infNenhum, infDescricao, infSeparadamente };
enum class TValorLiquido { TVLFrete, TVLDesconto, TVLOutros, TVLSeguros };

class TKvDFeDANFeReport : public TKvDFeReport, public kv::TKvDFeDANFeReportBase {
public:
    bool ImprimeTotalLiquido = false;
    TdfTributos ImprimeTributos = TdfTributos::trbNormal;
    bool ExibeICMSDesoneradoComoDesconto = false;
    bool ExibeTotalTributosItem = false;
    TinfAdcProd ExibeInforAdicProduto = TinfAdcProd::infDescricao;
    bool ImprimeCodigoEan = false;
    bool ImprimeInfContr = true;
    bool ImprimeNomeFantasia = false;
    bool ImprimeXPedNItemPed = false;
    QString Protocolo;
    double vTribFed = 0;
    double vTribEst = 0;
    double vTribMun = 0;
    QString FonteTributos;
    QString ChaveTributos;
    bool QuebraLinhaEmDetalhamentos = true;

    QString MontarPathPDF(const QString& APath) override;

    virtual QString SeparadorDetalhamentos();
    virtual QString ManterCodigo(const QString& scEAN, const QString& scProd);
    virtual QString ManterNomeImpresso(const QString& sXNome, const QString& sXFant);
    virtual QString ManterUnidades(const QString& sUCom, const QString& sUTrib);
    virtual QString ManterQuantidades(double dQCom, double dQTrib);
    virtual QString ManterValoresUnitarios(double dVCom, double dVTrib);
    virtual QString ManterInfAdFisco(const kv::TNFe& ANFe);
    virtual QString TrataDocumento(const QString& sCNPJCPF);
    virtual QString ManterinfAdProd(const kv::TNFe& aNFE, int inItem);
    virtual QString ManterXPedNItemPed(const kv::TNFe& aNFE, int inItem);
    virtual QString ManterInfCompl(const kv::TNFe& ANFe);
    virtual QString ManterInfContr(const kv::TNFe& ANFe);
    virtual QString ManterObsFisco(const kv::TNFe& ANFe);
    virtual QString ManterProcreferenciado(const kv::TNFe& ANFe);
    virtual QString ManterVprod(double dVProd, double dvDesc);
    virtual QString ManterCst(kv::TdfCRT dCRT, kv::TdfCSOSNIcms dCSOSN, kv::TdfCSTIcms dCST);
    virtual QString ManterdvTotTrib(double dvTotTrib);
    QString ManterXProd(const kv::TNFe& aNFE, int inItem);

    double CalcularValorDescontoTotal(const kv::TNFe& NFe) const;
    double CalcularValorDescontoItem(const kv::TNFe& NFe, int Index) const;
    double CalcularValorLiquidoItem(const kv::TNFe& NFe, int Index) const;
};
