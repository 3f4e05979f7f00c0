#pragma once
// The wallet and Pix payment screen of the wallet tender: records a payment
// made in an outside wallet app, or takes a Pix charge (QR code, status
// polled, the waiting window ending in a cancellation at the provider) or a
// PicPay payment, and prints the QR receipt.
#include "core/uFormPadrao.h"
#include "payment/ConfiguraPix.h"
#include "payment/PedidosCarteira.h"
#include "platform/Timer.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TKvPixCD;
class TKvPSP;
class TKvPicPay;
class TKvPosPrinter;

struct TServicosCartPG {
    kv::db::Connection* loja = nullptr;
    QString pasta; // station folder: settings and the Pix log
    TKvPosPrinter* impressora = nullptr;
    // The maker's web address printed under the QR receipt.
    QString enderecoFabricante;
    // The provider for a charge (default: ConfigurarPix from the company row
    // and the station's settings).
    std::function<std::unique_ptr<TKvPSP>(TKvPixCD&)> criarPSP;
    std::function<std::unique_ptr<TKvPicPay>()> criarPicPay;
    std::function<int()> novoIdPicPay; // next key of VENDA_PIC
    int janelaSegundos = 300;          // how long a charge waits to be paid
    // Told of a Pix charge as soon as it exists, before the wait starts
    // (txid, the company row's provider); throwing cancels the charge.
    std::function<void(const QString& txid, int psp)> cobrancaCriada;
    // The wallet gateway (orders): its client, the internet probe, the
    // sale's items and the placeholder buyer's e-mail and callback address.
    std::function<std::unique_ptr<TPedidosCarteira>()> criarPedidos;
    std::function<bool()> internet;
    std::function<std::vector<TItemCarteira>()> itensVenda;
    QString emailComprador, urlRetorno;
};

class TFormCartPG : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormCartPG(TServicosCartPG servicos, QWidget* parent = nullptr);
    ~TFormCartPG() override;

    // Inputs.
    QString vIntegrado = QStringLiteral("N");
    QString vTipoInt;
    QString nVenda;
    QString pTotal = QStringLiteral("N");
    double vValorPagamento = 0;
    // Results (modal result 1).
    QString FCarteira, FID, vEndToEnd, vPendente, vTipoPend, vIDDev;
    // Working state.
    QString FQrTxt, vStatus;
    QDateTime vEspera;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLabel* LabelValor = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* SpeedButton2 = nullptr; // "Receber"
    QPushButton* SpeedButton1 = nullptr; // "Voltar"
    QPushButton* SpeedButton3 = nullptr; // "Imprimir"
    QFrame* PanelQrCode = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label6 = nullptr;
    kv::Timer TimerConsulta;
    kv::Timer TimerPix;
    kv::Timer Timer1; // gateway order polling
    QString FDLink;

    void SetValor(double v);
    void CarregaCarteiras();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void RegistraRecebimento();
    void CriaCobrancaPix();
    void ConsultaCobrancaPix();
    void CancelaCobrancaPix();
    void TimerPixTimer();
    void CobraPicPay();
    void CancelaPicPay();
    void RealizaPagamento();
    void Timer1Timer();
    void CancelaOperacao();
    // The QR receipt's lines, as printed.
    QStringList LinhasQrCode() const;
    TKvPSP* PSP() const { return psp_.get(); }
    TKvPicPay* PicPay() const { return picpay_.get(); }

protected:
    void FormShow() override;

private:
    void MostraStatusPix(int status);
    // A charge given as paid by another Pix than its own for the amount
    // asked: no payment, and the operator is told what came back.
    void RecusaPixPago(const QString& diferenca);
    // Runs a provider call; an exception (an answer that cannot be read)
    // becomes its text in erro and a false result.
    bool ChamarPSP(const std::function<bool()>& chamada, QString& erro);
    void Encerrar(int resultado);
    // One box at a time: a timer tick that finds one open skips its own.
    void Mensagem(const QString& texto, const QString& titulo, int tipo);
    void Registrar(const QString& linha);
    // The company row, read the first time the screen needs it: one payment
    // reads it once, however many steps use it.
    const TEmpresaPix& Empresa() const;
    TServicosCartPG s_;
    mutable std::optional<TEmpresaPix> empresa_;
    std::unique_ptr<TKvPixCD> pixcd_;
    std::unique_ptr<TKvPSP> psp_;
    std::unique_ptr<TKvPicPay> picpay_;
    std::unique_ptr<TPedidosCarteira> pedidos_;
    TPedidosCarteira* Pedidos();
    bool emMensagem_ = false;
    QString respostaAlheia_; // the last gateway answer about another order

    bool encerrado_ = false;
};
