// The sale form's "Pedidos": which kind of order, by the station's business
// kind, then the order lookup of that kind or the quick touch sale, both
// working on the sale open on the sale controller.
#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/ControladorVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/ServicosPedido.h"
#include "sale/ServicosVenda.h"
#include "sale/Venda.h"
#include "sale/uFormPrincipal.h"

#include <QLabel>
#include <QPushButton>

// The position of an entry is its button's index, and acPedidosExecute uses that index to find the
// type, so text and type must stay paired. With tipoAtividade 3, index 3 is DELIVERY and yields
// "E"; an empty type stands for TOUCH.
std::vector<TFormVenda::OpcaoPedido> TFormVenda::OpcoesPedido(int tipoAtividade, const QString& tipoRestaurante)
{
    std::vector<OpcaoPedido> o{{S("&1 PREVENDA"), S("P")}, {S("&2 DAV"), S("D")}};
    if (tipoAtividade == 4) {
        o.push_back({S("&3 OS"), S("O")});
        o.push_back({S("&4 TOUCH"), QString()});
    } else if (tipoAtividade == 3) {
        o.push_back({S("&3 ") + tipoRestaurante, S("R")});
        o.push_back({S("&4 DELIVERY"), S("E")});
    } else {
        o.push_back({S("&3 TOUCH"), QString()});
    }
    return o;
}

void TFormVenda::acPedidosExecute(QObject*)
{
    if (btnEstado && btnEstado->isVisible()) {
        TExec::ShowMess(LabelDisplay ? LabelDisplay->text() : QString(), S("AVISO"), {S("OK")}, TExec::MessAviso);
        return;
    }
    // The connection is checked before vBancoAtivo is read, and the date and time are updated only
    // once the server is known to answer.
    ValidaConexao(S("A"));
    if (!vBancoAtivo || !servicos_.servicos || !servicos_.valores || !Controlador)
        return;
    servicos_.servicos->AtualizaDataHora();
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // The destructor resumes the updates on every way out from here, early returns and exceptions
    // included. posto may be null, hence the test in both places.
    struct Retomar {
        IPostoVenda* posto;
        ~Retomar()
        {
            if (posto)
                posto->RetomarAtualizacao();
        }
    } retomar{posto};
    // The order works on the sale open on the controller, so it may start only while that sale has
    // no items.
    if (Venda && !Venda->cdsItem->isEmpty()) {
        TExec::ShowMess(S("Existe Venda em Andamento, Favor Finalizar Para Efetuar um Novo Pedido"), S("Aviso"), {S("OK")},
                        TExec::MessAviso);
        return;
    }
    const kv::DataSet* c = servicos_.contribuinte;
    // Without a taxpayer record the name is empty and the third restaurant button shows only its
    // number.
    const QString restaurante = !c || c->isEmpty() ? QString() : c->value(0, S("TIPO_RESTAURANTE")).toString();
    const auto opcoes = OpcoesPedido(Parametros.TipoAtividade, restaurante);
    QStringList botoes;
    for (const auto& o : opcoes)
        botoes << o.botao;
    const int i = TExec::ShowMess(S("Opção de Pedido"), S("Pedido"), botoes, TExec::MessPergunta);
    // An index outside the list means no option was chosen, and must not reach opcoes below.
    if (i < 0 || i >= int(opcoes.size()))
        return;

    const kv::venda::AbrirPedidos& abrir = kv::venda::pedidos();
    if (!abrir) {
        kv::venda::avisarNaoDisponivel();
        return;
    }
    TServicosPedido s;
    s.Venda = Controlador;
    s.ImprimirCabecalho = [this](QStringList& l) { ImprimirCabecalho(l); };
    // The printer pointer is copied when the order opens, so this callback keeps using that
    // printer even if KvECF1 is changed later.
    TKvNFeDANFeESCPOS* ecf = KvECF1;
    s.ImprimirConferencia = [ecf](const QStringList& l) {
        if (!ecf)
            throw std::runtime_error("Impressora não configurada");
        TKvPosPrinter* pos = ecf->PosPrinter();
        // The gap between receipts is 3 lines for this report and its cut, then goes to 5 for
        // later prints.
        if (pos)
            pos->LinhasEntreCupons = 3;
        ecf->ImprimirRelatorio(l, 1, true, true);
        if (pos) {
            pos->CortarPapel(false);
            pos->LinhasEntreCupons = 5;
        }
    };
    s.Receber = [] {
        if (ITelaPagamento* tela = kv::venda::telaPagamento())
            tela->Receber();
        else
            kv::venda::avisarNaoDisponivel();
    };
    s.CancelarItem = [this] {
        acCancelarItem->Execute();
        return true;
    };
    // The answer comes from the item list after the action ran, so a cancellation that did not go
    // through reports false.
    s.CancelarVenda = [this] {
        acCancelar->Execute();
        return Venda->cdsItem->isEmpty();
    };
    s.Menu = [this] { btnMenu->click(); };
    s.IdentCliente = Parametros.IdentCliente;
    const TValoresEstacao& v = *servicos_.valores;
    s.LoginWidth = v.vLoginWidth;
    s.LoginHeight = v.vLoginHeight;
    s.CorBase = v.vCorBase;
    s.CorTexto = v.vCorTexto;
    // The lambdas capture this or a copied pointer and never a local by reference, so copies of
    // them stay usable after this method returns.
    abrir(opcoes[size_t(i)].tipo, s, this);
}
