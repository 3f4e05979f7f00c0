#pragma once
// Brazilian document toolkit: validation of CPF, CNPJ, CAEPF, state
// registration (IE), PIS, postal code, SUFRAMA, GTIN and its GS1 prefix,
// RENAVAM, driving licence, SUS card, plate, cheque, payment card, e-mail and
// state code, plus the formatting and mask helpers.
//
// Validation reports by text: an empty text means valid, otherwise the
// Portuguese message that the operator sees as it stands.
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

enum TKvValTipoDocto {
    docCPF,
    docCNPJ,
    docUF,
    docInscEst,
    docNumCheque,
    docPIS,
    docCEP,
    docCartaoCredito,
    docSuframa,
    docGTIN,
    docRenavam,
    docEmail,
    docCNH,
    docPrefixoGTIN,
    docCAEPF,
    docPlacaMercosul,
    docCNS
};

enum TKvCalcDigFormula { frModulo11, frModulo10PIS, frModulo10 };

using TKvValidadorMsg = std::function<void(const QString& Mensagem)>;

// Raised by TKvValidador::Validar when RaiseExcept is set.
class EKvValidador : public std::runtime_error {
public:
    explicit EKvValidador(const QString& mensagem)
        : std::runtime_error(mensagem.toStdString()), fsMensagem(mensagem) {}
    const QString& Mensagem() const { return fsMensagem; }

private:
    QString fsMensagem;
};

// Weighted-sum check-digit calculator. The digits of Documento are weighed
// from the right, the multiplier running from MultiplicadorInicial to
// MultiplicadorFinal and starting over; a non-digit counts as 0.
class TKvCalcDigito {
public:
    TKvCalcDigito() = default;

    void Calcular();
    void CalculoPadrao();

    int MultiplicadorInicial() const { return fsMultIni; }
    void setMultiplicadorInicial(int v) { fsMultIni = v; }
    int MultiplicadorFinal() const { return fsMultFim; }
    void setMultiplicadorFinal(int v) { fsMultFim = v; }
    int MultiplicadorAtual() const { return fsMultAtu; }
    void setMultiplicadorAtual(int v) { fsMultAtu = v; }
    TKvCalcDigFormula FormulaDigito() const { return fsFormulaDigito; }
    void setFormulaDigito(TKvCalcDigFormula v) { fsFormulaDigito = v; }
    const QString& Documento() const { return fsDocto; }
    void setDocumento(const QString& v) { fsDocto = v; }

    int DigitoFinal() const { return fsDigitoFinal; }
    int SomaDigitos() const { return fsSomaDigitos; }
    int ModuloFinal() const { return fsModuloFinal; }

    // Calcular over a view, leaving Documento untouched (keeps the
    // validator's hot path free of allocations).
    void CalcularSobre(QStringView digitos);

private:
    int fsMultIni = 2;
    int fsMultFim = 9;
    int fsMultAtu = 0;
    TKvCalcDigFormula fsFormulaDigito = frModulo11;
    QString fsDocto;
    int fsDigitoFinal = 0;
    int fsSomaDigitos = 0;
    int fsModuloFinal = 0;
};

class TKvValidador : public QObject {
    Q_OBJECT
public:
    explicit TKvValidador(QObject* AOwner = nullptr);
    ~TKvValidador() override;

    // Runs the rule of TipoDocto; true when valid. An invalid document fires
    // OnMsgErro and, with RaiseExcept, raises EKvValidador.
    bool Validar();
    // The cleaned document formatted by kind; does not validate.
    QString Formatar() const;

    const QString& IgnorarChar() const { return fsIgnorarChar; }
    void setIgnorarChar(const QString& v) { fsIgnorarChar = v; }
    const QString& Documento() const { return fsDocumento; }
    void setDocumento(const QString& v);
    const QString& Complemento() const { return fsComplemento; }
    void setComplemento(const QString& v) { fsComplemento = v; }
    const QString& DoctoValidado() const { return fsDocto; }
    const QString& MsgErro() const { return fsMsgErro; }
    bool RaiseExcept() const { return fsRaiseExcept; }
    void setRaiseExcept(bool v) { fsRaiseExcept = v; }
    const TKvValidadorMsg& OnMsgErro() const { return fsOnMsgErro; }
    void setOnMsgErro(TKvValidadorMsg v) { fsOnMsgErro = std::move(v); }
    TKvValTipoDocto TipoDocto() const { return fsTipoDocto; }
    void setTipoDocto(TKvValTipoDocto v) { fsTipoDocto = v; }
    bool PermiteVazio() const { return fsPermiteVazio; }
    void setPermiteVazio(bool v) { fsPermiteVazio = v; }
    bool AjustarTamanho() const { return fsAjustarTamanho; }
    void setAjustarTamanho(bool v) { fsAjustarTamanho = v; }
    TKvCalcDigito* Modulo() const { return fsModulo; }
    bool ExibeDigitoCorreto() const { return fsExibeDigitoCorreto; }
    void setExibeDigitoCorreto(bool v) { fsExibeDigitoCorreto = v; }
    const QString& DigitoCalculado() const { return fsDigitoCalculado; }

private:
    QString fsIgnorarChar = QStringLiteral("./-");
    QString fsDocumento;
    QString fsComplemento;
    QString fsDocto;
    QString fsMsgErro;
    bool fsRaiseExcept = false;
    TKvValidadorMsg fsOnMsgErro;
    TKvValTipoDocto fsTipoDocto = docCPF;
    bool fsPermiteVazio = false;
    bool fsAjustarTamanho = false;
    TKvCalcDigito* fsModulo;
    bool fsExibeDigitoCorreto = false;
    QString fsDigitoCalculado;
};

// Validation: each returns the error message, empty when valid.
QString ValidarDocumento(TKvValTipoDocto tipo, const QString& documento, const QString& complemento = {});
QString ValidarCPF(const QString& documento);
QString ValidarCNPJ(const QString& documento);
// More than 11 digits: CNPJ, otherwise CPF.
QString ValidarCNPJouCPF(const QString& documento);
QString ValidarIE(const QString& ie, const QString& uf);
QString ValidarGTIN(const QString& gtin);
QString ValidarPrefixoGTIN(const QString& gtin);
QString ValidarUF(const QString& uf);
// One address, or several separated by the first of ";", "," or "|" found.
QString ValidarEmail(const QString& email);

// Formatting and masks; they never fail.
QString FormatarFone(const QString& fone, const QString& ddd = {});
QString FormatarCPF(const QString& cpf);
QString FormatarCNPJ(const QString& cnpj);
QString FormatarCAEPF(const QString& caepf);
QString FormatarCNPJouCPF(const QString& documento);
QString FormatarIE(const QString& ie, const QString& uf);
QString MascaraIE(const QString& ie, const QString& uf);
QString FormatarCheque(const QString& cheque);
QString FormatarPIS(const QString& pis);
QString FormatarCEP(const QString& cep);
QString FormatarCEPNumerico(int cep);
QString FormatarSUFRAMA(const QString& suframa);
QString FormatarPlaca(const QString& placa);
// Each "*" of the mask takes one character of the value from the right;
// missing characters become "0".
QString FormatarMascaraNumerica(const QString& valor, const QString& mascara);
// Each "*" of the mask takes one character of the value from the left; stops
// when the value is used up.
QString AplicarMascara(const QString& valor, const QString& mascara);
QString RemoverMascara(const QString& valor, const QString& mascara);
QString CalcularModulo11(const QString& documento, int multiplicadorInicial, int multiplicadorFinal);
