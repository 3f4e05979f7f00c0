#pragma once
// The dialogue with the local card-terminal service (HTTP on this machine):
// configure, start a credit or debit function, relay the service's prompts
// and the operator's answers, collect the two receipt copies and confirm or
// undo the function at the end. Each call to the service blocks; the pauses
// between calls are steps on a kv::Timer, and while one is pending the
// buttons that start a function are disabled.
#include "core/uFormPadrao.h"

#include "payment/RespostaPinTef.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
namespace kv {
class Timer;
}

class TFormPinTef : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormPinTef(QWidget* parent = nullptr);

    // Set by the caller.
    QString vModo = QStringLiteral("TRA"); // "TRA" payment, "ADM" administration
    QString pValor;                         // amount in cents, digits only
    QString pCupomFiscal;
    // Read from TEF.ini [CONFIG] at show.
    QString pModo, pCanal, pLoja, pTerminal, pOperador;
    QString pReservado, pDadosAdicionais, pDadosAdic;
    QString pDataHoraFiscal;
    QString pFuncao, pBuffer, pContinua, pConfirma;
    // The receipt copies of an approved function.
    QString Comprovante1, Comprovante2;
    bool FFechar = false;
    bool passou = false;

    // Root of the service; the station's own machine unless a test says so.
    QString URLServico = QStringLiteral("http://127.0.0.1:1880/");
    int TimeoutMs = 60000;

    // Each call sends its request and gives the result code; a failed call
    // (no answer, not JSON, no whole-number code) is -1 after its message.
    int ConfiguraServico();
    int IniciaFuncao();
    int ContinuaFuncao();
    int FinalizaFuncao();
    void ExecutaTransacao();

    // Widgets by name.
    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabInicio = nullptr;
    QWidget* TabAdm = nullptr;
    QWidget* TabErro = nullptr;
    QWidget* TabAguarde = nullptr;
    QPushButton* btnCartaoCredito = nullptr;
    QPushButton* btnCartaoDebto = nullptr;
    QLabel* LabelStatus = nullptr;
    QPushButton* btnVoltar = nullptr;
    QPushButton* btnFechar = nullptr;
    // Administration page: functions run on the terminal through the same
    // dialogue as a payment, without an amount.
    QPushButton* btnAdmMenu = nullptr;
    QPushButton* btnAdmCancelamento = nullptr;
    QPushButton* btnAdmReimpressao = nullptr;
    // Function codes the service takes for them.
    static constexpr const char* FuncaoAdmMenu = "110";
    static constexpr const char* FuncaoAdmCancelamento = "200";
    static constexpr const char* FuncaoAdmReimpressao = "114";

    // The last reply of the service.
    kv::pintef::TRespostaPinTef Resposta;
    QByteArray RespostaTexto;

    // Text of a receipt reply of kind 121 or 122 without its JSON frame,
    // with the escaped line breaks turned into real ones.
    static QString ExtrairComprovante(const QByteArray& resposta, int tipocampo);

public slots:
    void btnCartaoCreditoClick();
    void btnCartaoDebtoClick();
    void btnAdmClick(const QString& funcao);
    void btnVoltarClick();
    void btnFecharClick();
    void BtnVistaClick();
    void BtnPrazoClick();
    void BtnOKClick(const QString& parcelas);

protected:
    void FormShow() override;

private:
    int chamar(const QString& caminho, const QList<std::pair<QString, QString>>& campos);
    // Asks the operator through the option box: page 0 cash or instalments,
    // page 1 the number of instalments.
    void perguntar(int pagina);
    void status(const QString& s);
    // The page a function starts from: administration in "ADM", else the start page.
    QWidget* paginaInicial() const;

    // Runs 'passo' after ms on the clock; one step is pending at a time.
    void agendar(int ms, std::function<void()> passo);
    // One answer of the service: ask, relay, then the next call or the end.
    void continuar(int r);
    // Confirms or undoes the function; 'fim' runs once the service settled.
    void concluir(const QString& confirma, std::function<void()> fim);
    void bloquearInicio(bool bloqueia);
    bool ocupado() const;

    kv::Timer* TimerPiscar = nullptr;
    kv::Timer* TimerPasso = nullptr;
    std::function<void()> passo_;
    bool executando_ = false;
};
