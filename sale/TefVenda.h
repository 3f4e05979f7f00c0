#pragma once
// The sale screen's side of the TEF controller: reads TEF.ini, starts the
// configured gateways and answers every event the controller raises (the
// simulated receipt printer, messages, menus and field prompts, waits and
// the transaction logs). The sale form owns one and wires its widgets in
// through the hooks below, so the behaviour is tested without the form.
#include "platform/ExclusiveWait.h"
#include "sale/ServicosVenda.h"
#include "sale/Venda.h"
#include "tef/KvTEFD.h"
#include "tef/KvTEFPGWebAPI.h"

#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class TFormMenuTEF;
struct TValoresEstacao;
class ICartaoPagamento;

class TTefVenda : public ITefVenda {
public:
    // 'janela' owns the dialogs opened for the gateways (may be null);
    // 'cores' colours them (none: the default look).
    TTefVenda(TVenda& venda, QWidget* janela = nullptr, const TValoresEstacao* cores = nullptr);
    ~TTefVenda() override;
    TTefVenda(const TTefVenda&) = delete;
    TTefVenda& operator=(const TTefVenda&) = delete;

    kv::tef::TKvTEFD KvTEFD1;

    // [TEF] switches, in the order of the file.
    bool TEf_dial = false, Tef_discado = false, Tef_tk = false, Tef_pc = false, tef_go = false, Tef_Si = false,
         Tef_PGW = false, Tef_PG = false, tef_SITEFD = false, TEF_PinTef = false;
    QString MsgPinPad;
    // Gateway codes of the card brands: position 0 empty, 1..21 the
    // controller's kinds, 22 the local card-terminal service.
    QStringList cbxGP;
    int cbxGPIndex = 0;
    static QStringList ListaGerenciadores();
    // The TEF message window (created by CarregaTEF).
    TFormMenuTEF* FormMenuTEFMSG = nullptr;

    // What the form supplies.
    // LabelDisplay; shown at once, as the controller may block right after.
    std::function<void(const QString&)> OnStatus;
    std::function<QString()> StatusAtual;
    std::function<bool()> CancelarVisivel;               // "Cancelar TEF"
    QWidget* ControleCancelar = nullptr;                 // the control itself
    std::function<void(bool)> MostrarCancelar;
    std::function<void(bool)> HabilitarTela;             // the sale form enabled
    std::function<void()> OnRestaurarFoco;               // brings the open screens forward
    std::function<void()> OnFecharEspera;                // closes the wait box
    std::function<void()> OnEstadoECF;                   // till state refresh
    // Prints a free-text report on the receipt printer; throws when it fails.
    std::function<void(const QStringList&)> Imprimir;
    std::function<QString()> NomeFantasia;               // company trade name
    std::function<QString()> CNPJ;                       // company CNPJ
    std::function<QString()> Serial;                     // station serial
    int ViasCartao = 0;
    // Software house identification given to the vendor libraries.
    QString CNPJSoftwareHouse = QStringLiteral("00000000000000");

    // ITefVenda
    void CarregaTEF() override;
    void SetNumVias(int vias) override;
    void ConfirmarTransacoesPendentes(bool apagarRespostas) override;
    void ImprimirTransacoesPendentes() override;
    void ExibirMensagemPinPad() override;

    // The TEF message window: a text shows it (not modal), both empty with
    // "F" closes it.
    void MensagemTEF(const QString& MsgOperador, const QString& MsgCliente, const QString& vOp);
    void bCancelarRespClick();
    bool fCancelado() const { return venda_.fCancelado; }
    // The input a wait inside the controller's exchange lets through (see
    // kv::ExclusiveWait): "Cancelar TEF" and the message window, ESC as the
    // cancel while that control shows, and the dialogs the exchange opens.
    // Made when the wait begins: the dialog open then stays out.
    kv::ExclusiveWait::Allow EntradaNaEspera();

    // Event handlers bound to the controller.
    void KvTEFD1AguardaResp(const QString& arquivo, int segundos, bool& interromper);
    void KvTEFD1ExibeMsg(kv::tef::TKvTEFDOperacaoMensagem op, const QString& msg, int& modalResult);
    void KvTEFD1BloqueiaMouseTeclado(bool bloqueia, bool& tratado);
    void KvTEFD1RestauraFocoAplicacao(bool& tratado);
    void KvTEFD1ComandaECF(kv::tef::TKvTEFDOperacaoECF op, kv::tef::TKvTEFDResp* resp, int& retorno);
    void KvTEFD1ComandaECFSubtotaliza(double descAcre, int& retorno);
    void KvTEFD1ComandaECFPagamento(const QString& indice, double valor, int& retorno);
    void KvTEFD1ComandaECFAbreVinculado(const QString& coo, const QString& indice, double valor, int& retorno);
    void KvTEFD1ComandaECFImprimeVia(kv::tef::TKvTEFDTipoRelatorio tipo, int via, const QStringList& linhas,
                                     int& retorno);
    void KvTEFD1InfoECF(kv::tef::TKvTEFDInfoECF op, QString& resposta);
    void KvTEFD1AntesFinalizarRequisicao(kv::tef::TKvTEFDReq& req);
    void KvTEFD1DepoisConfirmarTransacoes(kv::tef::TKvTEFDRespostasPendentes& pendentes);
    void KvTEFD1AntesCancelarTransacao(kv::tef::TKvTEFDResp& resp);
    void KvTEFD1DepoisCancelarTransacoes(kv::tef::TKvTEFRespostas& pendentes);
    void KvTEFD1MudaEstadoReq(kv::tef::TKvTEFDReqEstado e);
    void KvTEFD1MudaEstadoResp(kv::tef::TKvTEFDRespEstado e);
    void KvTEFD1CliSiTefExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& voltar);
    void KvTEFD1CliSiTefObtemCampo(const QString& titulo, int tamMin, int tamMax, QString& resposta,
                                   bool& digitado, bool& voltar);
    void KvTEFD1PayGoWebExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& cancelado);
    void KvTEFD1PayGoWebObtemCampo(const kv::tef::TKvTEFPGWebAPIDefinicaoCampo& definicao, QString& resposta,
                                   bool& validado, bool& cancelado);
    void KvTEFD1PayGoWebExibeMensagem(const QString& msg, kv::tef::TKvTEFPGWebAPITerminalMensagem terminal,
                                      int milissegundos);
    void KvTEFD1PayGoWebAguardaPinPad(kv::tef::TKvTEFPGWebAPIOperacaoPinPad op, bool& cancelar);
    void KvTEFD1PayGoWebAvaliarTransacaoPendente(uint32_t& status, const QString& msg, kv::tef::TKvTEFDResp& resp);
    // D-TEF: the same menu, and the card kind of a payment.
    void KvTEFD1CliDTEFExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& voltar);
    void KvTEFD1CliDTEFObtemInformacao(int& item);

    // The card tender of the tender screen, on this controller (made by
    // the creator kv::venda::registrarCriadorCartao was given).
    std::unique_ptr<ICartaoPagamento> Cartao;

    // The transaction log of one confirmed response (card data masked).
    QString ArquivoLogTransacao() const;

private:
    bool gatewayDLL() const;
    void status(const QString& s) const;
    void ouvirOperador();

    TVenda& venda_;
    QWidget* janela_;
    const TValoresEstacao* cores_;
};
